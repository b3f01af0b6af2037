#include "table_installer.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/unicode_text.hpp"
#include "fixtures/package_builder.hpp"
#include "support/process.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kEmpty = "Invalid filename (empty)";
constexpr std::string_view kAbsolute = "Invalid filename (absolute path): ";
constexpr std::string_view kTraversal = "Invalid filename (path traversal): ";

std::string error_of(const Status& status) {
  return status ? std::string("ok") : status.error();
}

TEST(RelativeNames, AcceptOnlyNamesThatStayInsideTheirFolder) {
  struct Case {
    std::string name;
    std::string expected;  // "ok" or the whole error text
  };
  const std::vector<Case> cases = {
      {"   ", std::string(kEmpty)},
      {"", std::string(kEmpty)},
      {"\u3000\t\u00A0", std::string(kEmpty)},
      {" t.vpx", "ok"},
      {"C:\\t.vpx", std::string(kAbsolute) + "C:\\t.vpx"},
      {"C:/t.vpx", std::string(kAbsolute) + "C:/t.vpx"},
      {"\\\\srv\\share\\t.vpx", std::string(kAbsolute) + "\\\\srv\\share\\t.vpx"},
      {"//srv/share/t.vpx", std::string(kAbsolute) + "//srv/share/t.vpx"},
      {"\\\\?\\C:\\t.vpx", std::string(kAbsolute) + "\\\\?\\C:\\t.vpx"},
      {"\\\\?\\UNC\\srv\\share\\t.vpx", std::string(kAbsolute) + "\\\\?\\UNC\\srv\\share\\t.vpx"},
      {"\\\\.\\PhysicalDrive0", std::string(kAbsolute) + "\\\\.\\PhysicalDrive0"},
      {"C:t.vpx", std::string(kTraversal) + "C:t.vpx"},
      {"\\t.vpx", std::string(kTraversal) + "\\t.vpx"},
      {"/t.vpx", std::string(kTraversal) + "/t.vpx"},
      {"\\\\srv", std::string(kTraversal) + "\\\\srv"},
      {"a/../t.vpx", std::string(kTraversal) + "a/../t.vpx"},
      {"a\\..\\..\\x", std::string(kTraversal) + "a\\..\\..\\x"},
      {"..", std::string(kTraversal) + ".."},
      {"sub/..", std::string(kTraversal) + "sub/.."},
      {"./t.vpx", "ok"},
      {"a//b.vpx", "ok"},
      {"a.vpx:x", "ok"},
      {"a/C:x", "ok"},
      {" C:\\x", "ok"},
      {"...", "ok"},
      {" ..", "ok"},
      {"Table (Maker 1992) v1.2.vpx", "ok"},
      {"sub\\dir/t.vpx", "ok"},
      {".", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(validate_relative_filename(c.name)), c.expected);
  }
}

TEST(RelativeNames, NormalisesArchiveNamesOrRefusesThemWithTheZentoloPrefix) {
  struct Case {
    std::string raw;
    std::optional<std::vector<std::string>> components;  // none: refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a.vpx:x", std::nullopt, "archive Zentolo : Invalid filename (stream): a.vpx:x"},
      {"sub\\a.vpx:x", std::nullopt, "archive Zentolo : Invalid filename (stream): sub\\a.vpx:x"},
      {"..\\x", std::nullopt, "archive Zentolo : Invalid filename (path traversal): ../x"},
      {"C:\\x", std::nullopt, "archive Zentolo : Invalid filename (absolute path): C:/x"},
      {"\\x", std::nullopt, "archive Zentolo : Invalid filename (path traversal): /x"},
      {"  ", std::nullopt, "archive Zentolo : Invalid filename (empty)"},
      {"a\\./b/", std::vector<std::string>{"a", "b"}, ""},
      {"roms\\mm_109c.zip", std::vector<std::string>{"roms", "mm_109c.zip"}, ""},
      {"a//b", std::vector<std::string>{"a", "b"}, ""},
      {".", std::vector<std::string>{}, ""},
      {"./.", std::vector<std::string>{}, ""},
      {" x ", std::vector<std::string>{" x "}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const auto path = normalize_relative_path(c.raw);
    if (c.components) {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(path->components, *c.components);
    } else {
      ASSERT_FALSE(path.has_value());
      EXPECT_EQ(path.error(), c.error);
    }
  }
}

TEST(RelativeNames, NormalisedPathsJoinComponentByComponent) {
  const auto path = normalize_relative_path("a\\./b/");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->text(), "a\\b");
  EXPECT_EQ(path->join_to("/base"), fs::path("/base") / "a" / "b");
}

