/*
 * Runs the reset on a made-up framework, registry and set of application folders, and checks what
 * is removed, what becomes a warning and what ends the reset early. The fixture keeps everything
 * in one temporary folder and points the environment there, with a recording program planted as
 * cmd.exe where the elevated step needs one. Some tests go through reset_setup, which asks the
 * application for its folders and answers in JSON, and others call the functions beneath it. The
 * order matters: DLLs are unregistered, the framework is moved aside and deleted, then come the
 * registry key, VPinballX.ini and the application folders.
 */
#include "vpx/reset_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.hpp"
#include "fixtures/recording_program.hpp"
#include "platform/elevation.hpp"
#include "platform/registry.hpp"
#include "platform/thread.hpp"
#include "support/immutable_flag.hpp"
#include "support/process.hpp"

namespace tavrix::reset_setup {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::ImmutableFlag;
namespace registry = platform::registry;
using tavrix::testing::EnvOverride;
using tavrix::testing::RecordingProgram;
using tavrix::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::ordered_json;

// The fixture writes into folders that do not exist yet, so the write has to create the parents
// too.
void put(const fs::path& path, const std::string& bytes) {
  tavrix::testing::write_bytes(path, bytes);
}

// The log lines without their date and time.
std::vector<std::string> records(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Takes only lines that end in a newline; an unfinished last line is left out.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    // For "[date][time][INFO][target] text" the inner search finds the "][" after the date, and
    // the outer one, starting 2 characters on, finds the one after the time. The text kept begins
    // at "[INFO]". In a line without "][" the inner npos plus 2 wraps round to 1, the outer search
    // finds nothing either, and the line is kept whole.
    const std::size_t after_time = line.find("][", line.find("][") + 2);
    lines.push_back(after_time == std::string::npos ? line : line.substr(after_time + 1));
  }
  return lines;
}

// Takes a Result for each folder, so a test can make just one of the two lookups fail. Emitted
// events are accepted and dropped.
class FakeApp final : public AppHandle {
 public:
  FakeApp(Result<fs::path> local, Result<fs::path> data) : local_(std::move(local)), data_(std::move(data)) {}
  Status emit(std::string_view, const Json&) override { return {}; }
  Status emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  Result<fs::path> folder(AppFolder which) const override {
    if (which == AppFolder::AppLocal) return local_;
    if (which == AppFolder::AppData) return data_;
    // Asking for another folder is an error, so a reset that began to depend on one would show up
    // in these tests.
    return fail("not known here");
  }

 private:
  Result<fs::path> local_;
  Result<fs::path> data_;
};

// A framework installed by the application, its registry key, VPinballX.ini and the
// application folders, all inside one temporary folder.
class ResetSetup : public ::testing::Test {
 protected:
  // SystemRoot leads into the temporary folder too, so the cmd.exe that the reset starts is the
  // planted one and the machine's own registrations stay untouched.
  ResetSetup()
      : env_({{"XDG_CONFIG_HOME", (temp_ / "config").string()},
              {"APPDATA", (temp_ / "roaming").string()},
              {"SystemRoot", (temp_ / "Windows").string()}}) {}

  void SetUp() override {
    // version.txt and VPinballX64.exe are the two files by which the reset recognises a framework
    // folder. Tests that run it twice have to put both back.
    put(fw() / "version.txt", "12");
    put(fw() / "VPinballX64.exe", "MZ");
    put(fw() / "VPinMAME" / "VPinMAME.dll", "MZ");
    put(fw() / "Zentolo" / "Zentolo64.dll", "MZ");
    put(fw() / "Tables" / "afm.vpx", "table");
    put(outside() / "keep.txt", "not the framework's");
    // A link that leads out of the framework: deleting the folder must remove the link and leave
    // its target's contents alone.
    fs::create_symlink(outside(), fw() / "link-out");
    // The value sits in a subkey, so the settings only disappear if the key is deleted with
    // everything below it.
    ASSERT_TRUE(registry::set_dword(std::string(kVpinmameRegistryKey) + "\\afm_113b", "showpindmd", 1).has_value());
    put(ini(), "[Player]\n");
    put(local() / "media" / "a.png", "png");
    put(local() / "nvram" / "afm.nv", "nv");
    put(data() / "tavrix" / "tavrix-framework-installer.exe", "MZ");
    put(data() / "tmp" / "download.part", "x");
    // This file and the log below are not on the reset's list and have to survive it.
    put(data() / "app.json", "{}");
    put(local() / "logs" / "tavrix.log", "log");
  }

