/*
 * Checks the installing and removing of table packages, from the name and folder rules up to whole
 * runs. install() writes a signed package into an InstallScene and installs it in this process;
 * plant_old_versions() puts older files at some targets first, and maps taken with
 * files_but_package() before and after show what changed. Tests about stopping, killing and racing
 * start the runner program instead and hold it with TracedProgram at a chosen system call. The
 * last tests remove installed files again. Locks and records go to a private data folder that is
 * set before the first test.
 */
#include "packages/table_installer.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/unicode_text.hpp"
#include "fixtures/install_scene.hpp"
#include "fixtures/package_builder.hpp"
#include "packages/file_hash.hpp"
#include "platform/file_io.hpp"
#include "support/immutable_flag.hpp"
#include "support/other_account.hpp"
#include "support/process.hpp"
#include "support/traced_program.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The folder locks and records of the installations live in the app's own folder: one of the
// test's, which the installation programs the tests start inherit.
class PrivateDataHome : public ::testing::Environment {
 public:
  // The variable is set here and not in a constructor, because the object is created during static
  // initialisation, before main. From here to TearDown() the test process and the programs it
  // starts see the private folder.
  void SetUp() override { home_.emplace("XDG_DATA_HOME", path_text_of(dir_.path() / "data")); }
  void TearDown() override { home_.reset(); }

 private:
  static std::string path_text_of(const fs::path& path) { return path.string(); }
  TempDir dir_;
  // Declared after dir_, so it is destroyed first: the variable stops naming the folder before the
  // folder is removed. TearDown() normally clears it earlier and puts the old value back.
  std::optional<testing::EnvVar> home_;
};
// The initialiser registers the environment before main runs; the pointer itself is not needed
// afterwards. GoogleTest owns the object and deletes it, so nothing here may do so.
[[maybe_unused]] const auto* const kPrivateDataHome = ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

constexpr std::string_view kEmpty = "Invalid filename (empty)";
constexpr std::string_view kAbsolute = "Invalid filename (absolute path): ";
constexpr std::string_view kTraversal = "Invalid filename (path traversal): ";

// Turns a status into one string, so that a table of cases can hold success and the exact error
// text in the same column.
std::string error_of(const Status& status) {
  return status ? std::string("ok") : status.error();
}

// The cases draw the line between the two refusals. A drive followed by a separator, or a server
// with a share, is an absolute path: "C:\t.vpx". A name that is only rooted or relative to a drive
// counts as traversal: "C:t.vpx", "\t.vpx", and "\\srv" without a share. A ".." is refused
// wherever it stands as a whole component, even in "sub/..", which would end in the folder itself.
// A leading blank makes " C:\x" and " .." plain names, and names made of blanks alone, Unicode
// ones included, are empty.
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
    // The error repeats the name exactly as given, separators included, so whole texts are
    // compared.
    EXPECT_EQ(error_of(validate_relative_filename(c.name)), c.expected);
  }
}

// Archive names follow stricter rules than manifest names: "a.vpx:x" passes
// validate_relative_filename() but is refused here as a stream. Traversal and absolute errors show
// the name with its backslashes turned, so "..\x" is reported as "../x", while the stream error
// keeps the raw spelling. Empty and "." components fall away: "a\./b/" gives a and b. A lone "."
// gives an empty list without an error, so whoever installs the entry has to refuse it; a later
// case expects "chemin invalide" for that.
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
    // A case without components expects a refusal; an empty list is a different thing, an accepted
    // path that names the folder itself.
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
  // The text form joins with a backslash whatever the input used, while join_to() builds a real
  // path with one step per component. That is why later errors about archive entries read
  // "deep\bad.bin".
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

// The uuid becomes part of a temporary file's name, as in ".<uuid>.part", so it has to be one
// component. The general filename check comes first and its errors win: "a:b" reads as a drive
// with a relative path and is a traversal, whereas "ab:c" has two letters before the colon, passes
// that check and is then refused as not plain. "./x" is fine as a filename but not as a uuid.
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
      // Read up to its U+0000, "ab\0c" would share a temporary file with "ab\0d".
      {std::string("ab\0c", 4), plain + std::string("ab\0c", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uuid);
    EXPECT_EQ(error_of(validate_entry_uuid(c.uuid)), c.expected);
  }
}

// The byte 0x82 is é in code page 437 and is not valid UTF-8 by itself, so "caf\x82.rom" must come
// out as "café.rom". The name "déjà/vu.txt" is UTF-8 and must pass unchanged; decoded as code page
// 437 it would turn into other letters.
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
  // The archive has entries 0 to 2, so index 7 must give an error with the archive prefix and no
  // name.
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
    // One entry for each byte from 0x80 to 0xFF. A single such byte after an "n" cannot be valid
    // UTF-8, so the reader has no reason to take the name as UTF-8.
    entries.push_back({std::string("n") + static_cast<char>(byte), "x", false, true});
  }
  testing::write_zip(archive_file, entries);
  int code = 0;
  zip_t* reader = zip_open(archive_file.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(reader, nullptr);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string raw = std::string("n") + static_cast<char>(byte);
    // Entries were added in byte order, so the index is the byte minus 0x80: 0x82 is entry 2. With
    // the guess flag libzip converts the name to UTF-8, which makes it comparable with our
    // decoder's result.
    const char* guessed = zip_get_name(reader, static_cast<zip_uint64_t>(byte - 0x80), ZIP_FL_ENC_GUESS);
    ASSERT_NE(guessed, nullptr);
    EXPECT_EQ(decode_entry_name(raw), guessed);
  }
  // Closes the archive without writing anything; the names it returned must not be used after
  // this.
  zip_discard(reader);
}

// The base may name the program or its folder. An existing folder is used as it is; a file, or a
// program path that does not exist, gives its parent. Windows paths split at the backslash even
// here, so "D:\VPX\VPinballX64.exe" gives "D:\VPX". Where no folder is left, as for "D:", "D:\" or
// a blank text, there is no Zentolo folder at all; a bare file name instead gives the relative
// path "Zentolo".
TEST(InstallDirs, FindTheZentoloFolderBesideTheVpxProgramOrInsideTheGivenFolder) {
  TempDir dir;
  const fs::path vpx = dir.path() / "VPX";
  fs::create_directories(vpx);
  // The file has to exist for the first case: the program is then recognised on disk as a file and
  // not judged by its name alone.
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
    // The tables and ROMs arguments must come back untouched, blanks and trailing backslash
    // included, whereas the base is trimmed. The same two values go with each case to show that
    // they do not depend on the base.
    const InstallDirs dirs = install_dirs_from_args(" tables ", "roms\\", c.base);
    EXPECT_EQ(dirs.tables_dir, fs::path(" tables "));
    EXPECT_EQ(dirs.roms_dir, fs::path("roms\\"));
    EXPECT_EQ(dirs.zentolo_dir, c.expected);
  }
}

// Software and subset are matched exactly, so "vpx", " VPX" and "Tables" are unknown. The words
// are checked before the folder: without a Zentolo folder, ZENTOLO with "roms" still reports an
// unknown subset, and only the valid "root" gets as far as the missing folder. The result for
// "root" is the "roms" folder inside Zentolo, which need not exist yet; Zentolo itself must exist
// and be a folder, so a file at its path is refused as well.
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
    // Folder and error share one expected string. Paths here start with "/" or the temporary
    // folder, so neither can be taken for the other.
    EXPECT_EQ(folder ? core::path_to_utf8(*folder) : folder.error(), c.expected);
  }
}

// The folder is looked up at each call and not remembered in InstallDirs: the same dirs value
// fails first and succeeds once the folder has been created. The base names a program that does
// not exist, so Zentolo is expected beside it.
TEST(InstallDirs, TheZentoloRootMustBeAnExistingFolder) {
  TempDir dir;
  EXPECT_EQ(zentolo_root_dir({"/t", "/r", std::nullopt}).error(),
            "Dossier Zentolo inconnu : cette table nécessite le framework Tavrix.");
  const InstallDirs dirs = install_dirs_from_args("/t", "/r", core::path_to_utf8(dir.path() / "VPinballX64.exe"));
  EXPECT_FALSE(zentolo_root_dir(dirs).has_value());
  fs::create_directories(dir.path() / "Zentolo");
  EXPECT_EQ(zentolo_root_dir(dirs).value(), dir.path() / "Zentolo");
}

// --- Installation -----------------------------------------------------------------------------

using testing::InstallScene;
using testing::PackageFile;
using testing::PackageSpec;

std::string path_text(const fs::path& path) {
  return core::path_to_utf8(path);
}

// What one installation gave: the manifest or the error text, and the percentages in the order
// they were reported.
struct InstallRun {
  Result<command_args::PackageManifest> result;
  std::vector<std::uint32_t> progress;
};

InstallRun install(const InstallScene& scene, const testing::Package& package, bool with_base = true) {
  package.write(scene.package());
  // Result needs a value from the start; "not run" is replaced on the next line and would show up
  // in a failing test if it were not.
  InstallRun run{fail("not run"), {}};
  // The callback writes into run.progress by reference, so run must outlive the call. It is run
  // synchronously here, and the list is complete when the function returns.
  run.result = install_table_file(path_text(scene.package()), scene.dirs(with_base),
                                  [&](std::uint32_t percent) { run.progress.push_back(percent); });
  return run;
}

// Signs the spec first. Tests that must damage a package after signing call the overload above
// with a package they changed themselves.
InstallRun install(const InstallScene& scene, const PackageSpec& spec, bool with_base = true) {
  return install(scene, testing::signed_package(spec), with_base);
}

