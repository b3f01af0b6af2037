/*
 * Runs the framework installation and the helpers around it against real files in temporary
 * folders, with recording scripts standing in for the programs that get launched. Tables of cases
 * first pin the pure text helpers: quoting, error text and number parsing. The archive tests then
 * share a fixture whose package path and staging path feed one install call, after which they
 * check the returned Status, the script's record and what is left on disk. The last tests cover
 * the version file, DLL versions and opening the framework folder, without that fixture.
 */
#include "packages/install_tavrix.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.hpp"
#include "fixtures/package_builder.hpp"
#include "fixtures/pe_builder.hpp"
#include "fixtures/recording_program.hpp"
#include "platform/elevation.hpp"
#include "platform/thread.hpp"
#include "support/process.hpp"
#include "vpx/settings.hpp"

namespace tavrix::install_tavrix {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::read_file;
using tavrix::testing::RecordingProgram;
using tavrix::testing::TempDir;
using tavrix::testing::write_zip;
using tavrix::testing::ZipEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// The folder is quoted so that splitting the text by the Windows rules yields a single argument
// again. Backslashes count as escapes there when a quote follows them, so those are doubled, while
// the others stay as they are.
TEST(FrameworkInstallerParameters, TheFolderComesBackWholeThroughTheWindowsArgumentRules) {
  struct Case {
    std::string folder;
    std::string parameters;
  };
  const Case cases[] = {
      {R"(C:\Games\Tavrix)", R"(--frameworkPath="C:\Games\Tavrix")"},
      {R"(D:\)", R"(--frameworkPath="D:\\")"},
      {R"(D:\Pin\\)", R"(--frameworkPath="D:\Pin\\\\")"},
      {R"(C:\with "quotes" inside)", R"(--frameworkPath="C:\with \"quotes\" inside")"},
      {R"(C:\a\"b)", R"(--frameworkPath="C:\a\\\"b")"},
      {"", R"(--frameworkPath="")"},
      {"/home/player/Visual Pinball/", R"(--frameworkPath="/home/player/Visual Pinball/")"},
      {"  blanks kept  ", R"(--frameworkPath="  blanks kept  ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string parameters = framework_installer_parameters(c.folder);
    EXPECT_EQ(parameters, c.parameters);
    // The round trip guards against an expected text that is itself misquoted: one element must
    // come back, even for an empty folder or one with blanks at its ends.
    EXPECT_THAT(core::split_windows_command_line(parameters), ElementsAre("--frameworkPath=" + c.folder));
  }
}

// The first line of the error file is dropped and the rest is trimmed at both ends. If nothing
// remains, or there is no file, the message ends after the code.
TEST(FrameworkInstallerError, TheDetailIsWhatFollowsTheFirstLineFeed) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string> file;
    std::string text;
  };
  // For "E_DISK\r\n  two\nlines \r\n" the rest is "  two\nlines \r\n", trimmed to "two\nlines":
  // line feeds inside the detail stay. U+3000 is trimmed as a blank too. Codes print as unsigned
  // decimals, so 0xC0000005 gives 3221225477 and not a negative number.
  const Case cases[] = {
      {3, "E_DISK\nLe disque est plein\n", "Framework installer failed (code 3): Le disque est plein"},
      {3, "E_DISK\r\n  two\nlines \r\n", "Framework installer failed (code 3): two\nlines"},
      {3, "one line only", "Framework installer failed (code 3)"},
      {3, "header\n \t\r\n\u3000", "Framework installer failed (code 3)"},
      {3, std::nullopt, "Framework installer failed (code 3)"},
      {1, "\ndetail", "Framework installer failed (code 1): detail"},
      {0xC0000005u, std::nullopt, "Framework installer failed (code 3221225477)"},
      {0xFFFFFFFFu, "x\ny", "Framework installer failed (code 4294967295): y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The view points into the case's own string, which outlives the call. An absent file has to
    // stay nullopt, because dereferencing the empty optional would be undefined.
    EXPECT_EQ(framework_installer_error(c.code, c.file ? std::optional<std::string_view>(*c.file) : std::nullopt),
              c.text);
  }
}

// Blanks around the number are ignored, but the rest must be one optional sign and decimal digits
// to the end; otherwise there is no value.
TEST(ParseVersionNumber, AcceptsOneSignAndDigitsWithinSixtyFourBits) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {" 12\r\n", 12},
      {"+5", 5},
      {"-7", -7},
      {"007", 7},
      {"\u00a042\u3000", 42},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1.5", std::nullopt},
      {"a1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version_number(c.text), c.value);
  }
}