  fs::path fw() const { return temp_ / "games" / "Tavrix"; }
  std::string exe() const { return (fw() / "VPinballX64.exe").string(); }
  fs::path outside() const { return temp_ / "outside"; }
  fs::path ini() const { return temp_ / "roaming" / "VPinballX" / "VPinballX.ini"; }
  fs::path local() const { return temp_ / "local"; }
  fs::path data() const { return temp_ / "data"; }
  fs::path system32() const { return temp_ / "Windows" / "System32"; }
  std::vector<fs::path> folders() const { return application_folders(local(), data()); }
  std::shared_ptr<FakeApp> app() const { return std::make_shared<FakeApp>(local(), data()); }

  // For a.dll and b.dll the result is /d /s /c ""regsvr32.exe" /s /u "a.dll" & "regsvr32.exe" /s
  // /u "b.dll"", with full paths. With /s, cmd.exe strips the first and the last quote and runs
  // the rest, so the outer pair protects the quotes around each path.
  std::string expected_parameters(const std::vector<std::string>& dlls) const {
    std::string joined;
    for (const auto& dll : dlls) {
      if (!joined.empty()) joined += " & ";
      joined += "\"" + (system32() / "regsvr32.exe").string() + "\" /s /u \"" + (fw() / dll).string() + "\"";
    }
    return "/d /s /c \"" + joined + "\"";
  }

  // A store that cannot be read counts as absent here, so a true answer is the stronger proof.
  bool registry_key_there() const { return registry::key_exists(kVpinmameRegistryKey).value_or(false); }

  // Leftovers of a move aside beside the framework folder.
  std::vector<std::string> beside_framework() const {
    // With the framework gone, a name found here would be the moved folder that was not deleted.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fw().parent_path())) names.push_back(entry.path().filename());
    return names;
  }

  // Has to stay above env_: members are built in the order of their declaration, and the
  // constructor uses this path for the variables.
  TempDir temp_;
  EnvOverride env_;
};