// Turns the manifest an installation returned into the list an uninstallation takes, so a test
// removes exactly what was installed. Files unpacked from a Zentolo archive are not manifest
// entries and so are not in the list.
std::vector<command_args::InstalledFileEntry> installed_entries(const command_args::PackageManifest& manifest) {
  std::vector<command_args::InstalledFileEntry> out;
  for (const auto& file : manifest.files) out.push_back({file.software, file.subset, file.original_filename, file.md5});
  return out;
}

// The files of the scene other than the package, which an installation writes first.
std::map<std::string, std::string> files_but_package(const InstallScene& scene) {
  // The package is dropped because its presence differs by design: a successful installation
  // deletes it and a failed one keeps it. The keys are paths relative to the scene's root, so maps
  // of two scenes can be compared.
  auto files = scene.files();
  files.erase(fs::relative(scene.package(), scene.root()).string());
  return files;
}

// Strictly rising, so a repeated percentage fails as well. An empty list is no success either;
// runs without any report are checked apart.
bool rising_to_100(const std::vector<std::uint32_t>& progress) {
  if (progress.empty() || progress.back() != 100) return false;
  for (std::size_t i = 1; i < progress.size(); ++i) {
    if (progress[i] <= progress[i - 1]) return false;
  }
  return true;
}

// Goes through install_table(), which takes the arguments as text and answers with JSON; most
// other tests call install_table_file() with ready folders.
TEST(InstallTable, InstallsATableARomAndAZentoloArchiveWithRisingProgress) {
  InstallScene scene;
  const PackageSpec spec = testing::full_spec();
  // Expected place of the table's temporary file: named after its uuid and directly in the tables
  // folder, although the table itself goes into the subfolder "Maker". It is on the same file
  // system that way, and the subfolder need not exist yet.
  const fs::path table_temp = scene.tables() / ("." + std::string(testing::kTableUuid) + ".part");
  bool temp_beside_target = false;
  testing::signed_package(spec).write(scene.package());
  std::vector<std::uint32_t> progress;
  auto answer = install_table(
      [&](std::uint32_t percent) {
        // The table's temporary file lies directly in the tables folder, not in its subfolder.
        if (progress.empty()) temp_beside_target = fs::exists(table_temp);
        progress.push_back(percent);
      },
      nullptr, path_text(scene.package()), path_text(scene.tables()), path_text(scene.roms()),
      path_text(scene.vpx_program()));
  ASSERT_TRUE(answer.has_value()) << answer.error();

  EXPECT_TRUE(temp_beside_target);
  EXPECT_TRUE(rising_to_100(progress)) << ::testing::PrintToString(progress);
  // One report per 1 MiB read at most.
  EXPECT_GE(progress.size(), 4u);
  EXPECT_FALSE(fs::exists(scene.package()));
  EXPECT_EQ(scene.part_files(), std::vector<std::string>{});

  const auto& files = spec.files;
  // The whole tree after the run, so an extra or forgotten file fails too. abc.zip appears twice
  // with different bytes, once as the ROM and once as the Zentolo archive, which stays in place
  // beside what was unpacked from it.
  const std::map<std::string, std::string> expected = {
      {"Tables/Maker/Test Table (Maker 1992).vpx", files[0].bytes},
      {"VPinMAME/roms/abc.zip", files[1].bytes},
      {"VPX/Zentolo/roms/abc.zip", files[2].bytes},
      {"VPX/Zentolo/sub/a.bin", std::string(3000, 'a')},
      {"VPX/Zentolo/nested/deep/b.txt", "b in a deep folder\n"},
      {"VPX/Zentolo/nested/win.cfg", "written with a backslash\n"},
      {"VPX/Zentolo/sub/GBNV.txt", "never compared\n"},
      {"VPX/Zentolo/top.bin", std::string(70000, 'z')},
      {"VPX/VPinballX64.exe", "MZ"},
  };
  EXPECT_EQ(scene.files(), expected);

  // The answer is the manifest with camelCase keys, values as the manifest held them.
  const auto& first = (*answer)["files"][0];
  EXPECT_EQ((*answer)["packageCode"], "T-001");
  // The answer keeps the order of its keys, so the first one can be checked, not just its
  // presence.
  EXPECT_EQ(answer->begin().key(), "packageCode");
  EXPECT_EQ(first["uuid"], testing::kTableUuid);
  EXPECT_EQ(first["originalFilename"], "Maker/Test Table (Maker 1992).vpx");
  EXPECT_EQ(first["md5"], testing::md5_hex(files[0].bytes));
  EXPECT_EQ((*answer)["files"].size(), 3u);

  // Every file put in place has its digest in the MD5 cache, unpacked ones included.
  auto& cache = file_hash::process_md5_cache();
  for (const auto& [name, bytes] : expected) {
    // This file was there before the installation and was not put in place by it, so no digest is
    // expected.
    if (name == "VPX/VPinballX64.exe") continue;
    SCOPED_TRACE(name);
    const auto entry = cache.entry(scene.root() / name);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->digest, testing::md5_hex(bytes));
  }
}

TEST(InstallTable, AcceptsAnMd5InUpperCaseWithBlanksAndReplacesEarlierVersions) {
  InstallScene scene;
  // An older file at the target, so the run also has to replace one and not merely create it.
  testing::write_bytes(scene.roms() / "abc.zip", "old rom");
  PackageSpec spec;
  const std::string rom = "new rom bytes";
  spec.files.push_back({"r1", "abc.zip", "PINMAME", "roms", rom, "  " + testing::md5_hex(rom) + "\t"});
  // Upper-cases the digest and leaves its blanks and tab alone. The comparison must therefore trim
  // the manifest's value and ignore the case of its letters.
  std::transform(spec.files[0].md5->begin(), spec.files[0].md5->end(), spec.files[0].md5->begin(), ::toupper);
  const auto run = install(scene, spec);
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  EXPECT_EQ(testing::read_file(scene.roms() / "abc.zip"), rom);
}