// A framework package whose installer is a recording script, unpacked into a staging folder.
class FrameworkInstall : public ::testing::Test {
 protected:
  // The package lies outside the staging folder, so emptying that folder for a new installation
  // leaves the package in place.
  fs::path package() const { return temp_ / "Temp" / "tavrix.tvpak"; }
  fs::path staging() const { return temp_ / "AppData" / "tavrix"; }

  // The installer's bytes: the recording script, recording into the test's folder.
  std::string installer_bytes(const RecordingProgram& program) const { return read_file(program.path()); }

  // The parent folder is created first; doing so again for a later case in the same test is
  // harmless.
  void write_package(const std::vector<ZipEntry>& entries) const {
    fs::create_directories(package().parent_path());
    write_zip(package(), entries);
  }

  // Runs the installation with standard output captured.
  Status install(std::string_view framework_path, std::string* out = nullptr) const {
    ::testing::internal::CaptureStdout();
    // The result is kept in a variable because the capture has to be ended before returning:
    // GoogleTest allows one capture of standard output at a time, and the next call would abort.
    auto result = install_framework_archive(package(), staging(), framework_path);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return result;
  }

  // GoogleTest builds a new fixture object per test, so tests do not share folders. The cases
  // looped over inside one test do, and each install there meets what the previous one left.
  TempDir temp_;
};

