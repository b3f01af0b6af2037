/*
 * Checks the elevated launch at three levels: how one parameter string splits into arguments, how
 * a launch report turns into a result, and what real processes do when launched. The first two are
 * plain tables with no process involved. The RunElevated tests start programs inside a TempDir and
 * compare what the program recorded with what the caller passed. Failures are compared by their
 * full text, so a change of wording in the code under test shows up here.
 */
#include "platform/elevation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_line.hpp"
#include "fixtures/recording_program.hpp"
#include "support/process.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using tavrix::testing::RecordingProgram;
using tavrix::testing::TempDir;

// Backslashes matter just before a quote: a pair gives one backslash, and an odd one left over
// makes the quote literal. So three backslashes and a quote give one backslash and a literal
// quote, while a\b\c stays as it is.
TEST(WindowsCommandLine, SplitsAsWindowsDoes) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // A doubled quote inside a quoted part stands for one literal quote, and an empty quoted part
  // still counts as an argument. In the last row the quote after "/u " closes the quoted part, but
  // no space follows it, so the path joins the same argument and its quotes vanish.
  const Case cases[] = {
      {"", {}},
      {"   \t", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(--frameworkPath "C:\Program Files\Tavrix")", {"--frameworkPath", R"(C:\Program Files\Tavrix)"}},
      {R"("D:\\")", {R"(D:\)"}},
      {R"(a\b\c)", {R"(a\b\c)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("")", {""}},
      {R"("" "")", {"", ""}},
      {R"("a""b")", {R"(a"b)"}},
      {R"(a"""b)", {R"(a"b)"}},
      {R"("unclosed quote)", {"unclosed quote"}},
      {R"(x"y z"w)", {"xy zw"}},
      {"/d /s /c \"regsvr32 /s /u \"C:\\x.dll\"\"", {"/d", "/s", "/c", "regsvr32 /s /u C:\\x.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::split_windows_command_line(c.text), c.expected);
  }
}

// A report can hold several problems at once. The rows fill it in launch order, so they show which
// check comes first: start error, instance value, process handle, wait result, exit code.
TEST(ElevatedOutcome, TheFirstFailingStepDecidesTheText) {
  struct Case {
    std::string name;
    ElevatedLaunchReport report;
    bool wait;
    Result<std::optional<std::uint32_t>> expected;
  };
  // A nonzero Win32 code appears as 0x80070000 plus the code: 1223 is 0x4C7 and gives 0x800704C7.
  // Code 0 stays 0x00000000 and is still a failure when the exit code was not read. Without
  // waiting, success is an empty optional, which keeps it apart from an exit code of 0.
  const Case cases[] = {
      {"launch failed",
       {.started = false, .start_error = 1223},
       true,
       fail("Failed to launch elevated process: 0x800704C7")},
      {"launch failed, known code",
       {.started = false, .start_error = 2},
       false,
       fail("Failed to launch elevated process: The system cannot find the file specified. (0x80070002)")},
      {"instance 32 or less",
       {.started = true, .instance = 32},
       false,
       fail("Lancement annulé ou refusé (élévation administrateur requise).")},
      {"not waiting", {.started = true}, false, std::optional<std::uint32_t>()},
      {"no process handle",
       {.started = true, .has_process = false},
       true,
       fail("Launch cancelled or process handle unavailable after UAC.")},
      {"wait failed",
       {.started = true, .has_process = true, .wait_result = 0xFFFFFFFF},
       true,
       fail("Waiting for elevated process failed: code WAIT_EVENT(4294967295)")},
      {"exit code unreadable",
       {.started = true, .has_process = true, .exit_code_error = 5},
       true,
       fail("Access is denied. (0x80070005)")},
      {"exit code unreadable, last error 0",
       {.started = true, .has_process = true},
       true,
       fail("The operation completed successfully. (0x00000000)")},
      {"exit code 3",
       {.started = true, .has_process = true, .exit_code_read = true, .exit_code = 3},
       true,
       std::optional<std::uint32_t>(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(elevated_outcome(c.report, c.wait), c.expected);
  }
}

TEST(RunElevated, AWaitedProgramRunsWithItsArgumentsAndFolderAndGivesItsExitCode) {
  struct Case {
    std::string name;
    int exit_code;
    std::string parameters;
    std::vector<std::string> args;
  };
  // The folder ends in two backslashes before its closing quote, which yield one backslash and let
  // the quote close. A single one would turn that quote into a literal character. 255 is the
  // largest exit status a POSIX parent gets from a normal exit.
  const Case cases[] = {
      {"exit code 3", 3, "", {}},
      {"exit code 0 and quoted folder",
       0,
       R"(--frameworkPath "C:\Program Files\Tavrix\\")",
       {"--frameworkPath", R"(C:\Program Files\Tavrix\)"}},
      {"exit code 255", 255, "/d /s /c x", {"/d", "/s", "/c", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    RecordingProgram installer(temp.path() / "staging" / "tavrix-framework-installer.exe", c.exit_code);
    // The space in the folder name shows that the working directory is taken whole, unlike the
    // parameters, which are split.
    const fs::path work = temp.path() / "work dir";
    fs::create_directories(work);
    const auto code = run_elevated_exit_code(installer.path().string(), c.parameters, work.string());
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, static_cast<std::uint32_t>(c.exit_code));
    const auto record = installer.record();
    // The canonical form resolves symbolic links in the temporary path, so both sides name the
    // folder in the same way.
    EXPECT_EQ(record.working_dir, fs::canonical(work).string());
    EXPECT_EQ(record.args, c.args);
  }
}

TEST(RunElevated, ALaunchWithoutWaitingReturnsWhileTheProgramRuns) {
  TempDir temp;
  // The program is held open until release(), so the checks before that call run while it is still
  // alive.
  RecordingProgram setup(temp.path() / "Setup64.exe", 0, /*hold=*/true);
  const auto outcome = run_elevated(setup.path().string(), "", temp.path().string(), false);
  ASSERT_TRUE(outcome) << outcome.error();
  // The outer result is a success and the inner optional is empty, because nobody waited for an
  // exit code.
  EXPECT_FALSE(outcome->has_value());
  ASSERT_TRUE(setup.wait_started());
  EXPECT_FALSE(setup.finished_now());
  setup.release();
  EXPECT_TRUE(setup.wait_finished());
}

TEST(RunElevated, AProgramThatCannotStartGivesTheLaunchText) {
  TempDir temp;
  const fs::path plain = temp.path() / "plain.exe";
  // This file exists but cannot be started, so its row expects code 5 where a missing file gives
  // code 2.
  tavrix::testing::write_bytes(plain, "MZ");
  RecordingProgram program(temp.path() / "ok.exe");
  struct Case {
    std::string name;
    std::string file;
    std::string directory;
    std::string expected;
  };
  const Case cases[] = {
      {"missing program", (temp.path() / "none.exe").string(), temp.path().string(),
       "Failed to launch elevated process: The system cannot find the file specified. (0x80070002)"},
      {"not executable", plain.string(), temp.path().string(),
       "Failed to launch elevated process: Access is denied. (0x80070005)"},
      {"missing working folder", program.path().string(), (temp.path() / "gone").string(),
       "Failed to launch elevated process: The system cannot find the file specified. (0x80070002)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_elevated(c.file, "", c.directory, true).error(), c.expected);
    // Both entry points must pass the launch text on unchanged.
    EXPECT_EQ(run_elevated_exit_code(c.file, "", c.directory).error(), c.expected);
  }
}

}  // namespace
}  // namespace tavrix::platform