// A report comes only when the whole percentage changes. One byte goes from 0 to 100 in a single
// report. Empty files read nothing and give no report, while a package without any file reports
// 100 once, so a caller cannot rely on a final 100 in every successful run.
TEST(InstallTable, ReportsProgressAsWholeRisingPercentagesOnlyWhenTheyChange) {
  struct Case {
    std::string label;
    std::vector<PackageFile> files;
    std::function<bool(const std::vector<std::uint32_t>&)> expected;
  };
  const std::vector<Case> cases = {
      {"several MiB over three files",
       {{"u1", "a.vpx", "VPX", "tables", std::string(2'500'000, 'a')},
        {"u2", "b.zip", "PINMAME", "roms", std::string(1'700'000, 'b')},
        {"u3", "c.zip", "PINMAME", "roms", std::string(900'001, 'c')}},
       [](const auto& p) { return rising_to_100(p) && p.size() >= 5; }},
      {"a single byte",
       {{"u1", "a.vpx", "VPX", "tables", "x"}},
       [](const auto& p) { return p == std::vector<std::uint32_t>{100}; }},
      {"only empty files",
       {{"u1", "a.vpx", "VPX", "tables", ""}, {"u2", "b.zip", "PINMAME", "roms", ""}},
       [](const auto& p) { return p.empty(); }},
      {"no file at all", {}, [](const auto& p) { return p == std::vector<std::uint32_t>{100}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallScene scene;
    PackageSpec spec;
    spec.files = c.files;
    const auto run = install(scene, spec);
    ASSERT_TRUE(run.result.has_value()) << run.result.error();
    // For the first case, files of 2,500,000, 1,700,000 and 900,001 bytes need at least 3, 2 and 1
    // reads of up to 1 MiB. That makes six reads, each worth well over one percent, so asking for
    // five reports leaves some room.
    EXPECT_TRUE(c.expected(run.progress)) << ::testing::PrintToString(run.progress);
    EXPECT_FALSE(fs::exists(scene.package()));
  }
}

// What the folders hold before a failing installation: an older version of every target.
void plant_old_versions(const InstallScene& scene) {
  // Of the files inside the Zentolo archive only sub/a.bin gets an older version; top.bin and
  // those under nested have none. A rollback is thus tested both ways: older files must come back,
  // and files that were new must go away.
  fs::create_directories(scene.tables() / "Maker");
  testing::write_bytes(scene.tables() / "Maker" / "Test Table (Maker 1992).vpx", "old table");
  testing::write_bytes(scene.roms() / "abc.zip", "old rom");
  fs::create_directories(scene.zentolo() / "roms");
  testing::write_bytes(scene.zentolo() / "roms" / "abc.zip", "old archive");
  fs::create_directories(scene.zentolo() / "sub");
  testing::write_bytes(scene.zentolo() / "sub" / "a.bin", "old a");
}

// Replaces the Zentolo archive of the full spec by one with the given entries. The declared digest
// goes with the bytes it belonged to; left in place, it could cause a digest error before the
// archive's names are looked at.
PackageSpec spec_with_archive(std::vector<testing::ZipEntry> entries) {
  PackageSpec spec = testing::full_spec();
  spec.files[2].bytes = testing::zip_bytes(entries);
  spec.files[2].md5.reset();
  return spec;
}

// Each case gets a scene with older files, breaks one thing and expects the exact error, an
// unchanged tree and no temporary file. Some cases fail while planning, others after earlier files
// were already written to temporary names, so both the early refusals and the cleaning up are
// covered.
TEST(InstallTable, AFailureBeforeTheRenamesLeavesTheFoldersAsTheyWere) {
  const std::string table_label = "Maker/Test Table (Maker 1992).vpx (entrée " + std::string(testing::kTableUuid) + ")";
  const std::string rom_label = "abc.zip (entrée " + std::string(testing::kRomUuid) + ")";
  struct Case {
    std::string label;
    std::function<testing::Package()> package;
    std::function<std::string(const InstallScene&)> expected;  // the whole text, or a prefix ending in "..."
    bool with_base = true;
    std::function<void(std::string&)> tamper = {};  // changes the written package's bytes
  };
  const auto exact = [](std::string text) { return [text](const InstallScene&) { return text; }; };
  const auto sign = [](PackageSpec spec) { return [spec] { return testing::signed_package(spec); }; };
  // Works on a fresh full spec each time, so a change made for one case cannot reach another. The
  // spec is built while the table is built; sign() puts off the signing until the case runs.
  const auto edit = [](std::function<void(PackageSpec&)> change) {
    PackageSpec spec = testing::full_spec();
    change(spec);
    return spec;
  };
  // Length cases sit just past the limit of 255 bytes for one name. A uuid of 250 bytes gives
  // ".<uuid>.part" with 1 + 250 + 5 = 256 bytes, so it is refused although the uuid alone would
  // fit. The same holds for a 250-byte Zentolo entry, whose temporary name is made from its own
  // name.
  const std::vector<Case> cases = {
      // Planning.
      {"an entry missing from the archive",
       [] {
         // Taken out after signing: the manifest still lists the ROM and its signature still
         // holds, but the ZIP no longer has the entry.
         auto package = testing::signed_package(testing::full_spec());
         package.files.erase(package.files.begin() + 1);
         return package;
       },
       exact("entrée ZIP « " + std::string(testing::kRomUuid) + " » introuvable : file not found")},
      {"a Zentolo archive without the VPX path", sign(testing::full_spec()),
       exact("Dossier Zentolo inconnu : cette table nécessite le framework Tavrix."), false},
      {"a name that climbs out of its folder",
       sign(edit([](PackageSpec& s) { s.files[1].original_filename = "../abc.zip"; })),
       exact("Invalid filename (path traversal): ../abc.zip")},
      {"a uuid that is no plain name", sign(edit([](PackageSpec& s) { s.files[1].uuid = "./x"; })),
       exact("Invalid uuid (not a plain file name): ./x")},
      {"a uuid holding U+0000", sign(edit([](PackageSpec& s) { s.files[1].uuid = std::string("ab\0c", 4); })),
       exact("Invalid uuid (not a plain file name): " + std::string("ab\0c", 4))},
      {"a file name holding U+0000",
       sign(edit([](PackageSpec& s) { s.files[1].original_filename = std::string("abc.zip\0.txt", 12); })),
       exact(platform::invalid_name_text())},
      {"an unknown software", sign(edit([](PackageSpec& s) { s.files[1].software = "pinmame"; })),
       exact("Unknown software: pinmame")},
      {"the same uuid twice in one folder",
       [] {
         PackageSpec spec = testing::full_spec();
         // The copy has the same uuid and so the same temporary file, while its new name gives it
         // a target of its own. The conflict is therefore about the ".part" path alone. One of the
         // two equal ZIP entries is removed below, since both manifest entries can be served by
         // the same one.
         spec.files[1] = spec.files[0];
         spec.files[1].original_filename = "other.vpx";
         auto package = testing::signed_package(spec);
         package.files.erase(package.files.begin() + 1);
         return package;
       },
       [](const InstallScene& s) {
         // The text names the target and then the temporary path, because either could be the one
         // that clashes.
         const std::string uuid(testing::kTableUuid);
         return "conflit de noms dans le package : other.vpx (entrée " + uuid + ") (" +
                path_text(s.tables() / "other.vpx") + ", " + path_text(s.tables() / ("." + uuid + ".part")) + ")";
       }},
      {"uuids equal but for letter case", sign(edit([](PackageSpec& s) {
         // Both files are moved to the tables folder, where "ab" and "AB" would give different
         // temporary names on Linux. The installer still refuses them, as it compares names
         // without regard to letter case.
         s.files[1].subset = "tables";
         s.files[1].software = "VPX";
         s.files[1].uuid = "AB";
         s.files[0].uuid = "ab";
       })),
       exact("conflit de noms dans le package : abc.zip (entrée AB)...")},
      {"two files for one target", sign(edit([](PackageSpec& s) {
         // The table is sent to the ROM's path. The conflict is found when the second file is
         // planned, so the message names the ROM and its uuid.
         s.files[0].original_filename = "abc.zip";
         s.files[0].software = "PINMAME";
         s.files[0].subset = "roms";
       })),
       exact("conflit de noms dans le package : abc.zip (entrée " + std::string(testing::kRomUuid) + ")...")},
      // Writing and checking.
      {"a digest that differs", sign(edit([](PackageSpec& s) { s.files[1].md5 = std::string(32, 'f'); })),
       exact("MD5 incorrect pour " + rom_label + " : manifeste = " + std::string(32, 'f') +
             ", calculé = " + testing::md5_hex(std::string(20000, 'r')))},
      {"a damaged entry (bad CRC)",
       [] {
         // The marker at the start lets the tamper step find the ROM's bytes in the finished
         // package. The entry is stored without compression below, or the marker would not appear
         // in the file as written. The damage comes after signing, so the manifest and its
         // signature stay valid and the ZIP's CRC is what fails.
         PackageSpec spec = testing::full_spec();
         spec.files[1].bytes = "CRC-PROBE-" + std::string(5000, 'q');
         auto package = testing::signed_package(spec);
         package.files[1].deflate = false;
         return package;
       },
       exact("lecture de " + rom_label + " dans le package : CRC error"), true,
       [](std::string& bytes) { testing::corrupt_marker(bytes, "CRC-PROBE-qqqq"); }},
      {"an entry that inflates past the size its archive records",
       sign(edit([](PackageSpec& s) { s.files[1].bytes = std::string(300'000, 'r'); })),
       exact("lecture de " + rom_label + " dans le package : Entry larger than its recorded size (19 bytes)"), true,
       [](std::string& bytes) { testing::set_recorded_size(bytes, testing::kRomUuid, 19); }},
      {"an encrypted entry",
       [] {
         auto package = testing::signed_package(testing::full_spec());
         package.files[1].encrypted = true;
         return package;
       },
       exact("entrée ZIP « " + std::string(testing::kRomUuid) + " » chiffrée (non prise en charge)")},
      // Names the system cannot hold, refused before the first byte is written.
      {"a name longer than a name may be",
       sign(edit([](PackageSpec& s) { s.files[1].original_filename = std::string(256, 'n'); })),
       exact("Invalid filename (too long): " + std::string(256, 'n'))},
      {"a folder name longer than a name may be",
       sign(edit([](PackageSpec& s) { s.files[1].original_filename = std::string(300, 'd') + "/abc.zip"; })),
       exact("Invalid filename (too long): " + std::string(300, 'd') + "/abc.zip")},
      {"a name longer than a path may be", sign(edit([](PackageSpec& s) {
         // Twenty folders of 250 letters and a slash make 5,020 bytes, 5,027 with the file name.
         // Each component fits into 255 bytes, but the whole is past the 4,096 bytes Linux allows
         // for a path, so a check of single names alone would let it through.
         s.files[1].original_filename.clear();
         for (int i = 0; i < 20; ++i) s.files[1].original_filename += std::string(250, 'p') + "/";
         s.files[1].original_filename += "abc.zip";
       })),
       exact("Invalid filename (too long): " + std::string(250, 'p') + "/...")},
      {"a name of 16,000 nested folders", sign(edit([](PackageSpec& s) {
         // 16,000 times "a/" and the file name make 32,007 bytes of very short components. The
         // refusal has to come before any folder is made, or the run would leave a deep chain of
         // them behind.
         s.files[1].original_filename.clear();
         for (int i = 0; i < 16'000; ++i) s.files[1].original_filename += "a/";
         s.files[1].original_filename += "abc.zip";
       })),
       exact("Invalid filename (too long): a/a/a/...")},
      {"a uuid too long for its temporary file",
       sign(edit([](PackageSpec& s) { s.files[1].uuid = std::string(250, 'u'); })),
       exact("Invalid uuid (too long): " + std::string(250, 'u'))},
      {"a Zentolo entry longer than a name may be",
       sign(spec_with_archive({{"ok.bin", "fine"}, {"sub/" + std::string(256, 'z'), "long"}})),
       exact("archive Zentolo : Invalid filename (too long): sub/" + std::string(256, 'z'))},
      {"a Zentolo entry too long for its temporary file",
       sign(spec_with_archive({{"ok.bin", "fine"}, {std::string(250, 'z'), "long"}})),
       exact("archive Zentolo : Invalid filename (too long): " + std::string(250, 'z'))},
      {"a Zentolo entry that climbs out", sign(spec_with_archive({{"ok.bin", "fine"}, {"sub/../../evil.bin", "evil"}})),
       exact("archive Zentolo : Invalid filename (path traversal): sub/../../evil.bin")},
      {"a Zentolo entry that names the folder itself", sign(spec_with_archive({{"ok.bin", "fine"}, {".", "dot"}})),
       exact("archive Zentolo : chemin invalide .")},
      {"a Zentolo entry with a stream name", sign(spec_with_archive({{"a.bin:x", "x"}})),
       exact("archive Zentolo : Invalid filename (stream): a.bin:x")},
      {"two Zentolo entries for one file", sign(spec_with_archive({{"x/a.bin", "1"}, {"x\\a.bin", "2"}})),
       [](const InstallScene& s) {
         // The two spellings become one path once separators are turned. The message quotes the
         // second entry as the archive spells it, with the path both would have written.
         return "archive Zentolo : conflit de noms : x\\a.bin (" + path_text(s.zentolo() / "x" / "a.bin") + ")";
       }},
      {"Zentolo entries equal but for letter case", sign(spec_with_archive({{"Top.bin", "1"}, {"top.BIN", "2"}})),
       exact("archive Zentolo : conflit de noms : top.BIN...")},
      {"a Zentolo entry on the archive's own temporary file",
       sign(spec_with_archive({{"roms/" + std::string(testing::kArchiveUuid), "clobber"}})),
       exact("archive Zentolo : conflit de noms : roms/" + std::string(testing::kArchiveUuid) + "...")},
      {"a Zentolo entry on the installed archive", sign(spec_with_archive({{"roms/abc.zip", "clobber"}})),
       exact("archive Zentolo : conflit de noms : roms/abc.zip...")},
      {"a Zentolo file where another entry needs a folder",
       sign(spec_with_archive({{"sub", "file"}, {"sub/a.bin", "a"}})),
       exact("archive Zentolo : conflit de noms : sub/a.bin...")},
      {"a Zentolo archive that is no ZIP", sign(edit([](PackageSpec& s) {
         // The bytes reach the installer as an intact package entry, so the failure comes from
         // opening them as an archive and not from reading the package.
         s.files[2].bytes = "not a zip";
         s.files[2].md5.reset();
       })),
       exact("archive Zentolo invalide : Not a zip archive")},
      {"a damaged Zentolo entry",
       [] {
         std::string inner =
             testing::zip_bytes({{"ok.bin", "fine"}, {"deep/bad.bin", "CRC-PROBE-" + std::string(900, 'k'), false}});
         // The inner archive is damaged before it is packed. The outer package is made from the
         // damaged bytes and is consistent in itself, so the error can only come from reading the
         // inner entry. "ok.bin" stands before it, so a file has been unpacked by then and must be
         // removed again.
         testing::corrupt_marker(inner, "CRC-PROBE-kkkk");
         PackageSpec spec = testing::full_spec();
         spec.files[2].bytes = inner;
         spec.files[2].md5.reset();
         return testing::signed_package(spec);
       },
       exact("archive Zentolo : lecture de deep\\bad.bin : CRC error")},
      {"a Zentolo entry that inflates past the size its archive records",
       [] {
         std::string inner = testing::zip_bytes({{"ok.bin", "fine"}, {"big.bin", std::string(300'000, 'b')}});
         // The inner archive now claims 19 bytes for content of 300,000. Unpacking has to stop
         // with an error when the data runs past the recorded size, instead of writing on.
         testing::set_recorded_size(inner, "big.bin", 19);
         PackageSpec spec = testing::full_spec();
         spec.files[2].bytes = inner;
         spec.files[2].md5.reset();
         return testing::signed_package(spec);
       },
       exact("archive Zentolo : lecture de big.bin : Entry larger than its recorded size (19 bytes)")},
      {"an encrypted Zentolo entry", sign(spec_with_archive({{"ok.bin", "fine"}, {"secret.bin", "x", true, false, true}})),
       exact("archive Zentolo : entrée secret.bin chiffrée (non prise en charge)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallScene scene;
    plant_old_versions(scene);
    testing::Package package = c.package();
    package.write(scene.package());
    // Changes to raw bytes are made on the written file, since they concern the ZIP container and
    // not the package description.
    if (c.tamper) {
      std::string bytes = testing::read_file(scene.package());
      c.tamper(bytes);
      testing::write_bytes(scene.package(), bytes);
    }
    // Taken after the package is written and altered, so the later comparison also shows that a
    // failed installation leaves the package where it was.
    const auto before = scene.files();
    std::vector<std::uint32_t> progress;
    const auto result = install_table_file(path_text(scene.package()), scene.dirs(c.with_base),
                                           [&](std::uint32_t p) { progress.push_back(p); });
    ASSERT_FALSE(result.has_value());
    std::string expected = c.expected(scene);
    // Three dots at the end mark a prefix. It is used where the rest of the text holds paths of
    // this scene or is very long; other cases compare the whole text.
    if (expected.ends_with("...")) {
      expected.resize(expected.size() - 3);
      EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
    } else {
      EXPECT_EQ(result.error(), expected);
    }
    EXPECT_EQ(scene.files(), before);
    EXPECT_EQ(scene.part_files(), std::vector<std::string>{});
    // "sub/../../evil.bin", followed from the Zentolo folder, would end one level above it, which
    // is the second place checked. The full comparison covers both; these lines name the file
    // outright if it ever appears.
    EXPECT_FALSE(fs::exists(scene.root() / "evil.bin"));
    EXPECT_FALSE(fs::exists(scene.zentolo().parent_path() / "evil.bin"));
  }
  (void)table_label;
}

// Here everything is written and checked, and the failure comes while the files are being put in
// place. The files moved before it must be undone: older versions restored, new files removed.
TEST(InstallTable, AFailedRenamePutsBackEveryFileMovedBeforeIt) {
  struct Case {
    std::string label;
    std::function<void(const InstallScene&)> obstruct;
    std::function<fs::path(const InstallScene&)> failing;
    std::string os_text;
  };
  const std::vector<Case> cases = {
      // A folder with something in it cannot be replaced by a file.
      {"a folder at the ROM's path",
       [](const InstallScene& s) {
         // The folder is not empty, so neither a rename over it nor a plain removal can clear the
         // way. Renaming a file onto a folder fails with EISDIR, which is error 21 on Linux.
         fs::remove(s.roms() / "abc.zip");
         fs::create_directories(s.roms() / "abc.zip" / "inside");
         testing::write_bytes(s.roms() / "abc.zip" / "inside" / "keep", "kept");
       },
       [](const InstallScene& s) { return s.roms() / "abc.zip"; }, "Is a directory (os error 21)"},
      // The last file staged: every other one is in place by then, some over older versions.
      {"a folder at the path of the archive's last file",
       [](const InstallScene& s) { fs::create_directories(s.zentolo() / "top.bin" / "inside"); },
       [](const InstallScene& s) { return s.zentolo() / "top.bin"; }, "Is a directory (os error 21)"},
      {"an older file that cannot be set aside", [](const InstallScene&) {},
       [](const InstallScene& s) { return s.zentolo() / "sub" / "a.bin"; }, "Operation not permitted (os error 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallScene scene;
    plant_old_versions(scene);
    c.obstruct(scene);
    std::optional<testing::ImmutableFlag> frozen;
    // This case needs a file that even its owner cannot rename. The immutable flag does that with
    // EPERM, error 1; where the flag cannot be set the test is skipped.
    if (c.os_text.starts_with("Operation not permitted")) {
      frozen.emplace(c.failing(scene));
      if (!frozen->ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
    }
    const auto before = files_but_package(scene);
    const auto run = install(scene, testing::full_spec());
    // Lifted before the first assertion that can leave the test: a file that is still immutable
    // could not be deleted when the scene is removed.
    frozen.reset();
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), "impossible d’installer " + path_text(c.failing(scene)) +
                                      " (fichier utilisé par une autre application ?) : " + c.os_text);
    // Every older file byte for byte, no new file, nothing left aside.
    EXPECT_EQ(files_but_package(scene), before);
    // This file had no older version, so undoing its step means deleting it.
    EXPECT_FALSE(fs::exists(scene.zentolo() / "nested" / "win.cfg"));
    // The new digest must not stay in the cache for a path that holds the older table again, or a
    // later look-up would get the digest of bytes that are no longer there.
    EXPECT_FALSE(file_hash::process_md5_cache().entry(scene.tables() / "Maker" / "Test Table (Maker 1992).vpx"));
    EXPECT_TRUE(fs::exists(scene.package()));
  }
}

// The accepted side of the length limits. The table may use all 255 bytes because its temporary
// name comes from the uuid, not from its own name. A Zentolo entry's temporary name comes from the
// entry, so 249 letters is its most: 1 + 249 + 5 = 255. Older versions are planted, because
// setting them aside needs names that fit as well.
TEST(InstallTable, InstallsNamesAsLongAsTheSystemAllows) {
  InstallScene scene;
  plant_old_versions(scene);
  const std::string table_name = std::string(100, 'd') + "/" + std::string(255, 't');
  const std::string uuid(249, 'u');  // ".<uuid>.part" is 255 bytes
  const std::string entry_name = "sub/" + std::string(249, 'e');
  PackageSpec spec = spec_with_archive({{entry_name, "unpacked"}});
  spec.files[0].original_filename = table_name;
  spec.files[1].uuid = uuid;
  const auto run = install(scene, spec);
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  EXPECT_EQ(testing::read_file(install_path(scene.tables(), table_name)), spec.files[0].bytes);
  EXPECT_EQ(testing::read_file(scene.roms() / "abc.zip"), spec.files[1].bytes);
  EXPECT_EQ(testing::read_file(scene.zentolo() / "sub" / std::string(249, 'e')), "unpacked");
  // The older versions set aside are gone once everything is in place.
  for (const auto& [name, bytes] : scene.files()) EXPECT_FALSE(name.ends_with(".old")) << name;
}

// --- Installations in processes of their own, stopped, killed or racing ---------------------

fs::path install_runner() {
  return testing::binary_dir() / "tests/fakes/install_runner/tavrix_install_runner";
}

// The order is fixed by the runner: mode, package, tables folder, ROMs folder, VPX program. The
// package is a separate argument so that two runs in one scene can each have their own.
std::vector<std::string> runner_args(const InstallScene& scene, const fs::path& package) {
  return {"table", path_text(package), path_text(scene.tables()), path_text(scene.roms()),
          path_text(scene.vpx_program())};
}

// What a finished installation over the older versions leaves, the package aside.
std::map<std::string, std::string> installed_over_old_versions(const PackageSpec& spec) {
  // Runs in a scene of its own that is gone on return. The result stays usable because its keys
  // are relative to the scene's root.
  InstallScene reference;
  plant_old_versions(reference);
  const auto run = install(reference, spec);
  EXPECT_TRUE(run.result.has_value()) << run.result.error();
  return files_but_package(reference);
}

// Kills the runner before its first name change, then in a new scene before its second, and so on
// until a run ends by itself. Between two such calls no name changes its file, so these stops
// cover the states a kill during the renames can leave on disk.
TEST(InstallTable, AnInstallationKilledAtAnyStepLeavesEveryNameWholeAndTheNextOneCleansUp) {
  const PackageSpec spec = testing::full_spec();
  const auto installed = installed_over_old_versions(spec);
  int killed = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed before name change " + std::to_string(step));
    InstallScene scene;
    plant_old_versions(scene);
    const auto before = files_but_package(scene);
    testing::signed_package(spec).write(scene.package());
    testing::TracedProgram run(install_runner(), runner_args(scene, scene.package()));
    bool held = true;
    // Each call resumes the child, which then makes the call it was held at. For step 3 the child
    // is stopped before its third name change with two already made.
    for (int call = 0; call < step && held; ++call) held = run.run_to_call(testing::name_change_calls());
    // The run had fewer name changes than this step asks for, so it came to its end. Its "ok"
    // shows that the earlier steps covered a whole successful installation, and the loop stops.
    if (!held) {
      EXPECT_EQ(run.finish().out, "ok\n");
      break;
    }
    run.kill();
    ++killed;
    // Every name holds its older file or its new one, whole; a new file may not be there yet.
    for (const auto& [name, bytes] : installed) {
      SCOPED_TRACE(name);
      const fs::path path = scene.root() / name;
      const auto old = before.find(name);
      // A target without an older version may be missing: the kill came before its rename. A
      // missing target that had an older version is not excused; it goes on to the comparison.
      if (old == before.end() && !fs::exists(path)) continue;
      const std::string now = testing::read_file(path);
      // Anything but the full old or the full new bytes means that a half-written file became
      // visible under its final name.
      EXPECT_TRUE(now == bytes || (old != before.end() && now == old->second)) << "holds " << now.size() << " bytes";
    }
    // The next installation ends with what one that was never stopped leaves: nothing aside.
    const auto again = install(scene, spec);
    ASSERT_TRUE(again.result.has_value()) << again.result.error();
    EXPECT_EQ(files_but_package(scene), installed);
  }
  // Guards the test itself: if the traced calls stopped matching what the installer uses, the loop
  // would end early with nothing tested.
  EXPECT_GE(killed, 8);
}

// Both packages aim at the same uuids, temporary names and targets, so without a lock they would
// write over each other's files. Their tables and ROMs differ in bytes, which shows whose version
// a name holds.
TEST(InstallTable, TwoInstallationsIntoTheSameNamesRunOneAfterTheOther) {
  InstallScene scene;
  plant_old_versions(scene);
  PackageSpec first_spec = testing::full_spec();
  PackageSpec second_spec = first_spec;
  second_spec.files[0].bytes = "the second installation's table";
  second_spec.files[1].bytes = "the second installation's rom";
  // Two package files, because an installation deletes its own package when it succeeds.
  const fs::path first_package = scene.root() / "Temp" / "T-001-first.vpxpack";
  const fs::path second_package = scene.root() / "Temp" / "T-001-second.vpxpack";
  testing::signed_package(first_spec).write(first_package);
  testing::signed_package(second_spec).write(second_package);
  const fs::path table = scene.tables() / "Maker" / "Test Table (Maker 1992).vpx";
  const fs::path rom = scene.roms() / "abc.zip";

  testing::TracedProgram first(install_runner(), runner_args(scene, first_package));
  testing::TracedProgram second(install_runner(), runner_args(scene, second_package));
  // The first has written and checked every file and is about to put them in place.
  ASSERT_TRUE(first.run_to_call(testing::name_change_calls()));
  // The second goes as far as it can while the first is held there.
  second.run_to_call({testing::whole_file_lock_call()});
  // The first finishes while the second is stopped at the entry of its lock call. The names can
  // therefore be read here without the second changing them; it is let go only after these checks.
  const auto first_answer = first.finish();
  EXPECT_EQ(first_answer.out, "ok\n");
  // A success means the names hold that installation's bytes.
  EXPECT_EQ(testing::read_file(table), first_spec.files[0].bytes);
  EXPECT_EQ(testing::read_file(rom), first_spec.files[1].bytes);
  const auto second_answer = second.finish();
  EXPECT_EQ(second_answer.out, "ok\n");
  EXPECT_EQ(testing::read_file(table), second_spec.files[0].bytes);
  EXPECT_EQ(testing::read_file(rom), second_spec.files[1].bytes);
  // Neither run may leave temporary or set-aside files behind, although both used the same names
  // for them.
  EXPECT_EQ(scene.part_files(), std::vector<std::string>{});
  for (const auto& [name, bytes] : scene.files()) EXPECT_FALSE(name.ends_with(".old")) << name;
}

// --- Folders shared with other processes and accounts ---------------------------------------

std::vector<std::string> uninstall_args(const InstallScene& scene) {
  // Files to remove are given to the runner as software, subset and name joined by slashes. The
  // name may itself hold a slash, as the table's does.
  return {"uninstall",
          path_text(scene.tables()),
          path_text(scene.roms()),
          path_text(scene.vpx_program()),
          "VPX/tables/Maker/Test Table (Maker 1992).vpx",
          "PINMAME/roms/abc.zip"};
}

// A narrower set than name_change_calls(): one test must stop at the first hard link and not at an
// earlier rename or unlink.
std::set<long> hard_link_calls() {
  std::set<long> calls = {SYS_linkat};
#ifdef SYS_link
  calls.insert(SYS_link);
#endif
  return calls;
}

// One installation in a process of its own, to its end.
testing::RunResult install_in_process_of_its_own(const InstallScene& scene, const PackageSpec& spec) {
  testing::signed_package(spec).write(scene.package());
  // Unlike TracedProgram this runs freely, under the default limit of 30 seconds in RunOptions.
  // The caller compares the runner's output.
  return testing::run_program(install_runner(), {.args = runner_args(scene, scene.package())});
}

// Renames without links and unlinks, so that a stop from this set means a file is about to be
// moved.
std::set<long> rename_calls() {
  std::set<long> calls = {SYS_renameat, SYS_renameat2};
#ifdef SYS_rename
  calls.insert(SYS_rename);
#endif
  return calls;
}

// Holds the installation at its rename after the table's: the table is in, the ROM not yet.
bool hold_after_the_table(testing::TracedProgram& installing, const fs::path& table, const std::string& bytes) {
  // The child is held before each rename, so the table's content shows what the renames so far
  // have done. The first stop at which it has the new bytes is the one wanted. False means the
  // program ended without such a stop.
  while (installing.run_to_call(rename_calls())) {
    if (testing::read_file(table) == bytes) return true;
  }
  return false;
}

// Catches the installation half done, with the new table beside the old ROM, and starts removing
// the same table. Without a common lock the uninstallation would delete the new table and the old
// ROM, and the installation would then add the new ROM.
TEST(InstallTable, AnUninstallationWaitsForAnInstallationOfTheSameTableBetweenItsRenames) {
  InstallScene scene;
  plant_old_versions(scene);
  const PackageSpec spec = testing::full_spec();
  testing::signed_package(spec).write(scene.package());
  const fs::path table = scene.tables() / "Maker" / "Test Table (Maker 1992).vpx";
  const fs::path rom = scene.roms() / "abc.zip";

  testing::TracedProgram installing(install_runner(), runner_args(scene, scene.package()));
  ASSERT_TRUE(hold_after_the_table(installing, table, spec.files[0].bytes));
  // Shows that the stop really lies between the two renames.
  EXPECT_EQ(testing::read_file(rom), "old rom");
  testing::TracedProgram uninstalling(install_runner(), uninstall_args(scene));
  // The uninstallation comes to the lock and waits there; it deletes nothing meanwhile.
  EXPECT_TRUE(uninstalling.run_to_call({testing::whole_file_lock_call()}));
  EXPECT_TRUE(fs::exists(table));
  // The installation has to finish first: the uninstallation needs the lock that the stopped
  // process holds and could not get on before it.
  EXPECT_EQ(installing.finish().out, "ok\n");
  EXPECT_EQ(testing::read_file(rom), spec.files[1].bytes);
  EXPECT_EQ(uninstalling.finish().out, "ok\n");
  // One after the other: the whole table went, not half of it.
  EXPECT_FALSE(fs::exists(table));
  EXPECT_FALSE(fs::exists(rom));
}

// A process held at its first rename keeps its folder locks for as long as the test wants. A
// second installation and then an uninstallation in this process must both give up with a text
// instead of waiting for good.
TEST(InstallTable, AFolderHeldByAnotherProcessIsToldAfterAWhileThenGivenUpWithAText) {
  InstallScene scene;
  plant_old_versions(scene);
  const PackageSpec spec = testing::full_spec();
  const fs::path first_package = scene.root() / "Temp" / "T-001-first.vpxpack";
  testing::signed_package(spec).write(first_package);
  testing::TracedProgram holder(install_runner(), runner_args(scene, first_package));
  ASSERT_TRUE(holder.run_to_call(rename_calls()));
  // Taken when the holder is already stopped, so its temporary files belong to the expected state.
  const auto before = files_but_package(scene);

  std::vector<std::string> notices;
  // A notice after 30 ms and the end of the wait after 300 ms keep the test short. The error tells
  // the time in whole seconds and says 1 s even for 300 ms.
  FolderWait wait{std::chrono::milliseconds(30), std::chrono::milliseconds(300),
                  [&](const std::string& text) { notices.push_back(text); }};
  testing::signed_package(spec).write(scene.package());
  const auto installed = install_table_file(path_text(scene.package()), scene.dirs(), nullptr, wait);
  ASSERT_FALSE(installed.has_value());
  // The folders are locked in the order of their identity; the first one held is named.
  ASSERT_EQ(notices.size(), 1u);
  const std::string prefix = "En attente : une autre installation ou désinstallation utilise ";
  ASSERT_TRUE(notices[0].starts_with(prefix)) << notices[0];
  // Cuts the folder out of the notice by taking off the prefix and the three bytes that follow the
  // folder. Which folder comes first depends on the lock order, so the test reads it here and then
  // expects the error to name the same one.
  const std::string folder = notices[0].substr(prefix.size(), notices[0].size() - prefix.size() - 3);
  EXPECT_EQ(installed.error(), "le dossier " + folder +
                                   " est pris par une autre installation ou désinstallation depuis 1 s : "
                                   "réessayez quand elle sera finie");
  EXPECT_EQ(files_but_package(scene), before);
  // Nothing was written: the temporary files are the holder's own.

  const auto removed = uninstall_table_files({{"PINMAME", "roms", "abc.zip", ""}}, scene.dirs(), wait);
  ASSERT_FALSE(removed.has_value());
  EXPECT_THAT(removed.error(), ::testing::HasSubstr("est pris par une autre installation ou désinstallation"));
  // The removal may not have touched the file while it was refused the lock.
  EXPECT_TRUE(fs::exists(scene.roms() / "abc.zip"));
  // The holder was not disturbed by the two refused calls and still completes its own
  // installation.
  EXPECT_EQ(holder.finish().out, "ok\n");
}

// A lock on a folder needs no more than the right to open it for reading, so any account with that
// right can hold one. The installation must not depend on such a lock.
TEST(InstallTable, AnotherAccountCannotStallAnInstallationByLockingTheSharedFolder) {
  auto account = testing::other_account();
  if (!account) GTEST_SKIP() << account.error();
  InstallScene scene;
  testing::open_path_to(scene.tables());
  fs::create_directories(scene.root() / "shared");
  // Open to all accounts, so that the other one can leave its marker file here. The command below
  // creates "held" only once flock has the lock, so waiting for the file means waiting for the
  // lock.
  fs::permissions(scene.root() / "shared", fs::perms::all | fs::perms::sticky_bit);
  // What any account that can read the tables folder can do.
  testing::ProcessAs holder(*account, {"flock", path_text(scene.tables()), "sh", "-c",
                                       "touch " + path_text(scene.root() / "shared" / "held") + "; exec sleep 300"});
  ASSERT_TRUE(
      testing::wait_until([&] { return fs::exists(scene.root() / "shared" / "held"); }, std::chrono::seconds(20)));
  testing::signed_package(testing::full_spec()).write(scene.package());
  const auto run = testing::run_program(
      install_runner(), {.args = runner_args(scene, scene.package()), .timeout = std::chrono::seconds(30)});
  // The other account keeps its lock for 300 seconds and the run may take 30, so waiting for the
  // lock would show up as a timeout.
  EXPECT_FALSE(run.timed_out) << "the installation waited for the other account";
  EXPECT_EQ(run.out, "ok\n");
}

// A tmpfs whose inodes run out on demand: hard links need one there, renames do not.
class SmallTmpfs {
 public:
  // Mounting needs privileges; without them mounted() is false and the test is skipped. The 4,096
  // inodes are few enough to be used up quickly.
  SmallTmpfs() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=32m,nr_inodes=4096") == 0; }
  ~SmallTmpfs() {
    // Runs before dir_ is destroyed, so the folder removed afterwards is the empty mount point.
    // The lazy unmount also works while something in it is still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }
  // Takes every inode that is left.
  void use_up_inodes() const {
    fs::create_directories(path() / "filler");
    // Each empty file takes one inode and no data space. The loop ends at the first file that
    // cannot be created.
    for (int i = 0;; ++i) {
      const int fd = ::open((path() / "filler" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// With hard links failing, the installer needs another way to keep the older table while the new
// one goes in, and it must still be able to undo that when the ROM's rename fails.
TEST(InstallTable, OnAFolderWithoutHardLinksAFailedRenameStillPutsTheOlderFilesBack) {
  SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  std::optional<InstallScene> scene;
  {
    // TMPDIR is set just while the scene is created, so the scene lies on the small file system
    // and later temporary folders do not. The scene is declared after disk and is removed before
    // the unmount.
    testing::EnvVar tmp("TMPDIR", path_text(disk.path()));
    scene.emplace();
  }
  plant_old_versions(*scene);
  // A folder at the ROM's path: its rename fails once the table is in.
  fs::remove(scene->roms() / "abc.zip");
  fs::create_directories(scene->roms() / "abc.zip" / "inside");
  PackageSpec spec = testing::full_spec();
  // Drops the Zentolo archive. The table and the ROM are enough: one rename that works and then
  // one that fails.
  spec.files.pop_back();
  testing::signed_package(spec).write(scene->package());
  const auto before = files_but_package(*scene);
  const fs::path probe_a = scene->root() / "probe-a";
  // Created while inodes are left and after the snapshot, so it has to be removed again before the
  // trees are compared.
  testing::write_bytes(probe_a, "x");

  testing::TracedProgram run(install_runner(), runner_args(*scene, scene->package()));
  // Every file is written by the first hard link: none can be made from here on.
  ASSERT_TRUE(run.run_to_call(hard_link_calls()));
  disk.use_up_inodes();
  std::error_code error;
  fs::create_hard_link(probe_a, scene->root() / "probe-b", error);
  // Proves the condition of the test: no link can be made at this moment, so the held installation
  // will fail at its own link too.
  EXPECT_EQ(error.value(), ENOSPC) << "the file system still makes hard links";
  const auto answer = run.finish();
  // Gives the inodes back before the comparison and the removal of the scene. The filler lies
  // outside the scene's root and would not show in its files.
  fs::remove_all(disk.path() / "filler");
  fs::remove(probe_a);
  EXPECT_EQ(answer.out, "error: impossible d’installer " + path_text(scene->roms() / "abc.zip") +
                            " (fichier utilisé par une autre application ?) : Is a directory (os error 21)\n");
  EXPECT_EQ(files_but_package(*scene), before);
  EXPECT_EQ(scene->part_files(), std::vector<std::string>{});
}

// The files of the scene whose names end with ".old".
std::vector<std::string> old_files(const InstallScene& scene) {
  // Searches the whole scene, since set-aside files lie in the folders of their targets and not in
  // one place.
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(scene.root())) {
    if (entry.path().filename().string().ends_with(".old")) out.push_back(fs::relative(entry.path(), scene.root()));
  }
  return out;
}

// Leaves files aside by killing one installation, then installs a package with another uuid and
// another target. The cleaning therefore cannot come from reusing the same names; the new run has
// to know of the earlier one's leftovers.
TEST(InstallTable, AnInstallationCleansTheLeftoversOfAnotherPackageKilledBeforeIt) {
  InstallScene scene;
  plant_old_versions(scene);
  testing::signed_package(testing::full_spec()).write(scene.package());
  {
    testing::TracedProgram killed(install_runner(), runner_args(scene, scene.package()));
    ASSERT_TRUE(hold_after_the_table(killed, scene.tables() / "Maker" / "Test Table (Maker 1992).vpx",
                                     testing::full_spec().files[0].bytes));
    // Killed after the table's rename and before the ROM's, so both older versions are still aside
    // and no code of the runner can tidy up.
    killed.kill();
  }
  // The table's older file and the ROM's are aside.
  ASSERT_EQ(old_files(scene).size(), 2u);
  PackageSpec other;
  other.files.push_back({"7c2d0e1f-3a4b-4c5d-8e6f-7a8b9c0d1e2f", "Other Table.vpx", "VPX", "tables", "other table"});
  EXPECT_EQ(install_in_process_of_its_own(scene, other).out, "ok\n");
  // The second package writes to the tables folder alone, yet the ROM's older file must be gone
  // from the ROMs folder as well.
  EXPECT_EQ(old_files(scene), std::vector<std::string>{});
}

// Folders of the VPX set-up that another account may write into, as on a shared computer.
struct SharedFolderCase {
  // Two ways a folder can be writable for another account: through its group, or open to all with
  // the sticky bit, which keeps accounts from renaming or deleting each other's files.
  std::string label;
  fs::perms mode;
  bool group_of_other;
};

const std::vector<SharedFolderCase>& shared_folder_cases() {
  static const std::vector<SharedFolderCase> cases = {
      {"group-writable", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec,
       true},
      {"sticky 1777", fs::perms::all | fs::perms::sticky_bit, false},
  };
  return cases;
}

void share_folder(const fs::path& folder, const SharedFolderCase& c, const testing::OtherAccount& account) {
  testing::open_path_to(folder);
  // The group goes to the other account and the owner becomes user 0, so in the first case the
  // write access comes from the group alone. The caller needs the right to change ownership.
  if (c.group_of_other) ::chown(folder.c_str(), 0, account.gid);
  fs::permissions(folder, c.mode);
}

// Another account puts something at the exact name the installer uses for the table's set-aside
// version. No older table exists, so an installer that trusted the name while undoing would move
// the planted file to the table's place. Each kind of plant is tried in each kind of shared
// folder.
TEST(InstallTable, ABackupNamePlantedByAnotherAccountIsNeverPutInPlace) {
  auto account = testing::other_account();
  if (!account) GTEST_SKIP() << account.error();
  for (const SharedFolderCase& shared : shared_folder_cases()) {
    struct Plant {
      std::string label;
      // In the last plant the word after the script becomes $0 of the shell, so the path reaches
      // it as an argument and needs no quoting.
      std::vector<std::string> command;  // run as the other account; {} stands for the planted name
    };
    const std::vector<Plant> plants = {
        {"a link to a file of the user's", {"ln", "-s", "VICTIM", "{}"}},
        {"a hard link to a file of its own", {"ln", "OWN", "{}"}},
        {"a file of its own", {"sh", "-c", "echo planted > \"$0\"", "{}"}},
    };
    for (const Plant& plant : plants) {
      SCOPED_TRACE(shared.label + ", " + plant.label);
      InstallScene scene;
      share_folder(scene.tables(), shared, *account);
      const fs::path victim = scene.root() / "victim.txt";
      testing::write_bytes(victim, "the user's own file");
      const fs::path own = scene.root() / "shared" / "own.txt";
      fs::create_directories(own.parent_path());
      fs::permissions(own.parent_path(), fs::perms::all | fs::perms::sticky_bit);
      // Written by the other account itself, so the file belongs to it; the hard link case needs
      // such a file.
      ASSERT_EQ(testing::run_as(*account, {"sh", "-c", "echo its own > \"$0\"", path_text(own)}).exit_code, 0);
      const fs::path planted = scene.tables() / ("." + std::string(testing::kTableUuid) + ".old");
      std::vector<std::string> command;
      for (const std::string& part : plant.command) {
        // Replaces the three placeholders by paths of this scene; they are not known when the list
        // of plants is written.
        command.push_back(part == "{}"       ? path_text(planted)
                          : part == "VICTIM" ? path_text(victim)
                          : part == "OWN"    ? path_text(own)
                                             : part);
      }
      ASSERT_EQ(testing::run_as(*account, command).exit_code, 0);
      // An installation that fails after the folders are locked: the table's name was free.
      PackageSpec spec = testing::full_spec();
      // A digest that does not match makes the run fail after the lock and before the table is put
      // in place, when leftovers have been looked for.
      spec.files[1].md5 = std::string(32, '0');
      EXPECT_TRUE(install_in_process_of_its_own(scene, spec).out.starts_with("error: MD5 incorrect pour abc.zip"));
      // symlink_status does not follow links, so a planted link that leads nowhere would also be
      // noticed at the table's name.
      EXPECT_FALSE(fs::exists(fs::symlink_status(scene.tables() / "Maker" / "Test Table (Maker 1992).vpx")));
      // A write or a rename through the planted link would show here, and one through the hard
      // link in the next check.
      EXPECT_EQ(testing::read_file(victim), "the user's own file");
      EXPECT_EQ(testing::read_file(own), "its own\n");
    }
  }
}

// A VPX set-up whose folders hold links to a folder outside them.
struct LinkedScene {
  // The scene is a member and is built first, so the constructor can already use its root for the
  // outside folder. "Outside" lies in the scene's root and so is part of the trees compared before
  // and after.
  InstallScene scene;
  fs::path outside() const { return scene.root() / "Outside"; }
  LinkedScene() {
    fs::create_directories(outside());
    testing::write_bytes(outside() / "keep.txt", "outside");
  }
};

// The names themselves are harmless and pass the text rules; it is the links on disk that would
// lead the writing elsewhere. The installer must resolve the path and refuse with the same
// traversal error, with the archive prefix for unpacked entries.
TEST(InstallTable, NothingLandsOutsideItsFolderThroughALink) {
  const std::string traversal = "Invalid filename (path traversal): ";
  struct Case {
    std::string label;
    std::function<void(const LinkedScene&)> plant;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a tables subfolder linked outside",
       [](const LinkedScene& l) {
         // The real folder has to go first, as a link cannot be created over it.
         fs::remove_all(l.scene.tables() / "Maker");
         fs::create_directory_symlink(l.outside(), l.scene.tables() / "Maker");
       },
       traversal + "Maker/Test Table (Maker 1992).vpx"},
      {"a ROM linked to a file outside",
       [](const LinkedScene& l) {
         fs::remove(l.scene.roms() / "abc.zip");
         fs::create_symlink(l.outside() / "keep.txt", l.scene.roms() / "abc.zip");
       },
       traversal + "abc.zip"},
      {"a dangling ROM link to outside",
       [](const LinkedScene& l) {
         // The link's target does not exist, so a plain check for existence would call the name
         // free, and writing through the link would create the file outside.
         fs::remove(l.scene.roms() / "abc.zip");
         fs::create_symlink(l.outside() / "new.zip", l.scene.roms() / "abc.zip");
       },
       traversal + "abc.zip"},
      {"the Zentolo roms folder linked outside",
       [](const LinkedScene& l) {
         fs::remove_all(l.scene.zentolo() / "roms");
         fs::create_directory_symlink(l.outside(), l.scene.zentolo() / "roms");
       },
       traversal + "abc.zip"},
      {"a Zentolo subfolder linked outside",
       [](const LinkedScene& l) {
         fs::remove_all(l.scene.zentolo() / "nested");
         fs::create_directory_symlink(l.outside(), l.scene.zentolo() / "nested");
       },
       "archive Zentolo : " + traversal + "nested/deep/b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LinkedScene linked;
    plant_old_versions(linked.scene);
    c.plant(linked);
    const auto before = files_but_package(linked.scene);
    const auto run = install(linked.scene, testing::full_spec());
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), c.expected);
    EXPECT_EQ(files_but_package(linked.scene), before);
    EXPECT_EQ(linked.scene.part_files(), std::vector<std::string>{});
    std::vector<fs::path> outside;
    for (const auto& entry : fs::directory_iterator(linked.outside())) outside.push_back(entry.path());
    // The folder may hold keep.txt and nothing else. This also catches a file that would have been
    // written outside and forgotten.
    EXPECT_EQ(outside, std::vector<fs::path>{linked.outside() / "keep.txt"});
  }
}

TEST(InstallTable, AFolderThatIsItselfALinkIsFollowed) {
  // Users keep their tables on another drive and link the tables folder there; links inside a
  // folder that stay inside it are fine too.
  LinkedScene linked;
  // The counterpart of the test before: the tables folder itself is a link and is the place the
  // user chose, so it is followed. "Maker" is a link too, but its target stays inside the folder
  // that the first link leads to.
  const InstallScene& scene = linked.scene;
  fs::remove_all(scene.tables());
  fs::create_directories(linked.outside() / "Maker-files");
  fs::create_directory_symlink(linked.outside(), scene.tables());
  fs::create_directory_symlink(linked.outside() / "Maker-files", linked.outside() / "Maker");
  const PackageSpec spec = testing::full_spec();
  const auto run = install(scene, spec);
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  // Read at its real place, after both links. The uninstallation below has to take the same way
  // and delete the file there.
  EXPECT_EQ(testing::read_file(linked.outside() / "Maker-files" / "Test Table (Maker 1992).vpx"), spec.files[0].bytes);

  const auto removed = uninstall_table_files(installed_entries(*run.result), scene.dirs());
  EXPECT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(linked.outside() / "Maker-files" / "Test Table (Maker 1992).vpx"));
}

// The cases share one scene, and prepare() sets up the package anew for each, because some of them
// remove or overwrite it. They follow the order of the checks: the folders, the package file, the
// ZIP, the signature and then the manifest's content.
TEST(InstallTable, ChecksTheFoldersThePackageAndItsSignatureFirst) {
  InstallScene scene;
  const std::string package = path_text(scene.package());
  struct Case {
    std::string label;
    std::function<void()> prepare;
    table_installer::InstallDirs dirs;
    std::string expected;   // the whole text, or a prefix ending in "..."
    std::string path = {};  // the package path given, when not the package's own
  };
  const auto with = [&](std::function<void(testing::Package&)> change) {
    return [&, change] {
      // Changes are made after signing. A changed manifest therefore no longer fits its signature
      // unless the case signs it again.
      auto p = testing::signed_package(testing::sample_spec());
      change(p);
      p.write(scene.package());
    };
  };
  const auto none = [](testing::Package&) {};
  const table_installer::InstallDirs good = scene.dirs();
  const table_installer::InstallDirs no_tables{scene.root() / "gone", scene.roms(), std::nullopt};
  const table_installer::InstallDirs no_roms{scene.tables(), scene.root() / "gone", std::nullopt};
  const std::vector<Case> cases = {
      {"no tables folder", with(none), no_tables,
       "VPX Tables directory not found: " + path_text(scene.root() / "gone")},
      {"no ROMs folder", with(none), no_roms, "VPX ROMs directory not found: " + path_text(scene.root() / "gone")},
      {"no package", [&] { fs::remove(scene.package()); }, good, "Table file not found: " + package},
      {"not a ZIP", [&] { testing::write_bytes(scene.package(), "plain text"); }, good,
       "archive ZIP invalide : Not a zip archive"},
      {"unsigned", with([](testing::Package& p) { p.signature.reset(); }), good,
       "signature du package : signature.bin absent (package non signé)"},
      {"a manifest changed after signing", with([](testing::Package& p) { p.manifest += " "; }), good,
       "signature du package : signature invalide"},
      {"a manifest that is no manifest", with([](testing::Package& p) {
         p.manifest = "{\"package_code\": 1}";
         // Signed again with the test key, so that the signature passes and the error comes from
         // reading the manifest.
         p.signature = testing::SigningKey::test_key().sign(p.manifest);
       }),
       good, "manifest.json invalide : invalid type: integer `1`, expected a string at line 1 column ..."},
      // Read up to its U+0000, each path would name another file or folder than the one given.
      {"a package path holding U+0000", with(none), good, platform::invalid_name_text(),
       package + std::string(1, '\0') + ".other"},
      {"a tables folder holding U+0000",
       with(none),
       {fs::path(path_text(scene.tables()) + std::string(1, '\0') + "x"), scene.roms(), std::nullopt},
       platform::invalid_name_text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.prepare();
    // The missing callback is on purpose: progress reports are optional. An empty path in the case
    // stands for the scene's own package.
    const auto result = install_table_file(c.path.empty() ? package : c.path, c.dirs, nullptr);
    ASSERT_FALSE(result.has_value());
    std::string expected = c.expected;
    if (expected.ends_with("...")) {
      expected.resize(expected.size() - 3);
      EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
    } else {
      EXPECT_EQ(result.error(), expected);
    }
    // The table of the sample package must not be there after any of the refusals.
    EXPECT_EQ(scene.files().count("Tables/Test Table (Maker 1992).vpx"), 0u);
  }
}

// --- Uninstallation ---------------------------------------------------------------------------

TEST(UninstallTable, DeletesTheListedFilesForgetsTheirDigestsAndCanRunTwice) {
  // Installs for real and removes what the returned manifest lists, so the names and folders used
  // by the two sides are checked against each other.
  InstallScene scene;
  const auto run = install(scene, testing::full_spec());
  ASSERT_TRUE(run.result.has_value()) << run.result.error();
  const auto entries = installed_entries(*run.result);
  const std::string base = path_text(scene.vpx_program());
  auto& cache = file_hash::process_md5_cache();
  const fs::path table = scene.tables() / "Maker" / "Test Table (Maker 1992).vpx";
  // Without this the later check that the digest is gone could pass simply because it was never
  // stored.
  ASSERT_TRUE(cache.entry(table));

  // In the second round the files are already gone. That counts as success, so an uninstallation
  // that was cut short can be repeated.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const auto answer = uninstall_table(entries, path_text(scene.tables()), path_text(scene.roms()), base);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // Success answers with a JSON null; there is nothing to report.
    EXPECT_TRUE(answer->is_null());
    EXPECT_FALSE(fs::exists(table));
    EXPECT_FALSE(fs::exists(scene.roms() / "abc.zip"));
    EXPECT_FALSE(fs::exists(scene.zentolo() / "roms" / "abc.zip"));
    for (const fs::path& gone : {table, scene.roms() / "abc.zip", scene.zentolo() / "roms" / "abc.zip"}) {
      EXPECT_FALSE(cache.entry(gone).has_value()) << gone;
    }
  }
  // Folders stay, and so does what the archive unpacked.
  EXPECT_TRUE(fs::is_directory(scene.tables() / "Maker"));
  // The archive's contents are not in the manifest, so they stay when the archive itself is
  // deleted, and their digests stay valid and cached.
  EXPECT_EQ(testing::read_file(scene.zentolo() / "top.bin"), std::string(70000, 'z'));
  EXPECT_TRUE(cache.entry(scene.zentolo() / "top.bin"));
}

// One entry that cannot be deleted must not stop the ones after it. The errors come under one
// heading, a line for each, in the order of the list.
TEST(UninstallTable, GoesOnAfterEachFailureAndReportsThemTogether) {
  InstallScene scene;
  const std::string heading = "Impossible de supprimer certains fichiers (VPX est-il encore ouvert ?) :\n";
  const auto entry = [](std::string software, std::string subset, std::string filename) {
    return command_args::InstalledFileEntry{std::move(software), std::move(subset), std::move(filename), "x"};
  };
  struct Case {
    std::string label;
    std::vector<command_args::InstalledFileEntry> files;
    bool with_base = true;
    std::string expected;  // empty: success
  };
  // Non-empty folders at these names stand for files that cannot be deleted: removing one as a
  // file gives "Is a directory".
  const std::string stuck_table = path_text(scene.tables() / "stuck.vpx");
  const std::string stuck_rom = path_text(scene.roms() / "stuck.zip");
  const std::vector<Case> cases = {
      {"an empty list", {}, true, ""},
      {"files already gone", {entry("VPX", "tables", "never.vpx"), entry("PINMAME", "roms", "never.zip")}, true, ""},
      {"two files that cannot be deleted",
       {entry("VPX", "tables", "stuck.vpx"), entry("VPX", "tables", "t.vpx"), entry("PINMAME", "roms", "stuck.zip")},
       true,
       heading + stuck_table + " : Is a directory (os error 21)\n" + stuck_rom + " : Is a directory (os error 21)"},
      {"a name that climbs out",
       {entry("VPX", "tables", "../outside.txt"), entry("PINMAME", "roms", "r.zip")},
       true,
       heading + "Invalid filename (path traversal): ../outside.txt"},
      {"a name cut short by U+0000",
       {entry("PINMAME", "roms", std::string("r.zip\0/x", 8)), entry("VPX", "tables", "t.vpx")},
       true,
       heading + platform::invalid_name_text()},
      {"unknown words and no Zentolo folder",
       {entry("VPX", "Tables", "t.vpx"), entry("ZENTOLO", "root", "z.zip"), entry("PINMAME", "roms", "r.zip"),
        entry("VPX", "tables", "t.vpx")},
       false,
       heading + "Unknown VPX subset: Tables\nDossier Zentolo inconnu : cette table nécessite le framework Tavrix."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set up again for each case, since an earlier one may have deleted t.vpx or r.zip. The two
    // stuck folders survive and creating them again does no harm.
    fs::create_directories(scene.tables() / "stuck.vpx" / "busy");
    fs::create_directories(scene.roms() / "stuck.zip" / "busy");
    testing::write_bytes(scene.tables() / "t.vpx", "t");
    testing::write_bytes(scene.roms() / "r.zip", "r");
    testing::write_bytes(scene.root() / "outside.txt", "keep me");
    // A made-up digest is enough here: the test only asks whether the entry is forgotten when the
    // file is deleted.
    file_hash::refresh_md5_cache_entry(scene.tables() / "t.vpx", "cafe");
    const auto result = uninstall_table_files(c.files, scene.dirs(c.with_base));
    // Success is mapped to an empty string, which is what the cases expect for it.
    EXPECT_EQ(result ? std::string() : result.error(), c.expected);
    EXPECT_EQ(testing::read_file(scene.root() / "outside.txt"), "keep me");
    for (const auto& file : c.files) {
      // Looks at the subset too, because one case lists the same name under the unknown subset
      // "Tables" and expects an error for that entry.
      if (file.filename == "t.vpx" && file.subset == "tables") {
        EXPECT_FALSE(fs::exists(scene.tables() / "t.vpx"));
        EXPECT_FALSE(file_hash::process_md5_cache().entry(scene.tables() / "t.vpx"));
      }
      if (file.filename == "r.zip") {
        EXPECT_FALSE(fs::exists(scene.roms() / "r.zip"));
      }
      // The name in the list is "r.zip", U+0000, "/x". Passed on as a C string it would end at the
      // U+0000 and delete r.zip, so that file must still have its content.
      if (file.filename.starts_with(std::string("r.zip\0", 6))) {
        EXPECT_EQ(testing::read_file(scene.roms() / "r.zip"), "r");
      }
    }
  }
}

// Three entries lead outside in different ways: through a linked subfolder, through a file that is
// a link itself, and through the linked "roms" folder in Zentolo. The last entry is an ordinary
// file and must still be deleted after the three refusals.
TEST(UninstallTable, DeletesNothingOutsideItsFolderThroughALink) {
  LinkedScene linked;
  const InstallScene& scene = linked.scene;
  testing::write_bytes(linked.outside() / "t.vpx", "outside table");
  testing::write_bytes(linked.outside() / "r.zip", "outside rom");
  testing::write_bytes(linked.outside() / "z.zip", "outside archive");
  fs::create_directory_symlink(linked.outside(), scene.tables() / "sub");
  fs::create_symlink(linked.outside() / "r.zip", scene.roms() / "r.zip");
  fs::create_directory_symlink(linked.outside(), scene.zentolo() / "roms");
  testing::write_bytes(scene.tables() / "mine.vpx", "mine");
  const auto entry = [](std::string software, std::string subset, std::string filename) {
    return command_args::InstalledFileEntry{std::move(software), std::move(subset), std::move(filename), "x"};
  };
  const auto result = uninstall_table_files({entry("VPX", "tables", "sub/t.vpx"), entry("PINMAME", "roms", "r.zip"),
                                             entry("ZENTOLO", "root", "z.zip"), entry("VPX", "tables", "mine.vpx")},
                                            scene.dirs());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Impossible de supprimer certains fichiers (VPX est-il encore ouvert ?) :\n"
            "Invalid filename (path traversal): sub/t.vpx\n"
            "Invalid filename (path traversal): r.zip\n"
            "Invalid filename (path traversal): z.zip");
  EXPECT_EQ(testing::read_file(linked.outside() / "t.vpx"), "outside table");
  EXPECT_EQ(testing::read_file(linked.outside() / "r.zip"), "outside rom");
  EXPECT_EQ(testing::read_file(linked.outside() / "z.zip"), "outside archive");
  // The link itself is left in place as well: the entry is refused as a whole, not just kept from
  // reaching its target.
  EXPECT_TRUE(fs::is_symlink(scene.roms() / "r.zip"));
  EXPECT_FALSE(fs::exists(scene.tables() / "mine.vpx"));
}

}  // namespace
}  // namespace tavrix::table_installer