// The exit code alone separates success from failure; the error file adds detail to a failure.
TEST_F(FrameworkInstall, TheInstallerRunsInTheStagingFolderAndItsExitCodeDecides) {
  struct Case {
    std::string name;
    int exit_code;
    std::optional<std::string> error_file;
    std::string framework;
    std::string error;  // empty: success
  };
  // With exit code 0 an error file is ignored. With any other code listed here its detail is
  // appended, unless the file is absent, has one line or is not valid UTF-8, when the bare code
  // remains.
  const Case cases[] = {
      {"success", 0, std::nullopt, R"(C:\Games\Tavrix)", ""},
      {"success ignores an error file", 0, "E\nstale message\n", R"(D:\)", ""},
      {"two-line error file", 3, "E_COPY\nImpossible de copier VPinMAME.dll\n", "/srv/pin ball/",
       "Framework installer failed (code 3): Impossible de copier VPinMAME.dll"},
      {"one-line error file", 3, "E_COPY", R"(C:\with "quotes")", "Framework installer failed (code 3)"},
      {"no error file", 3, std::nullopt, R"(D:\)", "Framework installer failed (code 3)"},
      {"error file not UTF-8", 7, "E\n\xff\xfe", "x", "Framework installer failed (code 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the case's index, giving each case its own program folder, so a
    // record left by an earlier case cannot be taken for this one's.
    RecordingProgram installer(temp_ / ("programs-" + std::to_string(&c - cases)) / "installer.sh", c.exit_code);
    // The script is packed under the installer's name and started from the staging folder, not
    // from where it was first written. A trailing slash marks a folder entry.
    std::vector<ZipEntry> entries = {{std::string(kInstallerName), installer_bytes(installer)},
                                     {"VPinMAME/VPinMAME64.dll", "dll bytes", false},
                                     {"docs/", ""}};
    if (c.error_file) entries.push_back({std::string(kInstallErrorFileName), *c.error_file});
    write_package(entries);

    std::string out;
    const Status result = install(c.framework, &out);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
    // The record is written by another process, so it is read after that process is known to have
    // finished.
    ASSERT_TRUE(installer.wait_finished());
    const RecordingProgram::Record record = installer.record();
    // The expected path is resolved first, so that a temporary folder reached through a symbolic
    // link still compares equal.
    EXPECT_EQ(record.working_dir, fs::canonical(staging()).string());
    EXPECT_THAT(record.args, ElementsAre("--frameworkPath=" + c.framework));
    // The whole output is compared, so a second line, for instance one about a failing installer,
    // would break this check.
    EXPECT_EQ(out, "Extracting archive to " + staging().string() + "\n");
    // The package is gone, its contents stay in the staging folder.
    EXPECT_FALSE(fs::exists(package()));
    // This holds for failing exit codes as well: unpacking is not undone when the installer itself
    // reports an error.
    EXPECT_EQ(read_file(staging() / "VPinMAME" / "VPinMAME64.dll"), "dll bytes");
    EXPECT_TRUE(fs::is_directory(staging() / "docs"));
  }
}

// The package is deleted once it is unpacked, before the installer is looked for, so this failure
// does not keep it for another try.
TEST_F(FrameworkInstall, APackageWithoutInstallerFailsAfterItsDeletion) {
  fs::create_directories(staging() / "old");
  tavrix::testing::write_bytes(staging() / "old" / "left-by-last-installer.log", std::string("x"));
  // An installer inside a subfolder does not count; it must be at the root of the package.
  write_package({{"nested/" + std::string(kInstallerName), "#!/bin/sh\n"}, {"readme.txt", "hello"}});
  EXPECT_EQ(install("C:\\fw").error(), kInstallerNotFoundText);
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_EQ(read_file(staging() / "readme.txt"), "hello");
  EXPECT_TRUE(fs::exists(staging() / "nested" / kInstallerName));
  // A new installation starts from an empty staging folder.
  EXPECT_FALSE(fs::exists(staging() / "old"));
}

TEST_F(FrameworkInstall, PackageAndLaunchFailuresKeepTheirOwnTexts) {
  // Nothing at the package path: the system's text, after the staging folder was made anew.
  EXPECT_EQ(install("x").error(), platform::os_error_text(ENOENT));
  EXPECT_TRUE(fs::is_directory(staging()));

  tavrix::testing::write_bytes(package(), std::string("this is not a zip archive at all"));
  EXPECT_EQ(install("x").error(), "Not a zip archive");
  // A package that could not be opened is kept, unlike one that was unpacked.
  EXPECT_TRUE(fs::exists(package()));

  // A folder in the installer's place exists but cannot be started.
  write_package({{std::string(kInstallerName) + "/", ""}});
  // The trailing slash made a folder under the installer's name. It passes the check for
  // existence, so the error comes from the launch. Just the prefix is compared, leaving the text
  // after it open.
  EXPECT_THAT(install("x").error(), StartsWith(std::string(platform::kElevatedLaunchFailedPrefix)));
}

// Names are checked in a pass of their own over the whole archive, so one bad name means that no
// entry is written.
TEST_F(FrameworkInstall, EntriesThatWouldLandOutsideTheStagingFolderAreRefusedBeforeAnyIsWritten) {
  struct Case {
    std::string entry;
    std::string error;
  };
  const std::string traversal = "Invalid archive entry: Invalid filename (path traversal): ";
  const std::string absolute = "Invalid archive entry: Invalid filename (absolute path): ";
  // Backslashes count as separators and are shown as slashes: a\..\..\x is reported as a/../../x,
  // which enters one folder and leaves two. A drive with a slash, or a double slash, is an
  // absolute path, while /etc/x and C:x fall under traversal. In x:stream the single letter reads
  // as a drive, whereas file.txt:stream is a stream. Length is judged per path component, so a
  // long folder name fails too.
  const Case cases[] = {
      {"../x", traversal + "../x"},
      {"a/../../x", traversal + "a/../../x"},
      {"..\\x", traversal + "../x"},
      {"a\\..\\..\\x", traversal + "a/../../x"},
      {"ok/..", traversal + "ok/.."},
      {"/etc/x", traversal + "/etc/x"},
      {"\\x", traversal + "/x"},
      {"C:x", traversal + "C:x"},
      {"C:\\x", absolute + "C:/x"},
      {"C:/x", absolute + "C:/x"},
      {"\\\\srv\\share\\x", absolute + "//srv/share/x"},
      {"//srv/share/x", absolute + "//srv/share/x"},
      {"\\\\?\\C:\\x", absolute + "//?/C:/x"},
      {"\\\\.\\PhysicalDrive0", absolute + "//./PhysicalDrive0"},
      {"x:stream", traversal + "x:stream"},
      {"file.txt:stream", "Invalid archive entry: Invalid filename (stream): file.txt:stream"},
      {"   ", "Invalid archive entry: Invalid filename (empty)"},
      {".", "Invalid archive entry: Invalid filename (empty): ."},
      {std::string(256, 'n'), "Invalid archive entry: Invalid filename (too long): " + std::string(256, 'n')},
      {"sub/" + std::string(300, 'n') + "/x",
       "Invalid archive entry: Invalid filename (too long): sub/" + std::string(300, 'n') + "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The sound entry comes first on purpose: if names were checked while writing, first.txt would
    // already be in the staging folder when the second name is refused.
    write_package({{"first.txt", "written only when every name is sound"}, {c.entry, "payload"}});
    EXPECT_EQ(install("x").error(), c.error);
    EXPECT_TRUE(fs::is_empty(staging()));
    // The package stays for another try.
    EXPECT_TRUE(fs::exists(package()));
  }
  // From AppData/tavrix, ../x would land in AppData/x; the next check looks one level higher.
  EXPECT_FALSE(fs::exists(temp_ / "AppData" / "x"));
  EXPECT_FALSE(fs::exists(temp_ / "x"));
}

// The recorded size acts as a hard limit on what is written for an entry, whether its data is
// compressed or stored.
TEST_F(FrameworkInstall, AnEntryThatInflatesPastItsRecordedSizeIsCutOffAndNothingStays) {
  struct Case {
    std::string label;
    std::string entry;  // the entry whose recorded size is made 19 bytes
    std::vector<ZipEntry> entries;
  };
  const Case cases[] = {
      {"deflated", "big.bin", {{"first.txt", "written before"}, {"big.bin", std::string(400'000, 'b')}}},
      {"stored", "sub/big.bin", {{"first.txt", "written before"}, {"sub/big.bin", std::string(50'000, 's'), false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = tavrix::testing::zip_bytes(c.entries);
    // The archive is built in full and then one size is altered, so the entry claims 19 bytes
    // while its data still yields 400,000 or 50,000.
    tavrix::testing::set_recorded_size(bytes, c.entry, 19);
    fs::create_directories(package().parent_path());
    tavrix::testing::write_bytes(package(), bytes);
    EXPECT_EQ(install("x").error(), "Entry larger than its recorded size (19 bytes)");
    // first.txt precedes the oversized entry in the archive, so an empty folder shows that files
    // already unpacked are removed again.
    EXPECT_TRUE(fs::is_empty(staging()));
    EXPECT_TRUE(fs::exists(package()));
  }
}

// Entries with Unix attributes, which the test package writer does not set.
void write_zip_with_modes(const fs::path& file, const std::vector<std::pair<ZipEntry, std::uint32_t>>& entries) {
  // The ASSERT macros below return from this function alone, which is why it returns void; a
  // caller carries on after a failure here.
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [entry, mode] : entries) {
    // With a last argument of 0 libzip neither copies nor frees the bytes, so the entries must
    // stay alive until zip_close has read them.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // Zip keeps the Unix mode in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
    // 0xA1FF and is stored as 0xA1FF0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// A zip archive stores a symbolic link as an entry whose content is the target path. Written as a
// plain file, "link" cannot serve as the parent folder of "link/f", so the installation fails.
TEST_F(FrameworkInstall, ALinkEntryIsWrittenAsAPlainFileAndNothingGoesThroughIt) {
  const fs::path outside = temp_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(package().parent_path());
  write_zip_with_modes(package(),
                       {{{"link", outside.string()}, S_IFLNK | 0777}, {{"link/f", "through"}, S_IFREG | 0644}});
  EXPECT_FALSE(install("x").has_value());
  EXPECT_FALSE(fs::is_symlink(staging() / "link"));
  // Had the link been created and followed, f would have been written here.
  EXPECT_TRUE(fs::is_empty(outside));
}

// An application handle that drops events and knows one folder. It holds a Result rather than a
// path so that a test can make the folder look-up fail, and asking for any other folder is an
// error.
class FakeApp final : public AppHandle {
 public:
  explicit FakeApp(Result<fs::path> app_data) : app_data_(std::move(app_data)) {}
  Status emit(std::string_view, const Json&) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  Result<fs::path> folder(AppFolder which) const override {
    if (which == AppFolder::AppData) return app_data_;
    return fail("only the app data folder is known here");
  }

 private:
  Result<fs::path> app_data_;
};

TEST_F(FrameworkInstall, TheCommandStagesInTheAppDataFolder) {
  RecordingProgram installer(temp_ / "programs" / "installer.sh", 0);
  write_package({{std::string(kInstallerName), installer_bytes(installer)}});
  // The command adds "tavrix" to this folder itself, which gives the same path as staging().
  const auto app = std::make_shared<FakeApp>(temp_ / "AppData");
  ::testing::internal::CaptureStdout();
  const auto answer = install_tavrix(app, package().string(), R"(E:\Tavrix\)");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  ASSERT_TRUE(installer.wait_finished());
  EXPECT_EQ(installer.record().working_dir, fs::canonical(staging()).string());
  EXPECT_THAT(installer.record().args, ElementsAre(R"(--frameworkPath=E:\Tavrix\)"));

  const auto lost = std::make_shared<FakeApp>(fail("no roaming folder"));
  // The first run has already deleted the package, yet the folder's error is the one returned: the
  // look-up comes before the package is opened, and its text passes through unchanged.
  EXPECT_EQ(install_tavrix(lost, package().string(), "x").error(), "no roaming folder");
}

// Writing stores the text without checking that it is a number. Reading applies the number rules
// and answers null, not an error, for whatever does not parse.
TEST(TavrixVersion, IsWrittenByteForByteAndReadAsANumberOrNull) {
  TempDir temp;
  tavrix::testing::write_bytes(temp / "version.txt", std::string("12\n"));
  EXPECT_EQ(write_tavrix_version(temp.path().string(), "0").value(), Json(true));
  // The old content was longer, so a write that did not replace the whole file would leave bytes
  // behind here.
  EXPECT_EQ(read_file(temp / "version.txt"), "0");
  EXPECT_EQ(read_tavrix_version(temp.path().string()).value(), Json(0));

  struct Case {
    std::string bytes;
    Json value;
  };
  // The last literal is split because a hex escape takes as many hex digits as follow: "\xff12"
  // would be one oversized escape instead of a byte and two digits.
  const Case cases[] = {
      {" 12\r\n", 12},
      {"+12", 12},
      {"-3", -3},
      {"", nullptr},
      {"1.5", nullptr},
      {"v12", nullptr},
      {"\xff"
       "12",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(write_tavrix_version(temp.path().string(), c.bytes).has_value());
    EXPECT_EQ(read_file(temp / "version.txt"), c.bytes);
    EXPECT_EQ(read_tavrix_version(temp.path().string()).value(), c.value);
  }
  EXPECT_EQ(read_tavrix_version((temp / "missing").string()).value(), Json(nullptr));
  // A missing folder is null to the reader but an error to the writer, which does not create it.
  EXPECT_EQ(write_tavrix_version((temp / "missing").string(), "1").error(), platform::os_error_text(ENOENT));

  // A folder in version.txt's place is neither removed nor read.
  fs::remove(temp / "version.txt");
  // The inner folder keeps version.txt from being empty, which the ENOTEMPTY text expected below
  // depends on.
  fs::create_directories(temp / "version.txt" / "inside");
  EXPECT_EQ(write_tavrix_version(temp.path().string(), "1").error(), platform::os_error_text(ENOTEMPTY));
  EXPECT_EQ(read_tavrix_version(temp.path().string()).value(), Json(nullptr));
}

// A name that yields no version takes null in its own slot and leaves the other answers intact, so
// positions in the answer match positions in the request.
TEST(FrameworkDllVersions, OneTextOrNullPerNameInOrder) {
  TempDir temp;
  namespace pe = tavrix::testing::pe;
  fs::create_directories(temp / "VPinMAME");
  fs::create_directories(temp / "Zentolo");
  pe::ImageSpec vpinmame;
  vpinmame.languages = {{0x0409, pe::with_product_version(u"3.6.0.1234")}};
  pe::write_image(temp / "VPinMAME" / "VPinMAME.dll", vpinmame);
  pe::ImageSpec zentolo;
  zentolo.languages = {{0x0409, pe::with_product_version(u"1.2.0")}};
  pe::write_image(temp / "Zentolo" / "Zentolo64.dll", zentolo);
  pe::ImageSpec no_version;
  no_version.resource_type = 3;
  pe::write_image(temp / "Zentolo" / "Zentolo.dll", no_version);
  // A folder bearing a DLL's name exists but has no version to read, so its slot is null.
  fs::create_directories(temp / "VPinMAME" / "VPinMAME64.dll");
  const fs::path elsewhere = temp / "elsewhere.dll";
  pe::write_image(elsewhere, zentolo);
  tavrix::testing::write_bytes(temp / "not-a-pe.txt", std::string("text"));

  EXPECT_EQ(get_framework_dll_versions(temp.path().string(), {}).value(), Json::array());
  const auto answer = get_framework_dll_versions(
      temp.path().string(), {"VPinMAME/VPinMAME.dll", "VPinMAME/VPinMAME64.dll", "Zentolo\\Zentolo.dll",
                             "Zentolo\\Zentolo64.dll", "missing.dll", elsewhere.string(), "not-a-pe.txt"});
  ASSERT_TRUE(answer.has_value());
  // Slots two and three are the folder and the image without a version; the sixth is the absolute
  // path, which is answered like a relative one. Backslashes work as separators, as slot four
  // shows.
  EXPECT_EQ(*answer, Json::parse(R"(["3.6.0.1234", null, null, "1.2.0", null, "1.2.0", null])"));
}

TEST(OpenFrameworkDirectory, ShowsTheFolderOfTheConfiguredExecutable) {
  TempDir temp;
  const fs::path bin = temp / "bin";
  RecordingProgram opener(bin / "xdg-open");
  tavrix::testing::EnvOverride path({{"PATH", bin.string() + ":/usr/bin:/bin"}});
  const fs::path framework = temp / "Visual Pinball";
  tavrix::testing::write_bytes(framework / "VPinballX64.exe", std::string("MZ"));
  tavrix::testing::write_bytes(temp / "elsewhere" / "VPinballX64.exe", std::string("MZ"));
  // One folder may be opened; "elsewhere" holds an executable of the same name but is not listed.
  const settings::OpenableFolders openable{.folders = {framework}};

  struct Case {
    std::string name;
    std::string input;
    std::string error;
  };
  // Blank input counts as not configured. A missing file is reported as such even though its
  // folder is not listed either, so existence is tested before the folder is. An existing file in
  // an unlisted folder gets an error naming the folder, and a folder given as input is not
  // accepted as a file.
  const Case cases[] = {
      {"not configured", " \t", "Le chemin de l'exécutable n'est pas configuré."},
      {"outside the program's folders", (temp / "elsewhere" / "VPinballX64.exe").string(),
       "Répertoire introuvable : " + (temp / "elsewhere").string()},
      {"missing", (temp / "none" / "VPinballX64.exe").string() + " ",
       "Fichier introuvable : " + (temp / "none" / "VPinballX64.exe").string()},
      {"a folder", framework.string(), "Fichier introuvable : " + framework.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings::open_framework_directory(c.input, openable).error(), c.error);
  }

  const auto opened =
      settings::open_framework_directory("  " + (framework / "VPinballX64.exe").string() + "\n", openable);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, nullptr);
  ASSERT_TRUE(opener.wait_finished());
  // The opener receives the folder that holds the executable, not the executable, and the blanks
  // around the input are gone.
  EXPECT_THAT(opener.record().args, ElementsAre(framework.string()));

  // This PATH names a folder that was never created, so no opener is found and the launch error is
  // appended to the message.
  tavrix::testing::EnvOverride no_path({{"PATH", (temp / "empty").string()}});
  EXPECT_EQ(settings::open_framework_directory((framework / "VPinballX64.exe").string(), openable).error(),
            "Impossible d'ouvrir l'explorateur : " + platform::os_error_text(ENOENT));
}

}  // namespace
}  // namespace tavrix::install_tavrix