TEST_F(ResetSetup, TheFullResetRemovesEverythingInOrderAndLogsEachEntry) {
  RecordingProgram cmd(system32() / "cmd.exe", 0);
  ::testing::internal::CaptureStdout();
  const auto answer = reset_setup(app(), exe());
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value()) << answer.error();

  // In the order of removal. The same list gives the expected log lines further down, one for each
  // entry.
  const std::vector<std::string> removed = {std::string(kComRegistrationLabel),
                                            fw().string(),
                                            "HKCU\\Software\\Freeware\\Visual PinMame",
                                            ini().string(),
                                            (local() / "media").string(),
                                            (local() / "nvram").string(),
                                            (data() / "tavrix").string(),
                                            (data() / "tmp").string()};
  // Compares the dumped text, so the order of the keys counts as well as their contents.
  EXPECT_EQ(answer->dump(), Json({{"removed", removed}, {"warnings", Json::array()}}).dump());

  // One elevated cmd.exe in the system folder, unregistering both DLLs found, in table order.
  ASSERT_TRUE(cmd.wait_finished());
  const std::string parameters = expected_parameters({"VPinMAME/VPinMAME.dll", "Zentolo/Zentolo64.dll"});
  EXPECT_EQ(unregister_parameters(system32(), {fw() / "VPinMAME" / "VPinMAME.dll", fw() / "Zentolo" / "Zentolo64.dll"}),
            parameters);
  // The child reports its folder with links resolved, which matters where the temporary folder is
  // itself reached through a link.
  EXPECT_EQ(cmd.record().working_dir, fs::canonical(system32()).string());
  EXPECT_EQ(cmd.record().args, core::split_windows_command_line(parameters));
  // Each quoted path ends where the next quote opens, so the commands arrive as one argument.
  const std::string regsvr32 = (system32() / "regsvr32.exe").string();
  EXPECT_THAT(cmd.record().args,
              ElementsAre("/d", "/s", "/c",
                          regsvr32 + " /s /u " + (fw() / "VPinMAME" / "VPinMAME.dll").string() + " & " + regsvr32 +
                              " /s /u " + (fw() / "Zentolo" / "Zentolo64.dll").string()));

  EXPECT_FALSE(fs::exists(fw()));
  EXPECT_THAT(beside_framework(), IsEmpty());
  EXPECT_EQ(tavrix::testing::read_file(outside() / "keep.txt"), "not the framework's");
  EXPECT_FALSE(registry_key_there());
  EXPECT_FALSE(fs::exists(ini()));
  // What the reset does not name stays.
  EXPECT_TRUE(fs::exists(data() / "app.json"));
  EXPECT_TRUE(fs::exists(local() / "logs" / "tavrix.log"));

  std::vector<std::string> expected_log;
  for (const auto& entry : removed) {
    expected_log.push_back("[INFO][tavrix_desktop_lib::reset_setup] [reset_setup] removed " + entry);
  }
  EXPECT_EQ(records(log), expected_log);

  // Again on the clean set-up: only the framework's absence is reported, and nothing is started.
  fs::remove(cmd.path());
  ::testing::internal::CaptureStdout();
  const auto again = reset_setup(app(), exe());
  const std::string second_log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again.has_value()) << again.error();
  const std::string gone = "Framework directory of " + exe() + " is already gone";
  // The registry key, VPinballX.ini and the application folders are absent as well by now, but an
  // absent one of these adds neither an entry nor a warning.
  EXPECT_EQ(again->dump(), Json({{"removed", Json::array()}, {"warnings", {gone}}}).dump());
  EXPECT_THAT(records(second_log), ElementsAre("[WARN][tavrix_desktop_lib::reset_setup] [reset_setup] " + gone));
}

TEST_F(ResetSetup, WithoutAFrameworkPathOnlyTheApplicationFoldersGo) {
  // A missing, an empty and a blank path all mean that no framework is known, which is not an
  // error.
  for (const std::optional<std::string>& given :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t ")}) {
    SCOPED_TRACE(given.value_or("null"));
    // The round before removed these, so they are put back for each form of the path.
    put(local() / "media" / "a.png", "png");
    put(local() / "nvram" / "afm.nv", "nv");
    put(data() / "tmp" / "download.part", "x");
    // Taken away beforehand, so it must not appear in the list of removed folders.
    fs::remove_all(data() / "tavrix");
    const auto result = reset_framework_setup(given, folders());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_THAT(result->removed,
                ElementsAre((local() / "media").string(), (local() / "nvram").string(), (data() / "tmp").string()));
    EXPECT_THAT(result->warnings, IsEmpty());
    // Without a path the framework stays, and so do its registry key and VPinballX.ini, although
    // both could be found without it.
    EXPECT_TRUE(fs::exists(fw() / "version.txt"));
    EXPECT_TRUE(registry_key_there());
    EXPECT_TRUE(fs::exists(ini()));
  }
}

