/*
 * Checks a VPX installation, the VPinMAME version and folder paths against files written into a
 * temporary folder. Programs are small generated PE images whose version resources each case
 * chooses, so no real installation is needed. The answers come in two kinds that must not be mixed
 * up: a faulty installation is a successful call whose record carries the reason, whereas a
 * version that cannot be read fails the call itself.
 */
#include "vpx/vpx.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fixtures/pe_builder.hpp"
#include "fixtures/recording_program.hpp"
#include "platform/thread.hpp"
#include "support/process.hpp"

namespace tavrix::vpx {
namespace {

namespace fs = std::filesystem;
namespace pe = tavrix::testing::pe;
using tavrix::testing::TempDir;
using tavrix::testing::write_bytes;

// The two texts separate a file with no resources at all from one that has resources but lacks the
// wanted one. The codes wrap Win32 errors: 0x714 is 1812 and 0x715 is 1813.
constexpr std::string_view kNoResourceSection =
    "The specified image file did not contain a resource section. (0x80070714)";
constexpr std::string_view kNoResourceType =
    "The specified resource type cannot be found in the image file. (0x80070715)";

struct Installation {
  std::array<std::uint16_t, 4> vpx{10, 8, 0, 0};
  std::array<std::uint16_t, 4> setup{1, 42, 0, 0};
  bool vpx_present = true;
  bool tables_present = true;
  bool setup_present = true;
  bool roms_present = true;
  bool dll_present = true;
};

struct Paths {
  std::string vpx, tables, setup, roms;
};

// All four paths come back even for parts that were left out, so the check is handed names that
// lead nowhere. The DLL has no path of its own, as the check finds it beside the set-up program.
Paths lay_out(const fs::path& root, const Installation& layout) {
  const Paths paths{(root / "VPX" / "VPinballX64.exe").string(), (root / "VPX" / "Tables").string(),
                    (root / "VPX" / "VPinMAME" / "Setup64.exe").string(),
                    (root / "VPX" / "VPinMAME" / "roms").string()};
  // Made in every case, because the images are written into these folders even when other parts
  // are missing.
  fs::create_directories(root / "VPX" / "VPinMAME");
  if (layout.vpx_present) pe::write_image(paths.vpx, pe::image_with_file_version(layout.vpx));
  if (layout.tables_present) fs::create_directories(paths.tables);
  if (layout.setup_present) pe::write_image(paths.setup, pe::image_with_file_version(layout.setup));
  if (layout.roms_present) fs::create_directories(paths.roms);
  if (layout.dll_present) pe::write_image(root / "VPX" / "VPinMAME" / "VPinMAME64.dll", pe::ImageSpec{});
  return paths;
}

TEST(VpxInstallation, TestsTheStepsInOrder) {
  struct Case {
    std::string name;
    Installation layout;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"a supported set-up", {}, std::nullopt},
      {"VPX 11.0.0.0", {.vpx = {11, 0, 0, 0}}, std::nullopt},
      {"build and revision of VPX play no part", {.vpx = {10, 8, 9, 9}}, std::nullopt},
      {"VPX 10.7.9.0",
       {.vpx = {10, 7, 9, 0}},
       "L'exécutable VPinballX64.exe est trop ancien, la version minimale requise est 10.8.0.0"},
      {"VPX 9.9.0.0",
       {.vpx = {9, 9, 0, 0}},
       "L'exécutable VPinballX64.exe est trop ancien, la version minimale requise est 10.8.0.0"},
      {"VPX 9.10.0.0",
       {.vpx = {9, 10, 0, 0}},
       "L'exécutable VPinballX64.exe est trop ancien, la version minimale requise est 10.8.0.0"},
      {"set-up 1.42.0.1",
       {.setup = {1, 42, 0, 1}},
       "La version de VPinMAME Setup64.exe n'est pas supportée, seule la version 1.42.0.0 est supportée"},
      {"set-up 1.41.0.0",
       {.setup = {1, 41, 0, 0}},
       "La version de VPinMAME Setup64.exe n'est pas supportée, seule la version 1.42.0.0 est supportée"},
      {"set-up 2.42.0.0",
       {.setup = {2, 42, 0, 0}},
       "La version de VPinMAME Setup64.exe n'est pas supportée, seule la version 1.42.0.0 est supportée"},
      {"no VPinMAME64.dll", {.dll_present = false}, "Impossible de trouver le fichier VPinMAME64.dll"},
      {"no VPX", {.vpx_present = false}, "Impossible de trouver l'exécutable VPinballX64.exe"},
      {"no tables folder", {.tables_present = false}, "Impossible de trouver le répertoire des tables"},
      {"no set-up program", {.setup_present = false}, "Impossible de trouver l'exécutable VPinMAME Setup64.exe"},
      {"no ROMs folder", {.roms_present = false}, "Impossible de trouver le répertoire des ROMs"},
      {"tables and ROMs missing: only the tables",
       {.tables_present = false, .roms_present = false},
       "Impossible de trouver le répertoire des tables"},
      {"an old VPX is found before a missing DLL",
       {.vpx = {10, 7, 0, 0}, .dll_present = false},
       "L'exécutable VPinballX64.exe est trop ancien, la version minimale requise est 10.8.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const Paths paths = lay_out(temp.path(), c.layout);
    const auto check = test_vpx_installation(paths.vpx, paths.tables, paths.setup, paths.roms);
    // An invalid installation still has to be a successful call; the verdict is inside the record.
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->is_valid, !c.error.has_value());
    EXPECT_EQ(check->error, c.error);
  }
}

// The dumps are compared as text, so field order counts. A missing error is written as null and
// not left out.
TEST(VpxInstallation, AnswersSnakeCaseRecords) {
  EXPECT_EQ(nlohmann::ordered_json(VpxInstallationCheck{true, std::nullopt}).dump(),
            R"({"is_valid":true,"error":null})");
  EXPECT_EQ(nlohmann::ordered_json(VpxInstallationCheck{false, "x"}).dump(), R"({"is_valid":false,"error":"x"})");
}

TEST(VpxInstallation, PathsAreUsedAsReceivedAndUnreadableVersionsFailTheCommand) {
  TempDir temp;
  const Paths paths = lay_out(temp.path(), {});
  const fs::path text_file = temp.path() / "readme.txt";
  write_bytes(text_file, "not a program");
  const fs::path no_version = temp.path() / "NoVersion.exe";
  pe::ImageSpec icon_only;
  // Type 3 is the icon resource. The image thus has a resource section but no version in it, which
  // gives the second of the two texts.
  icon_only.resource_type = 3;
  pe::write_image(no_version, icon_only);

  struct Case {
    std::string name;
    std::string vpx;
    std::string setup;
    // A record here means that the call succeeds and reports a fault; fail means that the call
    // itself returns an error.
    Result<VpxInstallationCheck> expected;
  };
  // Paths are not trimmed: the leading blank turns the absolute path into a relative one that does
  // not exist. A folder in place of VPX passes the test for existence and fails only when its
  // version is read.
  const Case cases[] = {
      {"blanks around VPX", " " + paths.vpx + " ", paths.setup,
       VpxInstallationCheck{false, "Impossible de trouver l'exécutable VPinballX64.exe"}},
      {"VPX is a folder", temp.path().string(), paths.setup, fail("Access is denied. (0x80070005)")},
      {"VPX is a text file", text_file.string(), paths.setup, fail(std::string(kNoResourceSection))},
      {"VPX without a version resource", no_version.string(), paths.setup, fail(std::string(kNoResourceType))},
      {"set-up without a version resource", paths.vpx, no_version.string(), fail(std::string(kNoResourceType))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto check = test_vpx_installation(c.vpx, paths.tables, c.setup, paths.roms);
    // Both sides must agree before either is opened, as the branches below read the value or the
    // error of both.
    ASSERT_EQ(check.has_value(), c.expected.has_value()) << (check ? "" : check.error());
    if (check) {
      EXPECT_EQ(check->error, c.expected->error);
    } else {
      EXPECT_EQ(check.error(), c.expected.error());
    }
  }
}

TEST(VpinmameVersion, ReadsTheProductVersionOfTheDllBesideTheSetup) {
  struct Case {
    std::string name;
    pe::VersionSpec dll;
    Result<std::string> expected;
  };
  pe::VersionSpec second_only;
  // A translation holds the language in its low half and the code page in its high half, while a
  // table key puts the language first: 0x04B00409 becomes 040904b0. Here the first table has only
  // a FileVersion and the ProductVersion sits in the second, so a lookup that stops at the first
  // translation fails.
  second_only.translations = {0x04B00409, 0x04E40407};
  second_only.tables = {{u"040904b0", {{u"FileVersion", u"3.6.0", std::nullopt}}},
                        {u"040704e4", {{u"ProductVersion", u"3.6.0", std::nullopt}}}};
  // The length 8 is given because the string would otherwise end at its first NUL: six characters
  // up to the blank, plus two NULs. Only the NULs are cut off again.
  const Case cases[] = {
      {"plain", pe::with_product_version(u"3.6.0.1100"), std::string("3.6.0.1100")},
      {"trailing NULs go, the blank stays", pe::with_product_version(std::u16string(u"3.6.0 \0\0", 8)),
       std::string("3.6.0 ")},
      {"upper-case table key", pe::with_product_version(u"3.6.0", u"040904B0"), std::string("3.6.0")},
      {"only the first translation counts", second_only, fail(std::string(kNoResourceType))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path setup = temp.path() / "Setup64.exe";
    // The set-up program needs no version here; it only has to exist and show which folder holds
    // the DLL.
    pe::write_image(setup, {});
    pe::ImageSpec dll;
    dll.languages = {{0x0409, c.dll}};
    pe::write_image(temp.path() / "VPinMAME64.dll", dll);
    ::testing::internal::CaptureStdout();
    const auto version = get_vpinmame_version(setup.string());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(version, c.expected);
    // The version is printed only when it could be read; a failure leaves the output empty.
    EXPECT_EQ(out, version ? "VPinMAME version: " + *version + "\n" : "");
  }
}

// Works in one folder that fills up step by step, so each call gets past the previous obstacle and
// meets the next. The order of the writes therefore matters.
TEST(VpinmameVersion, NamesWhatIsMissing) {
  TempDir temp;
  const fs::path setup = temp.path() / "Setup64.exe";
  EXPECT_EQ(get_vpinmame_version(setup.string()).error(), "VPinMAME Setup64.exe not found: " + setup.string());
  pe::write_image(setup, {});
  EXPECT_EQ(get_vpinmame_version(setup.string()).error(),
            "VPinMAME64.dll not found: " + (temp.path() / "VPinMAME64.dll").string());
  EXPECT_EQ(get_vpinmame_version("/").error(), "Invalid path");
  // The file starts like a program but ends after two bytes, and is answered like a file without
  // resources.
  write_bytes(temp.path() / "VPinMAME64.dll", "MZ");
  EXPECT_EQ(get_vpinmame_version(setup.string()).error(), kNoResourceSection);
}

TEST(DirectoryValid, CreatesMissingFoldersAndAnswersWhetherThePathExists) {
  TempDir temp;
  const fs::path file = temp.path() / "file.txt";
  write_bytes(file, "x");
  // The link's target does not exist. Looking through the link finds nothing, yet its name is
  // taken, so creating a folder there fails with EEXIST.
  fs::create_symlink(temp.path() / "nowhere", temp.path() / "dangling");
  struct Case {
    std::string name;
    std::string directory;
    Result<bool> expected;
  };
  // True means only that something exists at the path afterwards, so a plain file counts as well.
  // An empty path answers false without an error. The NUL is added as a counted string, since a
  // literal would be cut off at it.
  const Case cases[] = {
      {"missing with missing parents", (temp.path() / "a" / "b" / "c").string(), true},
      {"an existing folder", temp.path().string(), true},
      {"an existing file", file.string(), true},
      {"empty", "", false},
      {"below a file", (file / "sub").string(), fail(platform::os_error_text(ENOTDIR))},
      {"a dangling link", (temp.path() / "dangling").string(), fail(platform::os_error_text(EEXIST))},
      {"a U+0000 inside", temp.path().string() + std::string(1, '\0') + "x", fail(platform::os_error_text(EINVAL))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_directory_valid(c.directory), c.expected);
  }
  // The answers alone would not show what happened on disk: the missing parents were really
  // created, and the existing file kept its type and content.
  EXPECT_TRUE(fs::is_directory(temp.path() / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(tavrix::testing::read_file(file), "x");
}

}  // namespace
}  // namespace tavrix::vpx
