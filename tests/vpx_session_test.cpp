/*
 * Takes VPX sessions through their whole life and checks what is left afterwards. A session is
 * built around a process, published in one process-wide slot and watched by an end watcher, which
 * reports VPX_SOLO_ENDED once the process has gone. The end comes from a kill, a stop or the
 * process itself, played either by a real shell with children or by a ScriptedVpx whose failures
 * are chosen. Much of the end happens beside the test body, so the tests wait for events, log
 * lines or the empty slot before they judge. The last tests use ChildProcess alone, without a
 * session.
 */
#include "session/vpx_session.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "fakes/fake_emulator/vpm_test_support.hpp"
#include "fakes/fake_vpx/fake_vpx_support.hpp"
#include "support/scripted_vpx.hpp"

namespace tavrix::session {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;
using testing::ScriptedVpx;

// Upper limit for waits on other threads and processes, so that something which does not happen
// fails the test instead of hanging it.
constexpr auto kBound = 10s;

// Counts what the end of a session did besides the slot.
struct EndRecorder {
  // Atomic because the watcher raises the counts while the test body reads them.
  std::atomic<int> key_releases{0};
  std::atomic<int> overlay_closings{0};
  testing::LogRecorder log;
  // The callbacks keep a bare pointer to this recorder, so it must stay alive and in place until
  // the watcher has made its last call.
  EndDeps deps() {
    EndDeps deps;
    deps.release_all_keys = [this] { ++key_releases; };
    deps.on_vpx_ended_overlays = [this](const overlay::WindowSlotPtr&) { ++overlay_closings; };
    deps.log = [this](log::Level level, std::string_view text) { log.add(level, text); };
    return deps;
  }
};

// The end watcher clears the slot and lets the keys go after it has sent VPX_SOLO_ENDED.
bool watcher_done(const EndRecorder& end) {
  // The count must be exactly one: a second release of the keys would keep the condition false
  // until the time is up.
  return testing::wait_until([&] { return end.key_releases.load() == 1 && !vpx_session_active(); }, kBound);
}

// TearDown also runs after an ASSERT has left a test early, when a published session may still be
// there. Without it the next test would start with an active session.
class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Nothing of one test stays in the process-wide slot.
    if (auto left = current_vpx_session()) clear_vpx_session(left);
  }
};

// Nothing to kill is a success with the value false, distinct from an error and from true, which
// means that a session was ended.
TEST_F(SessionTest, KillingWithoutASessionAnswersFalseAndDoesNothing) {
  EXPECT_FALSE(vpx_session_active());
  auto killed = kill_vpx_session();
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(*killed);
}

