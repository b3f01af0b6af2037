/*
 * Builds small PE images in memory, with one property changed per case, and checks which version
 * the reader finds or which Win32 error code it returns. The in-memory tests go through two
 * helpers that read the version block first and then take either the fixed record or the
 * ProductVersion string from it. Further tests cut an image at each length, search a hand-made
 * block and read real files, where the errors arrive as system error texts.
 */
#include "core/pe_version.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/os_error.hpp"
#include "fixtures/pe_builder.hpp"
#include "fixtures/recording_program.hpp"
#include "platform/file_version.hpp"
#include "support/process.hpp"

namespace tavrix::core {
namespace {

namespace fs = std::filesystem;
namespace tpe = tavrix::testing::pe;
using pe::FileVersion;

// Chains the two reading steps and passes the error of the first one on unchanged, so a case can
// expect a code from either step.
std::expected<FileVersion, std::uint32_t> fixed_of(const std::vector<unsigned char>& image) {
  pe::SpanSource source(image);
  auto block = pe::read_version_block(source);
  if (!block) return std::unexpected(block.error());
  return pe::fixed_file_version(*block);
}

// The same chain for the version string, which may be missing in an image whose fixed record is
// fine.
std::expected<std::string, std::uint32_t> product_of(const std::vector<unsigned char>& image) {
  pe::SpanSource source(image);
  auto block = pe::read_version_block(source);
  if (!block) return std::unexpected(block.error());
  return pe::product_version(*block);
}

// A Win32 code becomes an HRESULT by placing its low 16 bits under 0x8007: 1812 is 0x714 and gives
// 0x80070714. Zero stays zero, as it means success.
TEST(SystemErrorText, FollowsTheWindowsForm) {
  struct Case {
    std::uint32_t win32;
    std::string expected;
  };
  const Case cases[] = {
      {0, "The operation completed successfully. (0x00000000)"},
      {2, "The system cannot find the file specified. (0x80070002)"},
      {5, "Access is denied. (0x80070005)"},
      {193, "%1 is not a valid Win32 application. (0x800700C1)"},
      {1812, "The specified image file did not contain a resource section. (0x80070714)"},
      {1813, "The specified resource type cannot be found in the image file. (0x80070715)"},
      {0xABCD, "0x8007ABCD"},  // no message known: the code alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.win32);
    EXPECT_EQ(system_error_from_win32(c.win32).text(), c.expected);
  }
  // A value that is already an HRESULT passes through unchanged, and a larger code loses its upper
  // bits: 0x12345 becomes 0x80072345.
  EXPECT_EQ(hresult_from_win32(0x80070005u), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(0x12345u), 0x80072345u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // An empty message leaves the code alone.
  EXPECT_EQ((SystemError{0xC0000005u, ""}.text()), "0xC0000005");
}

TEST(PeVersionReader, ReadsTheFileVersionPairOfTheFixedRecord) {
  struct Case {
    std::string name;
    tpe::ImageSpec image;
    std::expected<FileVersion, std::uint32_t> expected;
  };
  tpe::ImageSpec pe32plus = tpe::image_with_file_version({10, 8, 0, 0});
  // The product version differs from the file version, so a reader that took the wrong pair of the
  // record would answer 2.1.0.7.
  pe32plus.languages[0].second.product_version = {2, 1, 0, 7};
  // A copy that differs in the header format alone: both layouts must lead to the same resource.
  tpe::ImageSpec pe32 = pe32plus;
  pe32.pe32_plus = false;
  const auto with_languages = [](std::vector<std::pair<std::uint16_t, FileVersion>> languages) {
    tpe::ImageSpec spec;
    // The default language has to go first, or it would take part in the choice. With an empty
    // list this leaves a version resource without any language.
    spec.languages.clear();
    for (const auto& [language, v] : languages) {
      tpe::VersionSpec version;
      version.file_version = {v.major, v.minor, v.build, v.revision};
      spec.languages.emplace_back(language, version);
    }
    return spec;
  };
  tpe::ImageSpec no_section;
  no_section.resource_section = false;
  tpe::ImageSpec icon_only;
  // Type 3 is an icon and version resources have type 16, so the section exists but holds no
  // version.
  icon_only.resource_type = 3;
  tpe::ImageSpec other_name;
  other_name.resource_name = 2;
  tpe::ImageSpec short_record;
  // The fixed record of the format takes 52 bytes, so 20 cannot hold it.
  short_record.languages[0].second.fixed_length = 20;
  tpe::ImageSpec wrong_signature;
  wrong_signature.languages[0].second.signature = 0x12345678;
  tpe::ImageSpec oversized;
  oversized.declared_size = 0x100000;
  // The language choice runs neutral, then US English (0x0409), then the first in the file,
  // whatever the order of the entries. Each level of the resource tree has its own error code:
  // type, name, language and data. A damaged record counts as a missing type.
  const std::vector<Case> cases = {
      {"PE32+, product version ignored", pe32plus, FileVersion{10, 8, 0, 0}},
      {"PE32", pe32, FileVersion{10, 8, 0, 0}},
      {"all four parts", tpe::image_with_file_version({1, 42, 65535, 3}), FileVersion{1, 42, 65535, 3}},
      {"neutral language first", with_languages({{0x0409, {2, 0, 0, 0}}, {0x0000, {3, 0, 0, 0}}}),
       FileVersion{3, 0, 0, 0}},
      {"then US English", with_languages({{0x0407, {1, 0, 0, 0}}, {0x0409, {2, 0, 0, 0}}}), FileVersion{2, 0, 0, 0}},
      {"then the first one", with_languages({{0x0407, {4, 0, 0, 0}}, {0x040C, {5, 0, 0, 0}}}), FileVersion{4, 0, 0, 0}},
      {"no resource section", no_section, std::unexpected(win32::kResourceDataNotFound)},
      {"no version resource", icon_only, std::unexpected(win32::kResourceTypeNotFound)},
      {"no resource named 1", other_name, std::unexpected(win32::kResourceNameNotFound)},
      {"no language", with_languages({}), std::unexpected(win32::kResourceLangNotFound)},
      {"record shorter than its fixed part", short_record, std::unexpected(win32::kResourceTypeNotFound)},
      {"record without its signature", wrong_signature, std::unexpected(win32::kResourceTypeNotFound)},
      {"data larger than its section", oversized, std::unexpected(win32::kResourceDataNotFound)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixed_of(tpe::build_image(c.image)), c.expected);
  }
}

TEST(PeVersionReader, ReadsTheProductVersionOfTheFirstTranslation) {
  struct Case {
    std::string name;
    tpe::VersionSpec version;
    std::expected<std::string, std::uint32_t> expected;
  };
  tpe::VersionSpec second_has_it;
  // The low word of a translation is the language and the high word the code page, so 0x04B00409
  // names the table "040904b0". The first translation alone is consulted: its table lacks
  // ProductVersion, and the 2.0 under the second must not be returned.
  second_has_it.translations = {0x04B00409, 0x04E40407};
  second_has_it.tables = {{u"040904b0", {{u"FileVersion", u"1.0", std::nullopt}}},
                          {u"040704e4", {{u"ProductVersion", u"2.0", std::nullopt}}}};
  tpe::VersionSpec no_translation = tpe::with_product_version(u"1.0");
  no_translation.translations.clear();
  tpe::VersionSpec long_length = tpe::with_product_version(u"1.2");
  // The length recorded in the file is a claim. The reader has to stop at the end of the node and
  // still deliver "1.2".
  long_length.tables[0].strings[1].value_length = 200;  // a length in bytes, past the node
  tpe::VersionSpec zero_length = tpe::with_product_version(u"1.2");
  zero_length.tables[0].strings[1].value_length = 0;
  tpe::VersionSpec later_key = tpe::with_product_version(u"7.7");
  // Translation and table key change together, which shows that the key is computed from the
  // translation and not fixed to US English.
  later_key.translations = {0x04E40407};
  later_key.tables[0].key = u"040704E4";
  // Trailing NULs go, but blanks and inner NULs stay; the explicit lengths are needed because a
  // literal alone would end at its first NUL. Table keys match in either case. A lone surrogate
  // becomes U+FFFD, and its expected literal is split so that the digit 2 is not read as part of
  // the hex escape. The pair D83C DFB1 is 0x10000 + 0x3C * 0x400 + 0x3B1 = U+1F3B1, four bytes in
  // UTF-8. A recorded length of zero is an empty version, not an error.
  const std::vector<Case> cases = {
      {"plain", tpe::with_product_version(u"3.6.0.1100"), std::string("3.6.0.1100")},
      {"trailing NULs and blank", tpe::with_product_version(std::u16string(u"3.6.0 \0\0", 8)), std::string("3.6.0 ")},
      {"inner NUL stays", tpe::with_product_version(std::u16string(u"a\0b", 3)), std::string("a\0b", 3)},
      {"upper-case table key", tpe::with_product_version(u"3.6", u"040904B0"), std::string("3.6")},
      {"language and code page from the translation", later_key, std::string("7.7")},
      {"first translation without ProductVersion", second_has_it, std::unexpected(win32::kResourceTypeNotFound)},
      {"no translation table", no_translation, std::unexpected(win32::kResourceTypeNotFound)},
      {"recorded length past the node is cut", long_length, std::string("1.2")},
      {"recorded length zero", zero_length, std::string()},
      {"unpaired surrogate", tpe::with_product_version(std::u16string{u'1', 0xD800, u'2'}),
       std::string("1\xEF\xBF\xBD"
                   "2")},
      {"surrogate pair", tpe::with_product_version(std::u16string{0xD83C, 0xDFB1}), std::string("\xF0\x9F\x8E\xB1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tpe::ImageSpec image;
    image.languages = {{0x0409, c.version}};
    EXPECT_EQ(product_of(tpe::build_image(image)), c.expected);
  }
}

TEST(PeVersionReader, EveryCutOfAFileIsAnErrorNeverAnOverRead) {
  const auto image = tpe::build_image([] {
    tpe::ImageSpec spec;
    spec.languages = {{0x0409, tpe::with_product_version(u"1.2.3")}};
    return spec;
  }());
  // Proves that the whole image is readable; otherwise the failures expected below would show
  // nothing.
  ASSERT_EQ(product_of(image), std::string("1.2.3"));
  // The block ends with the translation value; only the section's zero padding follows it.
  std::size_t block_end = image.size();
  while (block_end > 0 && image[block_end - 1] == 0) --block_end;
  for (std::size_t keep = 0; keep < image.size(); ++keep) {
    SCOPED_TRACE(keep);
    // A vector of exactly `keep` bytes, so that a read past the cut leaves the allocation and a
    // memory checker can see it.
    const std::vector<unsigned char> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(keep));
    const auto version = product_of(cut);
    // From `block_end` on a cut removes nothing but zero padding, so the version must still be
    // found although the section is shorter than its header says.
    if (keep < block_end) {
      EXPECT_FALSE(version);
    } else {
      EXPECT_EQ(version, std::string("1.2.3"));
    }
  }
}

// A search that advances by the child's length would stay on the same child forever if that length
// is 0.
TEST(PeVersionReader, AChildOfLengthZeroEndsTheSearch) {
  // Root "VS_VERSION_INFO" without value, then a child whose length is 0.
  std::vector<unsigned char> block = {0, 0, 0, 0, 1, 0};
  for (const char c : std::string("VS_VERSION_INFO")) {
    block.push_back(static_cast<unsigned char>(c));
    block.push_back(0);
  }
  // The header's 6 bytes, 30 for the name and 2 for its NUL make 38; two more bring the child to
  // offset 40, a multiple of four.
  block.insert(block.end(), {0, 0, 0, 0});  // NUL and padding
  block.insert(block.end(), {0, 0, 0, 0, 1, 0, 'A', 0, 0, 0});
  // The total is 50 bytes, so the low byte of the length field is enough.
  block[0] = static_cast<unsigned char>(block.size());
  EXPECT_FALSE(pe::query_value(block, "\\A"));
  // The root itself is found even though it has no value and its child is broken; an empty block
  // has no root.
  EXPECT_TRUE(pe::query_value(block, "\\"));
  EXPECT_FALSE(pe::query_value({}, "\\"));
}

TEST(FileVersionFiles, ReportsFileErrorsInTheSystemForm) {
  tavrix::testing::TempDir temp;
  const fs::path exe = tpe::write_image(temp.path() / "VPinballX64.exe", tpe::image_with_file_version({10, 8, 1, 2}));
  tavrix::testing::write_bytes(temp.path() / "plain.txt", "hello");
  const auto version = platform::fixed_file_version(exe);
  ASSERT_TRUE(version) << version.error().text();
  // Parenthesised because of the commas within the braces.
  EXPECT_EQ(*version, (FileVersion{10, 8, 1, 2}));

  struct Case {
    std::string name;
    fs::path path;
    std::string expected;
  };
  // A missing last component and a path that runs through a plain file are told apart, as codes 2
  // and 3. The name with U+0000 would, read as a C string, end at the NUL and open the existing
  // image, so it must be refused as a name.
  const Case cases[] = {
      {"missing file", temp.path() / "none.exe", "The system cannot find the file specified. (0x80070002)"},
      {"below a file", temp.path() / "plain.txt" / "x.exe", "The system cannot find the path specified. (0x80070003)"},
      {"a folder", temp.path(), "Access is denied. (0x80070005)"},
      {"not an image", temp.path() / "plain.txt",
       "The specified image file did not contain a resource section. (0x80070714)"},
      {"a U+0000 in the name", fs::path(exe.string() + std::string(1, '\0')),
       "The filename, directory name, or volume label syntax is incorrect. (0x8007007B)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both readers must report the same text for a file that cannot be opened or is no image.
    EXPECT_EQ(platform::fixed_file_version(c.path).error().text(), c.expected);
    EXPECT_EQ(platform::file_version_string(c.path).error().text(), c.expected);
  }
}

}  // namespace
}  // namespace tavrix::core