TEST_F(ResetSetup, EndsBeforeRemovingAnythingWhenThePathOrTheFolderIsWrong) {
  struct Case {
    std::string name;
    std::string given;
    std::vector<std::string> remove_from_framework;
    std::string error;
  };
  const std::string not_framework = ": does not look like a Tavrix framework directory (missing ";
  // The first four paths leave no folder that could be a framework, and the drive root is refused
  // although a backslash is no separator on Linux. With both marker files gone the message names
  // version.txt, so that one is looked for first.
  const Case cases[] = {
      {"executable in a root", "/VPinballX64.exe", {}, "Invalid VPX path: /VPinballX64.exe"},
      {"executable in a drive root", "C:\\VPinballX64.exe", {}, "Invalid VPX path: C:\\VPinballX64.exe"},
      {"bare file name", "VPinballX64.exe", {}, "Invalid VPX path: VPinballX64.exe"},
      {"a root alone", "/", {}, "Invalid VPX path: /"},
      {"no markers",
       exe(),
       {"version.txt", "VPinballX64.exe"},
       fw().string() + not_framework + "version.txt); it was left untouched."},
      {"no executable",
       exe(),
       {"VPinballX64.exe"},
       fw().string() + not_framework + "VPinballX64.exe); it was left untouched."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : c.remove_from_framework) fs::remove(fw() / name);
    const auto result = reset_framework_setup(c.given, folders());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(fs::exists(fw() / "Tables" / "afm.vpx"));
    EXPECT_TRUE(registry_key_there());
    EXPECT_TRUE(fs::exists(ini()));
    EXPECT_TRUE(fs::exists(local() / "media" / "a.png"));
    EXPECT_TRUE(fs::exists(data() / "tmp"));
    // Puts both markers back, since the next case removes its own choice from a complete
    // framework.
    put(fw() / "version.txt", "12");
    put(fw() / "VPinballX64.exe", "MZ");
  }
  // A folder named version.txt is no version file.
  fs::remove(fw() / "version.txt");
  fs::create_directories(fw() / "version.txt");
  EXPECT_EQ(reset_framework_setup(exe(), folders()).error(),
            fw().string() + not_framework + "version.txt); it was left untouched.");
}

TEST_F(ResetSetup, AFrameworkWithoutDllsIsDeletedWithoutAnyElevatedStart) {
  fs::remove_all(fw() / "VPinMAME");
  fs::remove_all(fw() / "Zentolo");
  // No cmd.exe is planted: starting it would end the reset with an error.
  const auto result = reset_framework_setup(exe(), {});
  ASSERT_TRUE(result.has_value()) << result.error();
  // The COM registration label is not in the list, because nothing was unregistered.
  EXPECT_THAT(result->removed, ElementsAre(fw().string(), std::string(kRegistryLabel), ini().string()));
  EXPECT_THAT(result->warnings, IsEmpty());
  EXPECT_FALSE(fs::exists(fw()));
}

TEST_F(ResetSetup, TheUnregisteringExitCodeOnlyReachesTheLog) {
  // Swaps one Zentolo DLL for the other and adds the second VPinMAME one, so this test and the
  // full reset together meet both names of each library.
  fs::remove(fw() / "Zentolo" / "Zentolo64.dll");
  put(fw() / "Zentolo" / "Zentolo.dll", "MZ");
  put(fw() / "VPinMAME" / "VPinMAME64.dll", "MZ");
  RecordingProgram cmd(system32() / "cmd.exe", 5);
  ::testing::internal::CaptureStdout();
  const auto answer = reset_setup(app(), exe());
  const std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The entry is listed as removed even though the command ended with 5. The code is in neither
  // list of the answer, only in the log line checked below.
  EXPECT_EQ((*answer)["removed"][0], kComRegistrationLabel);
  EXPECT_EQ((*answer)["warnings"], Json::array());
  EXPECT_THAT(log, HasSubstr("[WARN][tavrix_desktop_lib::reset_setup] [reset_setup] regsvr32 /u exited with 5\n"));
  ASSERT_TRUE(cmd.wait_finished());
  // The order is that of the reset's own table, both VPinMAME files before Zentolo, whatever order
  // the files were written in.
  EXPECT_EQ(cmd.record().args, core::split_windows_command_line(expected_parameters(
                                   {"VPinMAME/VPinMAME.dll", "VPinMAME/VPinMAME64.dll", "Zentolo/Zentolo.dll"})));
}

TEST_F(ResetSetup, AFailedElevatedStartEndsTheResetWithItsText) {
  // The system folder exists but holds no cmd.exe.
  fs::create_directories(system32());
  const auto result = reset_framework_setup(exe(), folders());
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error(), StartsWith(std::string(platform::kElevatedLaunchFailedPrefix)));
  // The start fails before the framework is moved, so the files, the settings and the application
  // folders are all still in place.
  EXPECT_TRUE(fs::exists(fw() / "VPinMAME" / "VPinMAME.dll"));
  EXPECT_TRUE(registry_key_there());
  EXPECT_TRUE(fs::exists(data() / "tmp"));
}