TEST_F(SessionTest, KillEndsTheWholeTreeAndTheWatcherEndsTheSession) {
  struct Case {
    const char* name;
    std::string grandchild_script;  // writes its pid to "$1"
  };
  // The closing wait keeps the shell alive as long as its background child. Without it the shell
  // would exit by itself and the watcher could see an end that no kill had caused.
  const Case cases[] = {
      {"a grandchild that ends on TERM", "sleep 1000 & echo $! > \"$1\"; wait"},
      // VPX itself goes on TERM and its watcher reaps it at once; the KILL must still follow.
      {"a grandchild that ignores TERM",
       "sh -c 'trap \"\" TERM; echo $$ > \"$1\"; while :; do sleep 0.05; done' sh \"$1\" & wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const auto grandchild_file = temp.path() / "grandchild";
    platform::ChildLaunch launch;
    launch.program = "/bin/sh";
    // With sh -c, the word after the script becomes $0 and the next one $1. The path thus reaches
    // the script as an argument and is not pasted into its text.
    launch.args = {"-c", c.grandchild_script, "sh", grandchild_file.string()};
    auto child = platform::ChildProcess::spawn(launch);
    ASSERT_TRUE(child.has_value()) << child.error();
    auto vpx = make_vpx_session(vpx_process_of(*child, 300ms));
    EXPECT_EQ(vpx->pid, static_cast<std::uint32_t>((*child)->pid()));
    // The kill takes no session as argument and finds it through the slot, so publishing has to
    // come first.
    publish_vpx_session(vpx);
    EXPECT_TRUE(vpx_session_active());

    auto app = std::make_shared<RecordingApp>();
    EndRecorder end;
    ASSERT_TRUE(start_solo_end_watcher(app, vpx, nullptr, end.deps()).has_value());
    // The grandchild is known once the shell has written its pid.
    const pid_t grandchild = testing::pid_written_to(grandchild_file, kBound);
    ASSERT_GT(grandchild, 0);

    auto killed = kill_vpx_session();
    ASSERT_TRUE(killed.has_value()) << killed.error();
    EXPECT_TRUE(*killed);
    // Read without waiting, as the flag must be up by the time the kill has returned.
    EXPECT_TRUE(vpx->stop->load());
    // The grandchild is not a child of this process and cannot be waited for as one, so its end is
    // looked up by pid.
    EXPECT_TRUE(testing::process_gone(grandchild, kBound));

    ASSERT_TRUE(app->wait_for_events(1, kBound));
    const auto events = app->events();
    EXPECT_EQ(events[0].label, "main");
    EXPECT_EQ(events[0].event, "VPX_SOLO_ENDED");
    EXPECT_EQ(events[0].payload, "null");
    EXPECT_TRUE(watcher_done(end));
    EXPECT_EQ(end.overlay_closings.load(), 1);
    // After the watcher has cleared, there is nothing left to kill.
    EXPECT_FALSE(kill_vpx_session().value());
  }
}

// The watcher sits on the child lock while VPX runs, so a kill that needed this lock would block.
// Each case tries the whole tree once. If that fails, VPX alone is terminated, and only a failure
// of both gives the system's error. Signals that succeed are not enough either: a process still
// there afterwards is an error naming its pid, without the fallback being tried.
TEST_F(SessionTest, KillOutcomesWhileTheEndWatcherHoldsTheChildLock) {
  struct Case {
    const char* name;
    bool tree_fails;
    bool terminate_fails;
    bool survives;
    std::optional<std::string> error;  // none: the kill answers true
    // Expected calls of the fallback that ends VPX alone: 1 where the tree kill fails, 0 where it
    // succeeds, even if VPX survives.
    int terminations;
  };
  const Case cases[] = {
      {"the tree ends", false, false, false, std::nullopt, 0},
      {"the tree kill fails, VPX alone is ended without the child lock", true, false, false, std::nullopt, 1},
      {"nothing can be signalled", true, true, false,
       "Failed to kill VPX process: Operation not permitted (os error 1)", 1},
      {"VPX survives the signals", false, false, true, "Failed to kill VPX process: VPX (pid 4242) is still running",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = std::make_shared<ScriptedVpx>(4242);
    process->set(c.tree_fails, c.terminate_fails, c.survives);
    auto vpx = make_vpx_session(process);
    publish_vpx_session(vpx);
    auto app = std::make_shared<RecordingApp>();
    EndRecorder end;
    ASSERT_TRUE(start_solo_end_watcher(app, vpx, nullptr, end.deps()).has_value());

    auto killed = kill_vpx_session(KillTiming{50ms});
    // Holds for the failing cases too: the flag goes up whether or not the process could be ended.
    EXPECT_TRUE(vpx->stop->load());
    EXPECT_EQ(process->tree_kills(), 1);
    EXPECT_EQ(process->terminations(), c.terminations);
    if (c.error) {
      ASSERT_FALSE(killed.has_value());
      EXPECT_EQ(killed.error(), *c.error);
      // A stop that could not end VPX says so and tidies nothing up.
      StopDeps stop = default_stop_deps();
      // This is a second kill of the same session, so the call counts have to be checked before
      // it. Replacing the default keeps the 50 ms timing.
      stop.kill = [] { return kill_vpx_session(KillTiming{50ms}); };
      std::atomic<int> tidied{0};
      stop.release_all_keys = [&] { ++tidied; };
      stop.close_match_overlays = [&] { ++tidied; };
      stop.close_solo_overlay = [&] { ++tidied; };
      auto stopped = stop_vpx_task(stop);
      ASSERT_FALSE(stopped.has_value());
      // Only the start is compared because the rest differs: one failing case carries a system
      // error, the other the surviving pid.
      EXPECT_TRUE(stopped.error().starts_with("Failed to kill VPX process: "));
      EXPECT_EQ(tidied.load(), 0);
      // The session keeps its slot while its process lives. Only the exit on the next line lets
      // the watcher finish; without it the wait for the event below would run out.
      EXPECT_TRUE(vpx_session_active());
      process->exit_now();
    } else {
      ASSERT_TRUE(killed.has_value()) << killed.error();
      EXPECT_TRUE(*killed);
    }
    ASSERT_TRUE(app->wait_for_events(1, kBound));
    EXPECT_TRUE(testing::wait_until([] { return !vpx_session_active(); }, kBound));
  }
}

// Publishing replaces what the slot held, and clearing works only for the session that is in it. A
// late clear of the first session therefore cannot remove the second.
TEST_F(SessionTest, OnlyTheSessionInTheSlotIsCleared) {
  auto first = make_vpx_session(std::make_shared<ScriptedVpx>(1));
  auto second = make_vpx_session(std::make_shared<ScriptedVpx>(2));
  publish_vpx_session(first);
  publish_vpx_session(second);
  clear_vpx_session(first);
  EXPECT_TRUE(vpx_session_active());
  EXPECT_EQ(current_vpx_session(), second);
  clear_vpx_session(second);
  EXPECT_FALSE(vpx_session_active());
}

TEST_F(SessionTest, ALaunchIsClaimedByOneLauncherAtATimeAndNotBesideASession) {
  {
    // The claim lasts as long as this object, hence the inner block. If it lived on, the later
    // claims would be refused because of it and would say nothing about the session.
    auto claim = claim_launch();
    ASSERT_TRUE(claim.has_value());
    EXPECT_FALSE(claim_launch().has_value());
  }
  auto vpx = make_vpx_session(std::make_shared<ScriptedVpx>(7));
  publish_vpx_session(vpx);
  EXPECT_FALSE(claim_launch().has_value());
  clear_vpx_session(vpx);
  EXPECT_TRUE(claim_launch().has_value());
}

// Only the tidying callbacks are replaced, and the kill stays the default. No session is a success
// that answers JSON null, and the tidying is skipped.
TEST_F(SessionTest, StopWithoutASessionAnswersNullAndTouchesNothing) {
  std::atomic<int> tidied{0};
  StopDeps stop = default_stop_deps();
  stop.release_all_keys = [&] { ++tidied; };
  stop.close_match_overlays = [&] { ++tidied; };
  stop.close_solo_overlay = [&] { ++tidied; };
  auto answer = stop_vpx_task(stop);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(tidied.load(), 0);
}

TEST_F(SessionTest, StopDuringAGameTidiesUpAndTheWatcherThenEndsTheSession) {
  auto process = std::make_shared<ScriptedVpx>(11);
  auto vpx = make_vpx_session(process);
  publish_vpx_session(vpx);
  auto app = std::make_shared<RecordingApp>();
  EndRecorder end;
  ASSERT_TRUE(start_solo_end_watcher(app, vpx, nullptr, end.deps()).has_value());
  std::vector<std::string> calls;
  StopDeps stop = default_stop_deps();
  stop.release_all_keys = [&] { calls.push_back("keys"); };
  stop.close_match_overlays = [&] { calls.push_back("match"); };
  stop.close_solo_overlay = [&] { calls.push_back("solo"); };
  auto answer = stop_vpx_task(stop);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // Compared straight after the stop returns, so all three steps must be complete by then and in
  // this order: keys, match overlays, solo overlay.
  EXPECT_EQ(calls, (std::vector<std::string>{"keys", "match", "solo"}));
  ASSERT_TRUE(app->wait_for_events(1, kBound));
  EXPECT_EQ(app->events()[0].event, "VPX_SOLO_ENDED");
  // The watcher tidies up a second time.
  EXPECT_TRUE(watcher_done(end));
  EXPECT_EQ(end.overlay_closings.load(), 1);
}

TEST_F(SessionTest, APlayerQuittingEndsTheSessionAndAFailedEventIsOnlyLogged) {
  auto process = std::make_shared<ScriptedVpx>(12);
  auto vpx = make_vpx_session(process);
  publish_vpx_session(vpx);
  auto app = std::make_shared<RecordingApp>();
  // Set before the watcher starts, so that no event can get through first.
  app->set_failing(true);
  EndRecorder end;
  ASSERT_TRUE(start_solo_end_watcher(app, vpx, nullptr, end.deps()).has_value());
  process->exit_now();
  // A failed emit leaves no event to wait for, so the log line marks the moment. The stop flag is
  // read right after it without a wait and must be up by then.
  ASSERT_TRUE(end.log.wait_for_text("emit VPX_SOLO_ENDED: the window has gone", kBound));
  EXPECT_TRUE(vpx->stop->load());
  EXPECT_TRUE(watcher_done(end));
  EXPECT_EQ(end.overlay_closings.load(), 1);
}

TEST_F(SessionTest, AVpxThatEndsHasItsHelpersEndedAndNoLaunchIsTakenBeforeItsEndIsSent) {
  testing::TempDir temp;
  const auto helper_file = temp.path() / "helper";
  platform::ChildLaunch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "sleep 1000 & echo $! > \"$1\"; wait", "sh", helper_file.string()};
  auto child = platform::ChildProcess::spawn(launch);
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t helper = testing::pid_written_to(helper_file, kBound);
  // Must hold before the kill at the end of the test: a pid of 0 would signal the test's own
  // process group, and -1 every process it may signal.
  ASSERT_GT(helper, 0);
  auto vpx = make_vpx_session(vpx_process_of(*child, 300ms));
  publish_vpx_session(vpx);

  // What a launch meets while the end is on its way to the page.
  std::atomic<bool> helper_gone{false};
  std::atomic<bool> launch_refused{false};
  EndRecorder end;
  EndDeps deps = end.deps();
  // Takes the place of the counting callback and runs in the middle of the watcher's work. The
  // helper must already be gone, hence the wait of 0 ms. A claim that did succeed would be dropped
  // at once and would not block the later one.
  deps.on_vpx_ended_overlays = [&](const overlay::WindowSlotPtr&) {
    helper_gone = testing::process_gone(helper, 0ms);
    launch_refused = !claim_launch().has_value();
  };
  auto app = std::make_shared<RecordingApp>();
  ASSERT_TRUE(start_solo_end_watcher(app, vpx, nullptr, deps).has_value());
  // VPX ends by itself and leaves its helper running in its group.
  ASSERT_TRUE((*child)->terminate().has_value());
  ASSERT_TRUE(app->wait_for_events(1, kBound));
  EXPECT_EQ(app->events()[0].event, "VPX_SOLO_ENDED");
  EXPECT_TRUE(helper_gone.load());
  EXPECT_TRUE(launch_refused.load());
  EXPECT_TRUE(watcher_done(end));
  EXPECT_TRUE(claim_launch().has_value());
  // Ends the helper if the watcher did not, as it would otherwise sleep on after the test.
  if (!testing::process_gone(helper, 0ms)) ::kill(helper, SIGKILL);
}

TEST_F(SessionTest, ABrokenChildLockEndsTheWatcherWithoutTouchingTheSession) {
  auto process = std::make_shared<ScriptedVpx>(13);
  auto vpx = make_vpx_session(process);
  try {
    // The exception destroys this guard while it unwinds, and that is what poisons the lock.
    auto held = vpx->child->lock();
    throw std::runtime_error("failure inside the child lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(vpx->child->is_poisoned());
  publish_vpx_session(vpx);
  auto app = std::make_shared<RecordingApp>();
  EndRecorder end;
  // The process has ended before the watch begins, so a watcher that ignored the poisoning would
  // go through the whole end at once and fail the checks below.
  process->exit_now();
  // Called directly and not through the starter, so its work is over on return and the checks need
  // no waiting.
  watch_solo_end(app, vpx, nullptr, end.deps());
  EXPECT_TRUE(app->events().empty());
  EXPECT_FALSE(vpx->stop->load());
  EXPECT_TRUE(vpx_session_active());
  EXPECT_EQ(end.key_releases.load(), 0);
  clear_vpx_session(vpx);
}

TEST(ChildProcess, StartsInItsFolderWithTheExtraVariableAndIsEndedAlone) {
  testing::TempDir temp;
  platform::ChildLaunch launch;
  launch.program = "/bin/sh";
  // The exec turns the shell itself into sleep, so one process with one pid remains and ending it
  // leaves nothing behind. The file name is relative, so its place proves the working folder.
  launch.args = {"-c", "pwd > out; echo \"$TAVRIX_EXTRA\" >> out; exec sleep 1000"};
  launch.working_dir = temp.path();
  launch.extra_env = {{"TAVRIX_EXTRA", "given"}};
  auto child = platform::ChildProcess::spawn(launch);
  ASSERT_TRUE(child.has_value()) << child.error();
  EXPECT_TRUE((*child)->running());
  // Polls for the second line, whose presence implies the first. The short wait for an exit serves
  // as the pause between two looks.
  for (auto deadline = std::chrono::steady_clock::now() + kBound;
       testing::read_file(temp.path() / "out").find("given") == std::string::npos &&
       std::chrono::steady_clock::now() < deadline;) {
    (*child)->wait_exited_for(5ms);
  }
  EXPECT_EQ(testing::read_file(temp.path() / "out"), std::filesystem::canonical(temp.path()).string() + "\ngiven\n");
  // The child leads its own process group, so signals to that group reach its descendants and not
  // the test program.
  EXPECT_EQ(::getpgid(static_cast<pid_t>((*child)->pid())), static_cast<pid_t>((*child)->pid()));
  EXPECT_FALSE((*child)->wait_exited_for(10ms));
  ASSERT_TRUE((*child)->terminate().has_value());
  EXPECT_TRUE((*child)->wait_exited_for(kBound));
  EXPECT_FALSE((*child)->running());
  (*child)->reap();
  // Once reaped, the pid may belong to another process, so a further signal has to be refused.
  EXPECT_FALSE((*child)->terminate().has_value());
}

TEST(ChildProcess, AnIgnoredSigchldDoesNotLetTheSystemReapTheChild) {
  struct sigaction ignore {};
  // When SIGCHLD is ignored, POSIX systems discard ended children without leaving a zombie. The
  // old handling is kept in previous and put back at the end, as it applies to the whole process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  platform::ChildLaunch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "exit 0"};
  auto child = platform::ChildProcess::spawn(launch);
  ASSERT_TRUE(child.has_value()) << child.error();
  // Waiting reports the exit but must not reap. Reaping is a separate step, and the entry in /proc
  // shows the difference.
  ASSERT_TRUE((*child)->wait_exited_for(kBound));
  // A zombie until reaped: its pid cannot go to another process meanwhile.
  const auto proc = std::filesystem::path("/proc") / std::to_string((*child)->pid());
  EXPECT_TRUE(std::filesystem::exists(proc));
  EXPECT_FALSE((*child)->running());
  (*child)->reap();
  EXPECT_FALSE(std::filesystem::exists(proc));
  ::sigaction(SIGCHLD, &previous, nullptr);
}

// The failure to start comes back from spawn itself, not as a child that starts and exits at once.
// Error 2 is ENOENT.
TEST(ChildProcess, AProgramThatCannotStartFailsWithTheSystemText) {
  platform::ChildLaunch launch;
  launch.program = "/nonexistent/VPinballX64.exe";
  auto child = platform::ChildProcess::spawn(launch);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavrix::session