TEST(RelativeNames, InstallPathsSplitAtEitherSeparator) {
  struct Case {
    std::string name;
    fs::path expected;
  };
  const fs::path base = "/tables";
  const std::vector<Case> cases = {
      {"t.vpx", base / "t.vpx"},
      {"sub\\t.vpx", base / "sub" / "t.vpx"},
      {"sub/t.vpx", base / "sub" / "t.vpx"},
      {"a//b.vpx", base / "a" / "b.vpx"},
      {"./t.vpx", base / "t.vpx"},
      {" t.vpx", base / " t.vpx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install_path(base, c.name), c.expected);
  }
}

TEST(RelativeNames, AManifestUuidMustBeOnePlainName) {
  struct Case {
    std::string uuid;
    std::string expected;
  };
  const std::string plain = "Invalid uuid (not a plain file name): ";
  const std::vector<Case> cases = {
      {"0b4c2a9e-5d61-4f0e-9a47-8e2f3c1d7b60", "ok"},
      {"file.bin", "ok"},
      {"./x", plain + "./x"},
      {".\\x", plain + ".\\x"},
      {"a/b", plain + "a/b"},
      {"a\\b", plain + "a\\b"},
      {"ab:c", plain + "ab:c"},
      {"a:b", std::string(kTraversal) + "a:b"},
      {".", plain + "."},
      {"./", plain + "./"},
      {"..", std::string(kTraversal) + ".."},
      {"/x", std::string(kTraversal) + "/x"},
      {"  ", std::string(kEmpty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    EXPECT_EQ(error_of(validate_entry_uuid(c.uuid)), c.expected);
  }
}

TEST(ZentoloEntryNames, KeepUtf8AndDecodeOtherNamesAsCodePage437) {
  TempDir dir;
  const fs::path archive_file = dir / "z.zip";
  testing::write_zip(archive_file, {{"caf\x82.rom", "a", true, true}, {"déjà/vu.txt", "b"}, {"plain/name.bin", "c"}});
  auto archive = zip::Archive::open(archive_file);
  ASSERT_TRUE(archive.has_value()) << archive.error().text;
  ASSERT_EQ(archive->entry_count(), 3u);
  EXPECT_EQ(zentolo_entry_name(*archive, 0).value(), "café.rom");
  EXPECT_EQ(zentolo_entry_name(*archive, 1).value(), "déjà/vu.txt");
  EXPECT_EQ(zentolo_entry_name(*archive, 2).value(), "plain/name.bin");
  const auto missing = zentolo_entry_name(*archive, 7);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("archive Zentolo : nom d'entrée illisible : ")) << missing.error();
}

// Our table against the archive reader's own decoding of code page 437.
TEST(ZentoloEntryNames, DecodeEveryHighByteAsTheArchiveReaderDoes) {
  TempDir dir;
  const fs::path archive_file = dir / "cp437.zip";
  std::vector<testing::ZipEntry> entries;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    entries.push_back({std::string("n") + static_cast<char>(byte), "x", false, true});
  }
  testing::write_zip(archive_file, entries);
  int code = 0;
  zip_t* reader = zip_open(archive_file.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(reader, nullptr);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string raw = std::string("n") + static_cast<char>(byte);
    const char* guessed = zip_get_name(reader, static_cast<zip_uint64_t>(byte - 0x80), ZIP_FL_ENC_GUESS);
    ASSERT_NE(guessed, nullptr);
    EXPECT_EQ(decode_entry_name(raw), guessed);
  }
  zip_discard(reader);
}

TEST(InstallDirs, FindTheZentoloFolderBesideTheVpxProgramOrInsideTheGivenFolder) {
  TempDir dir;
  const fs::path vpx = dir.path() / "VPX";
  fs::create_directories(vpx);
  std::ofstream(vpx / "VPinballX64.exe") << "MZ";
  const std::string vpx_text = core::path_to_utf8(vpx);
  struct Case {
    std::string label;
    std::optional<std::string> base;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"the program (a file)", vpx_text + "/VPinballX64.exe", vpx / "Zentolo"},
      {"the folder", vpx_text, vpx / "Zentolo"},
      {"the folder with blanks around", "  " + vpx_text + "\t", vpx / "Zentolo"},
      {"the folder with a trailing separator", vpx_text + "/", fs::path(vpx_text + "/") / "Zentolo"},
      {"a program that does not exist", vpx_text + "/missing/VPinballX64.exe", vpx / "missing" / "Zentolo"},
      {"a Windows program path", "D:\\VPX\\VPinballX64.exe", fs::path("D:\\VPX") / "Zentolo"},
      {"a bare file name", "VPinballX64.exe", fs::path("Zentolo")},
      {"a bare drive", "D:", std::nullopt},
      {"a drive root", "D:\\", std::nullopt},
      {"a Windows root", "\\", std::nullopt},
      {"a blank base", "   ", std::nullopt},
      {"an empty base", "", std::nullopt},
      {"no base", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const InstallDirs dirs = install_dirs_from_args(" tables ", "roms\\", c.base);
    EXPECT_EQ(dirs.tables_dir, fs::path(" tables "));
    EXPECT_EQ(dirs.roms_dir, fs::path("roms\\"));
    EXPECT_EQ(dirs.zentolo_dir, c.expected);
  }
}

TEST(InstallDirs, MapSoftwareAndSubsetToTheirFolder) {
  TempDir dir;
  const fs::path zentolo = dir.path() / "Zentolo";
  fs::create_directories(zentolo);
  std::ofstream(dir.path() / "file") << "x";
  const InstallDirs with_zentolo{"/t", "/r", zentolo};
  const InstallDirs without_zentolo{"/t", "/r", std::nullopt};
  const InstallDirs missing_zentolo{"/t", "/r", dir.path() / "gone"};
  const InstallDirs file_zentolo{"/t", "/r", dir.path() / "file"};
  const std::string needed = " : cette table nécessite le framework Tavrix.";
  struct Case {
    const InstallDirs* dirs;
    std::string software;
    std::string subset;
    std::string expected;  // the folder, or the error text
  };
  const std::vector<Case> cases = {
      {&with_zentolo, "VPX", "tables", "/t"},
      {&with_zentolo, "PINMAME", "roms", "/r"},
      {&with_zentolo, "ZENTOLO", "root", core::path_to_utf8(zentolo / "roms")},
      {&with_zentolo, "vpx", "tables", "Unknown software: vpx"},
      {&with_zentolo, "", "tables", "Unknown software: "},
      {&with_zentolo, " VPX", "tables", "Unknown software:  VPX"},
      {&with_zentolo, "VPX", "Tables", "Unknown VPX subset: Tables"},
      {&with_zentolo, "VPX", "roms", "Unknown VPX subset: roms"},
      {&with_zentolo, "PINMAME", "tables", "Unknown PINMAME subset: tables"},
      {&with_zentolo, "ZENTOLO", "roms", "Unknown ZENTOLO subset: roms"},
      {&without_zentolo, "ZENTOLO", "roms", "Unknown ZENTOLO subset: roms"},
      {&without_zentolo, "ZENTOLO", "root", "Dossier Zentolo inconnu" + needed},
      {&without_zentolo, "VPX", "tables", "/t"},
      {&missing_zentolo, "ZENTOLO", "root",
       "Dossier Zentolo introuvable (" + core::path_to_utf8(dir.path() / "gone") + ")" + needed},
      {&file_zentolo, "ZENTOLO", "root",
       "Dossier Zentolo introuvable (" + core::path_to_utf8(dir.path() / "file") + ")" + needed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software + "/" + c.subset);
    const auto folder = resolve_install_dir(*c.dirs, c.software, c.subset);
    EXPECT_EQ(folder ? core::path_to_utf8(*folder) : folder.error(), c.expected);
  }
}

TEST(InstallDirs, TheZentoloRootMustBeAnExistingFolder) {
  TempDir dir;
  EXPECT_EQ(zentolo_root_dir({"/t", "/r", std::nullopt}).error(),
            "Dossier Zentolo inconnu : cette table nécessite le framework Tavrix.");
  const InstallDirs dirs = install_dirs_from_args("/t", "/r", core::path_to_utf8(dir.path() / "VPinballX64.exe"));
  EXPECT_FALSE(zentolo_root_dir(dirs).has_value());
  fs::create_directories(dir.path() / "Zentolo");
  EXPECT_EQ(zentolo_root_dir(dirs).value(), dir.path() / "Zentolo");
}

}  // namespace
}  // namespace tavrix::table_installer