TEST_F(ResetSetup, WithoutSystemRootTheWindowsFolderStandsIn) {
  EnvOverride unset({{"SystemRoot", std::nullopt}});
  // Built with the same path operator as the code under test, so the comparison holds with either
  // separator between the two parts.
  EXPECT_EQ(system_folder(), fs::path("C:\\Windows") / "System32");
  // With a single DLL there is no " & ", but the outer quotes stay, so the command opens and
  // closes with two quotes in a row.
  EXPECT_EQ(unregister_parameters(system_folder(), {"D:\\fw\\VPinMAME\\VPinMAME.dll"}),
            "/d /s /c \"\"" + (fs::path("C:\\Windows") / "System32" / "regsvr32.exe").string() +
                "\" /s /u \"D:\\fw\\VPinMAME\\VPinMAME.dll\"\"");
}

TEST_F(ResetSetup, AFrameworkFolderThatCannotBeMovedEndsTheResetAfterTheUnregistering) {
  RecordingProgram cmd(system32() / "cmd.exe", 0);
  // An immutable folder cannot be renamed, not even by root, which makes the move fail with EPERM
  // where plain permissions would not stop a privileged test run.
  ImmutableFlag held(fw());
  if (!held.ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  const auto result = reset_framework_setup(exe(), folders());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "Cannot remove " + fw().string() +
                " (close Visual Pinball X and any window using this folder): " + platform::os_error_text(EPERM));
  // The DLLs are already unregistered when the move fails, and this is not undone. The steps after
  // the move have not run, as the next checks show.
  EXPECT_TRUE(cmd.wait_finished());
  EXPECT_TRUE(registry_key_there());
  EXPECT_TRUE(fs::exists(data() / "tmp"));
}

TEST_F(ResetSetup, AMovedFolderThatCannotBeDeletedIsAWarningNamingItsNewPlace) {
  fs::remove_all(fw() / "VPinMAME");
  fs::remove_all(fw() / "Zentolo");
  struct Case {
    std::chrono::system_clock::time_point now;
    std::string suffix;
  };
  // The suffix holds the seconds since 1970: 1700000000 gives .reset-1700000000, and a clock 5
  // seconds before 1970 is raised to 0 instead of giving a negative number.
  const Case cases[] = {
      {std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)), ".reset-1700000000"},
      {std::chrono::system_clock::time_point(std::chrono::seconds(-5)), ".reset-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    // The round before moved the framework away, so it is built again under its old name.
    put(fw() / "version.txt", "12");
    put(fw() / "VPinballX64.exe", "MZ");
    put(fw() / "Tables" / "afm.vpx", "table");
    // The flag is on a subfolder: the framework itself can still be renamed, but afm.vpx cannot be
    // deleted from Tables.
    ImmutableFlag held(fw() / "Tables");
    if (!held.ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
    const fs::path moved = fw().string() + c.suffix;
    // The reset renames the folder above, so the helper has to be told where the flagged one will
    // be when the flag is to be cleared.
    held.moved_to(moved / "Tables");
    // The clock is passed in, which makes the name of the moved folder predictable.
    const auto result = reset_framework_setup(exe(), {}, ResetOptions{.now = [&] { return c.now; }});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_THAT(result->warnings, ElementsAre(fw().string() + " was moved to " + moved.string() +
                                              " but could not be fully deleted: " + platform::os_error_text(EPERM)));
    // The move alone does not count as removal: while files are left, the folder appears only in
    // the warning.
    EXPECT_THAT(result->removed, Not(::testing::Contains(fw().string())));
    EXPECT_TRUE(fs::exists(moved / "Tables" / "afm.vpx"));
    EXPECT_FALSE(fs::exists(fw()));
  }
}

TEST_F(ResetSetup, EachApplicationPathIsRemovedAsWhatItIs) {
  put(local() / "colordmd", "a file where a folder is expected");
  fs::create_symlink(outside(), data() / "tmp.link");
  fs::remove_all(local() / "media");
  struct Case {
    fs::path path;
    bool listed;
  };
  // A file where a folder is expected and a link to a folder are both removed and listed. The
  // absent media folder leaves no trace in either list.
  const Case cases[] = {
      {local() / "colordmd", true},
      {data() / "tmp.link", true},
      {local() / "media", false},
      {data() / "tavrix", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ResetSetupResult result;
    remove_path_reporting(c.path, result);
    EXPECT_EQ(result.removed, c.listed ? std::vector<std::string>{c.path.string()} : std::vector<std::string>{});
    EXPECT_THAT(result.warnings, IsEmpty());
    // symlink_status looks at the link itself; a plain exists() would follow tmp.link to its
    // target outside.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.path)));
  }
  EXPECT_TRUE(fs::exists(outside() / "keep.txt"));

  // Deleting a file changes the folder that holds it, so the flag on data() is enough to protect
  // app.json.
  ImmutableFlag held(data());
  if (!held.ok()) GTEST_SKIP() << "this file system or process cannot set the immutable flag";
  ResetSetupResult result;
  remove_path_reporting(data() / "app.json", result);
  EXPECT_THAT(result.removed, IsEmpty());
  EXPECT_THAT(result.warnings, ElementsAre("Could not remove " + (data() / "app.json").string() + ": " +
                                           platform::os_error_text(EPERM)));
}

TEST_F(ResetSetup, RegistryTroubleIsAWarningAndAnAbsentKeyIsSilent) {
  fs::remove_all(fw() / "VPinMAME");
  fs::remove_all(fw() / "Zentolo");
  ASSERT_TRUE(registry::delete_tree(kVpinmameRegistryKey).value());
  auto result = reset_framework_setup(exe(), {});
  ASSERT_TRUE(result.has_value()) << result.error();
  // The absent key gives neither an entry nor a warning, and the reset still goes on to
  // VPinballX.ini.
  EXPECT_THAT(result->removed, ElementsAre(fw().string(), ini().string()));
  EXPECT_THAT(result->warnings, IsEmpty());

  // A file where the registry's folder belongs makes the store unusable.
  put(fw() / "version.txt", "12");
  put(fw() / "VPinballX64.exe", "MZ");
  fs::remove_all(temp_ / "config");
  put(temp_ / "config" / "tavrix-winreg", "not a folder");
  result = reset_framework_setup(exe(), {});
  ASSERT_TRUE(result.has_value()) << result.error();
  // VPinballX.ini went in the first run and was not written again, so only the framework is
  // listed.
  EXPECT_THAT(result->removed, ElementsAre(fw().string()));
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0], "Failed to delete the VPinMAME registry settings: WIN32_ERROR(5)");
}

TEST_F(ResetSetup, AFolderThatCannotBeResolvedEndsTheCommandBeforeAnything) {
  const auto no_local = std::make_shared<FakeApp>(fail("no local folder"), data());
  EXPECT_EQ(reset_setup(no_local, exe()).error(), "no local folder");
  // Both folders are looked up before the framework path matters: even with no path given, the
  // second lookup ends the command.
  const auto no_data = std::make_shared<FakeApp>(local(), fail("no roaming folder"));
  EXPECT_EQ(reset_setup(no_data, std::nullopt).error(), "no roaming folder");
  EXPECT_TRUE(fs::exists(fw()));
  EXPECT_TRUE(fs::exists(local() / "media"));
  EXPECT_TRUE(registry_key_there());
}

TEST(ResetSetupResultJson, BothKeysAlwaysWithRemovedFirst) {
  // Empty lists are written as [] and not left out, so a reader of the answer need not check
  // whether a key is there.
  EXPECT_EQ(Json(ResetSetupResult{}).dump(), R"({"removed":[],"warnings":[]})");
  EXPECT_EQ(Json(ResetSetupResult{{"a"}, {"b", "c"}}).dump(), R"({"removed":["a"],"warnings":["b","c"]})");
}

}  // namespace
}  // namespace tavrix::reset_setup
