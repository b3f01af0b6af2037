/*
 * Drives a solo launch from its arguments to its end event and checks the order of the steps, the
 * error texts and what becomes of VPX. The launch tests replace most collaborators with a Harness
 * that records calls, while the session slot, the kill and the end watcher stay real. Later tests
 * start a fake VPX as a real process, and the last ones add a private display and the default
 * collaborators. The session slot is shared by the whole process, so each launch must see it empty
 * again before the next one, which would otherwise be refused.
 */
#include "launch/solo_launch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "fakes/fake_emulator/vpm_test_support.hpp"
#include "fakes/fake_vpx/fake_vpx_support.hpp"
#include "packages/file_hash.hpp"
#include "platform/keys.hpp"
#include "session/key_injection.hpp"
#include "support/scripted_vpx.hpp"
#include "support/xvfb.hpp"

namespace tavrix::solo_launch {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::EmittedEvent;
using testing::FakeEmulator;
using testing::FakeScript;
using testing::ManualClock;
using testing::ScriptedVpx;

// The limit for waits that should succeed, and in one test also the limit of the window wait
// itself.
constexpr auto kBound = 15s;

// Records events; the events named in failing are refused.
class EventApp final : public AppHandle {
 public:
  // The set is taken over at construction, so a case has to name its refused events before the app
  // is made.
  explicit EventApp(std::set<std::string> failing = {}) : failing_(std::move(failing)) {}
  // A broadcast is stored under the label "*" and therefore does not show up in main_events().
  Status emit(std::string_view event, const Json& payload) override { return emit_to("*", event, payload); }
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // A refused event is not recorded. The launch puts the event's name in front of this text, as
    // in "emit VPX_READY: the window has gone".
    if (failing_.contains(std::string(event))) return fail("the window has gone");
    // The payload is kept as JSON text, so an empty one compares as "null" and a string keeps its
    // quotes and escapes.
    events_.push_back({std::string(label), std::string(event), payload.dump()});
    changed_.notify_all();
    return {};
  }
  Result<std::filesystem::path> folder(AppFolder) const override { return fail("no folders here"); }

  // The names of the events sent to "main", in order.
  std::vector<std::string> main_events() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_) {
      // Events for other windows come from threads of their own; leaving them out keeps the order
      // in the result fixed.
      if (event.label == "main") out.push_back(event.event);
    }
    return out;
  }
  std::vector<EmittedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Searches everything recorded so far, so an event sent before the call counts too, and it stays
  // recorded for later checks. Empty if the bound passes first.
  std::optional<EmittedEvent> wait_for(std::string_view name, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    std::optional<EmittedEvent> found;
    changed_.wait_for(lock, bound, [&] {
      for (const auto& event : events_) {
        // The loop goes on after a match, so the latest event of that name is the one returned.
        if (event.event == name) found = event;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::set<std::string> failing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
};

// What the harness lets the window wait see: a window at the first look, no window until the
// manual clock reaches the limit, or a VPX that has ended before the wait begins.
enum class Window { shown, never, vpx_exits };

// The end watcher clears the slot once it has sent VPX_SOLO_ENDED.
bool slot_empties() {
  return testing::wait_until([] { return !session::vpx_session_active(); }, kBound);
}

// Controlled collaborators that record their calls; the window wait is the real one on a
// manual clock, the session, its kill and its end watcher are real.
struct Harness {
  // Guards the list of calls only. One test runs the launch on a second thread, which adds to that
  // list.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::shared_ptr<ScriptedVpx> vpx = std::make_shared<ScriptedVpx>();
  // Time passes only when the wait sleeps on this clock, so a full window limit costs no real
  // time.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  testing::LogRecorder log;
  // Three states matter: empty when the step was not reached, "none" when it ran without an
  // anchor, otherwise the anchor's x as text.
  std::optional<std::string> anchor_stored;
  std::optional<std::filesystem::path> spawned_ini;
  std::vector<std::string> overlay_texts;
  bool ended_slot_empty = false;

  Status verify = {};
  Result<settings::JoystickFixResult> joystick = settings::JoystickFixResult{};
  Status spawn = {};
  Window window = Window::shown;
  bool watcher_fails = false;
  // Fails unless a test replaces it, so a launch with nothing else arranged gets as far as the
  // game information, fails there and has its VPX killed.
  std::function<Result<play::GameInfo>()> gameinfo = [] {
    return Result<play::GameInfo>(fail("VPM pipe connect failed"));
  };

  void call(std::string name) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(name));
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }

  // Starts from the real collaborators and overrides those that matter here. The replacements
  // point back to this harness, also from the end watcher's thread, so a test has to see the
  // session ended before the harness goes. Fields changed after this call still take effect, since
  // they are read when a step runs.
  LaunchDeps deps() {
    LaunchDeps deps = default_launch_deps();
    deps.store_hud_anchor = [this](AppHandlePtr, std::optional<command_args::AnchorPosition> anchor) {
      call("anchor");
      // to_string writes six decimals, so an x of 0.5 is stored as "0.500000".
      anchor_stored = anchor ? std::to_string(anchor->x) : "none";
    };
    // This step and the next two are recorded and then done by the program's own functions, so the
    // error texts in the tests are the real ones.
    deps.validate_relative_filename = [this](std::string_view name) {
      call("validate");
      return table_installer::validate_relative_filename(name);
    };
    deps.parse_manifest_files = [this](std::string_view text) {
      call("parse");
      return command_args::decode_installed_files_json(text);
    };
    deps.install_dirs_from_args = [this](std::string_view tables, std::string_view roms,
                                         std::optional<std::string_view> base) {
      call("dirs");
      return table_installer::install_dirs_from_args(tables, roms, base);
    };
    // The result comes from the harness, so the paths in good_args() need not exist on disk.
    deps.verify_installed_files = [this](const std::vector<command_args::InstalledFileEntry>&, std::string_view,
                                         const table_installer::InstallDirs&) {
      call("verify");
      return verify;
    };
    deps.disable_vpx_joystick_keys = [this] {
      call("joystick");
      return joystick;
    };
    deps.write_dmd_device_ini = [this](std::string_view, std::string_view, const command_args::DmdLaunchConfig&) {
      call("dmd");
      return std::optional<std::filesystem::path>("/tmp/DmdDevice.ini");
    };
    deps.spawn_vpx_process = [this](AppHandlePtr, std::string_view, std::string_view, std::string_view,
                                    const std::optional<std::filesystem::path>& ini) -> Result<session::VpxProcessPtr> {
      call("spawn");
      // Noted before the possible failure below, so a test that lets the start fail can still see
      // which ini it was given.
      spawned_ini = ini;
      if (!spawn) return fail(spawn.error());
      return vpx;
    };
    WindowWatch watch;
    watch.clock = clock;
    // The process id is ignored, because the scripted VPX has no window to look up; the window
    // field answers in its place.
    deps.wait_for_player_window = [this, watch](std::chrono::nanoseconds limit, const std::function<bool()>& running,
                                                std::int64_t) {
      call("wait");
      // VPX ends before the first look, so the wait finds neither a window nor a running process.
      if (window == Window::vpx_exits) vpx->exit_now();
      return wait_for_player_window(
          limit, running, [this] { return window == Window::shown; }, watch);
    };
    deps.check_vpx_play_area = [this] { call("play_area"); };
    // Fails in every launch of the harness. A missing key mapping may only be logged, and the
    // launch must go on to the HUD.
    deps.reload_vpx_action_keys = [this]() -> Status {
      call("reload");
      return fail("APPDATA is not set");
    };
    deps.open_solo_overlay = [this](std::string name, std::string line3) {
      call("overlay");
      overlay_texts = {name, line3};
      // An empty slot: the texts are recorded but no window is opened, so no display is needed.
      return overlay::WindowSlotPtr();
    };
    // Only recorded. No thread starts, so there is none to wind down afterwards.
    deps.start_exit_combo = [this](play::StopFlag) { call("exit_combo"); };
    deps.start_end_watcher = [this](AppHandlePtr app, session::VpxSessionPtr session, overlay::WindowSlotPtr hud) {
      call("watcher");
      // Fails before a real watcher exists, which leaves the launch with a published session that
      // nobody else will clear.
      if (watcher_fails) return Status(fail("failed to spawn thread"));
      // The watcher itself is the real one. Only its side effects are replaced: no keys are
      // released, the HUD clean-up just notes whether its slot was empty, and the log goes to the
      // recorder.
      session::EndDeps end;
      end.release_all_keys = [] {};
      end.on_vpx_ended_overlays = [this](const overlay::WindowSlotPtr& slot) { ended_slot_empty = slot == nullptr; };
      end.log = [this](log::Level level, std::string_view text) { log.add(level, text); };
      return session::start_solo_end_watcher(std::move(app), std::move(session), std::move(hud), end);
    };
    deps.kill_vpx_session = [] { return session::kill_vpx_session(session::KillTiming{1s}); };
    deps.request_gameinfo = [this](const play::LivenessCheck&) {
      call("gameinfo");
      return gameinfo();
    };
    // Takes the open pipe but starts no relay, so the launch tests see no VPX_RAMDUMP events.
    deps.start_ramdump_relay = [this](play::VpmPipe, play::StopFlag, AppHandlePtr) { call("relay"); };
    deps.log = [this](log::Level level, std::string_view text) { log.add(level, text); };
    return deps;
  }
};

// Arguments that pass every check of the harness. They leave out the VPinMAME path and the DMD
// settings, so the "dmd" step does not appear in the expected calls.
LaunchArgs good_args() {
  LaunchArgs args;
  args.rom_code = "tst_100";
  args.table_path = "Fake Table.vpx";
  args.vpx_base_dir = "/vpx/VPinballX64.exe";
  args.vpx_tables_dir = "/vpx/Tables";
  args.vpx_roms_dir = "/vpx/roms";
  args.manifest_files_json = "[]";
  args.solo_overlay_game_name = "Fake Table";
  args.hud_position = command_args::AnchorPosition{0.5, 0.25, std::nullopt};
  return args;
}

class LaunchTest : public testing::PipeTest {
 protected:
  void TearDown() override {
    // A test that stopped at a failed assertion may leave its session in the shared slot. Without
    // this the next test's launch would be refused for a reason that has nothing to do with it.
    if (auto left = session::current_vpx_session()) {
      (void)session::kill_vpx_session(session::KillTiming{1s});
      session::clear_vpx_session(left);
    }
    PipeTest::TearDown();
  }
  // A real greeted connection to an in-process emulator, as a successful GAMEINFO gives it.
  std::function<Result<play::GameInfo>()> working_gameinfo() {
    // The emulator is created here, before the launch, so it exists by the time the connection is
    // made, and it is kept in the fixture so that it outlives the call.
    emulator_ = std::make_unique<FakeEmulator>(FakeScript{}, socket_path());
    return [this] { return play::vpm_request_gameinfo([] { return true; }, context()); };
  }
  std::unique_ptr<FakeEmulator> emulator_;
};

// The order of the steps is part of what is tested; these lists are compared whole, so a step that
// is added, dropped or moved makes them fail.
const std::vector<std::string> kUpToSpawn{"anchor", "validate", "parse", "dirs", "verify", "joystick", "spawn"};
const std::vector<std::string> kUpToGameinfo{"anchor",   "validate",   "parse",   "dirs",      "verify",
                                             "joystick", "spawn",      "wait",    "play_area", "reload",
                                             "overlay",  "exit_combo", "watcher", "gameinfo"};

TEST_F(LaunchTest, EveryFailureAnswersItsTextAndLeavesVpxAsItShould) {
  // What must have become of VPX: never touched, ended by the launch before any session was
  // published, killed with its watcher running, or killed without one.
  enum class Vpx { not_started, terminated, killed, killed_unwatched };
  struct Case {
    const char* name;
    // Changes one thing in an otherwise good launch, by way of the harness, the arguments or the
    // set of refused events.
    std::function<void(Harness&, LaunchArgs&, std::set<std::string>&)> arrange;
    // Left empty when the text ends in the JSON parser's own words; then only its beginning is
    // compared.
    std::string answer;
    std::vector<std::string> calls;
    Vpx vpx;
    std::vector<std::string> events;  // to "main"
  };
  const std::vector<Case> cases = {
      {"a bad table name",
       [](Harness&, LaunchArgs& args, std::set<std::string>&) { args.table_path = "../other.vpx"; },
       "Invalid filename (path traversal): ../other.vpx",
       {"anchor", "validate"},
       Vpx::not_started,
       {}},
      {"manifest text that is no list",
       [](Harness&, LaunchArgs& args, std::set<std::string>&) { args.manifest_files_json = "{}"; },
       "",
       {"anchor", "validate", "parse"},
       Vpx::not_started,
       {}},
      {"files that fail verification",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) {
         // This text must reach the caller unchanged, whereas the joystick failure further down
         // gets a sentence in front of it.
         h.verify = fail("Fichier table VPX introuvable dans le manifeste d'installation.");
       },
       "Fichier table VPX introuvable dans le manifeste d'installation.",
       {"anchor", "validate", "parse", "dirs", "verify"},
       Vpx::not_started,
       {}},
      {"a HUD name of blanks only",
       [](Harness&, LaunchArgs& args, std::set<std::string>&) { args.solo_overlay_game_name = " \t\u00a0 "; },
       "solo_overlay_game_name must not be empty",
       {"anchor", "validate", "parse", "dirs", "verify"},
       Vpx::not_started,
       {}},
      {"joystick keys that cannot be set",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) { h.joystick = fail("APPDATA is not set"); },
       "Failed to ensure VPX joystick config: APPDATA is not set",
       {"anchor", "validate", "parse", "dirs", "verify", "joystick"},
       Vpx::not_started,
       {}},
      {"VPX that cannot start",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) {
         h.spawn = fail("Failed to spawn VPX process: Permission denied (os error 13)");
       },
       "Failed to spawn VPX process: Permission denied (os error 13)",
       kUpToSpawn,
       Vpx::not_started,
       {}},
      {"a player window that never shows",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) { h.window = Window::never; },
       "VPX player window did not appear in time",
       {"anchor", "validate", "parse", "dirs", "verify", "joystick", "spawn", "wait"},
       Vpx::terminated,
       {}},
      {"VPX closing before its window",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) { h.window = Window::vpx_exits; },
       "VPX s'est fermé avant d'afficher la table",
       {"anchor", "validate", "parse", "dirs", "verify", "joystick", "spawn", "wait"},
       Vpx::terminated,
       {}},
      {"VPX_READY that cannot be sent",
       [](Harness&, LaunchArgs&, std::set<std::string>& failing) { failing.insert("VPX_READY"); },
       "emit VPX_READY: the window has gone",
       {"anchor", "validate", "parse", "dirs", "verify", "joystick", "spawn", "wait", "play_area", "reload", "overlay",
        "exit_combo", "watcher"},
       Vpx::killed,
       {"VPX_SOLO_ENDED"}},
      {"an end watcher that cannot start",
       [](Harness& h, LaunchArgs&, std::set<std::string>&) { h.watcher_fails = true; },
       "failed to spawn thread",
       {"anchor", "validate", "parse", "dirs", "verify", "joystick", "spawn", "wait", "play_area", "reload", "overlay",
        "exit_combo", "watcher"},
       Vpx::killed_unwatched,
       {}},
      {"no game information",
       [](Harness&, LaunchArgs&, std::set<std::string>&) {},
       "VPM pipe connect failed",
       kUpToGameinfo,
       Vpx::killed,
       {"VPX_READY", "VPX_SOLO_ENDED"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    auto args = good_args();
    std::set<std::string> failing;
    // Has to come before the app is made, which copies the set of refused events.
    c.arrange(harness, args, failing);
    auto app = std::make_shared<EventApp>(failing);
    auto answer = launch_vpx_session(app, args, harness.deps());
    ASSERT_FALSE(answer.has_value());
    if (c.answer.empty()) {
      EXPECT_TRUE(answer.error().starts_with("Invalid manifest files JSON: ")) << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.answer);
    }
    // Compares the full list, so it also shows that no further recorded step ran after the
    // failure.
    EXPECT_EQ(harness.recorded(), c.calls);
    // The anchor is stored before anything is checked.
    EXPECT_EQ(harness.anchor_stored, std::to_string(0.5));
    switch (c.vpx) {
      case Vpx::not_started:
        // The scripted VPX counts as running from the start, so this shows that the launch neither
        // ended it nor replaced it.
        EXPECT_TRUE(harness.vpx->running());
        break;
      case Vpx::terminated:
        EXPECT_FALSE(harness.vpx->running());
        // With its tree, as every other end.
        EXPECT_EQ(harness.vpx->tree_kills(), 1);
        // With no session published, there is no watcher to let the process go, so the launch has
        // to do it, and just once.
        EXPECT_EQ(harness.vpx->releases(), 1);
        break;
      case Vpx::killed:
        // From the moment the watcher runs the work is divided: the launch kills the tree, the
        // watcher sends VPX_SOLO_ENDED and empties the slot. The watcher starts before VPX_READY
        // is sent, which is why the end is reported even when that event is refused.
        EXPECT_EQ(harness.vpx->tree_kills(), 1);
        ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
        EXPECT_TRUE(slot_empties());
        break;
      case Vpx::killed_unwatched:
        EXPECT_EQ(harness.vpx->tree_kills(), 1);
        // With no watcher to clear it, the launch clears its session itself.
        EXPECT_FALSE(session::vpx_session_active());
        break;
    }
    // Safe to compare in full for a killed VPX, because the wait above has already seen the last
    // event.
    EXPECT_EQ(app->main_events(), c.events);
    if (c.vpx == Vpx::killed || c.vpx == Vpx::killed_unwatched) {
      EXPECT_TRUE(harness.log.wait_for_text("[play] VPX player window appeared", kBound));
    }
  }
}

// Covers both ways a game can be in the way: a session in the slot, and a claim by a launch that
// has not got that far.
TEST_F(LaunchTest, ASecondGameIsRefusedBeforeAnythingElse) {
  struct Case {
    const char* name;
    bool published;  // else: another launch is under way
  };
  for (const Case& c : {Case{"a published session", true}, Case{"a launch not yet published", false}}) {
    SCOPED_TRACE(c.name);
    auto running = session::make_vpx_session(std::make_shared<ScriptedVpx>());
    // Holds the other launch's claim until the end of the round; it must stay alive while the
    // launch below is tried.
    std::optional<session::LaunchClaim> other;
    if (c.published) {
      session::publish_vpx_session(running);
    } else {
      auto claimed = session::claim_launch();
      ASSERT_TRUE(claimed.has_value());
      other.emplace(std::move(*claimed));
    }
    Harness harness;
    auto app = std::make_shared<EventApp>();
    auto answer = launch_vpx_session(app, good_args(), harness.deps());
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Une partie VPX est déjà en cours.");
    // Not even the HUD anchor may be stored, since that would change settings under the game that
    // is already running.
    EXPECT_TRUE(harness.recorded().empty());
    EXPECT_FALSE(harness.anchor_stored.has_value());
    EXPECT_TRUE(app->events().empty());
    // No watcher looks after this session, so the slot is emptied by hand before the next round.
    session::clear_vpx_session(running);
  }
}

// A real VPX stand-in that starts a helper in its process group, as VPX may before its window
// shows, and then waits: the helper's pid is known once helper_pid() answers it.
class VpxWithHelper {
 public:
  VpxWithHelper() {
    platform::ChildLaunch launch;
    launch.program = "/bin/sh";
    // "sh" becomes $0 and the path $1. The shell puts sleep in the background, writes its pid to
    // that file and stays alive in wait, so two processes share the group.
    launch.args = {"-c", "sleep 1000 & echo $! > \"$1\"; wait", "sh", (temp_.path() / "helper").string()};
    auto child = platform::ChildProcess::spawn(launch);
    if (!child) {
      ADD_FAILURE() << child.error();
      return;
    }
    child_ = *child;
    process_ = session::vpx_process_of(child_, 300ms);
  }
  // The destructor kills both processes, so a copy would end them while the original is still in
  // use.
  VpxWithHelper(const VpxWithHelper&) = delete;
  VpxWithHelper& operator=(const VpxWithHelper&) = delete;
  ~VpxWithHelper() {
    // What a failing test left behind.
    if (child_ && child_->running()) (void)child_->end_process_tree(0ms);
    // Kills the helper by its own pid, because it can survive the shell. A pid of 0 would address
    // the test's own process group, hence the check.
    if (helper_ > 0) ::kill(helper_, SIGKILL);
  }
  session::VpxProcessPtr process() const { return process_; }
  // 0 if the child could not be started.
  pid_t pid() const { return child_ ? static_cast<pid_t>(child_->pid()) : 0; }
  pid_t helper_pid() {
    // Waits for the file on first use and then keeps the pid, so it can still be asked for after
    // the processes have ended. 0 means not known yet, and the next call tries again.
    if (helper_ == 0) helper_ = testing::pid_written_to(temp_.path() / "helper", kBound);
    return helper_;
  }

 private:
  testing::TempDir temp_;
  std::shared_ptr<platform::ChildProcess> child_;
  session::VpxProcessPtr process_;
  pid_t helper_ = 0;
};

// Covers the two moments at which a stop finds no session to kill: while the launch waits for the
// window, and between the window and publishing. Both must end VPX, answer the same text and leave
// the way clear for another launch.
TEST_F(LaunchTest, AStopBeforeTheSessionIsPublishedEndsItsVpxAndTheNextLaunchIsNotRefused) {
  enum class When { window_wait, before_publishing };
  for (const When when : {When::window_wait, When::before_publishing}) {
    SCOPED_TRACE(when == When::window_wait ? "during the window wait" : "between the window and publishing");
    Harness harness;
    auto deps = harness.deps();
    deps.player_window_limit = kBound;
    // New for each round, since a promise can be fulfilled only once.
    std::promise<void> waiting;
    // During the window wait VPX is a real process whose helper shares its group.
    std::optional<VpxWithHelper> real;
    if (when == When::window_wait) {
      real.emplace();
      // This and the other replacements refer to locals of the round, which holds because the
      // launch thread is joined before they go.
      deps.spawn_vpx_process = [&](AppHandlePtr, std::string_view, std::string_view, std::string_view,
                                   const std::optional<std::filesystem::path>&) -> Result<session::VpxProcessPtr> {
        return real->process();
      };
      // The real wait on the steady clock, for a window that never comes.
      deps.wait_for_player_window = [&](std::chrono::nanoseconds limit, const std::function<bool()>& running,
                                        std::int64_t) {
        // Tells the test that VPX has started and the session is not yet published, which is the
        // moment the stop is meant to hit.
        waiting.set_value();
        WindowWatch watch;
        watch.pause = 5ms;
        return wait_for_player_window(
            limit, running, [] { return false; }, watch);
      };
    } else {
      // The window is there; the stop comes before the session is, and finds none to kill.
      deps.check_vpx_play_area = [&] {
        ASSERT_TRUE(session::stop_vpx_task().has_value());
        waiting.set_value();
      };
    }
    auto app = std::make_shared<EventApp>();
    std::optional<Result<Json>> answer;
    // The launch runs on a thread of its own because the test has to stop it from outside while it
    // waits.
    std::thread launch([&] { answer = launch_vpx_session(app, good_args(), deps); });
    ASSERT_EQ(waiting.get_future().wait_for(kBound), std::future_status::ready);
    pid_t helper = 0;
    if (when == When::window_wait) {
      // The pid must be known before the stop; a shell killed earlier might never write it, and
      // the check on the helper would have nothing to look for.
      helper = real->helper_pid();
      ASSERT_GT(helper, 0);
      // Confirms that the slot is still empty, so the stop below must reach the launch itself and
      // not a session.
      EXPECT_FALSE(session::vpx_session_active());
      auto stopped = session::stop_vpx_task();
      ASSERT_TRUE(stopped.has_value()) << stopped.error();
      EXPECT_TRUE(stopped->is_null());
    }
    launch.join();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), kLaunchStoppedText);
    const auto calls = harness.recorded();
    // A stopped launch must not go on to ask for game information.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "gameinfo"), 0);
    if (when == When::window_wait) {
      // Its whole tree has gone by the time the launch answers.
      EXPECT_TRUE(testing::process_gone(real->pid(), 0ms));
      // The helper is a child of the shell and not of this test, which cannot reap it, so it gets
      // up to two seconds to disappear.
      EXPECT_TRUE(testing::process_gone(helper, 2s));
      EXPECT_TRUE(app->events().empty());
    } else {
      EXPECT_FALSE(harness.vpx->running());
      // Published for an instant: its end watcher ends the session.
      ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
      // The stop came before VPX_READY, yet both events are sent: the session is published first
      // and then ended, so a listener sees a start matched by an end.
      EXPECT_EQ(app->main_events(), (std::vector<std::string>{"VPX_READY", "VPX_SOLO_ENDED"}));
    }
    EXPECT_TRUE(slot_empties());

    // The next launch starts at once.
    Harness next;
    // The second launch uses a working connection, to show that it succeeds completely and is not
    // merely let in.
    next.gameinfo = working_gameinfo();
    auto next_app = std::make_shared<EventApp>();
    auto second = launch_vpx_session(next_app, good_args(), next.deps());
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(session::stop_vpx_task().has_value());
    ASSERT_TRUE(next_app->wait_for("VPX_SOLO_ENDED", kBound));
    EXPECT_TRUE(slot_empties());
    // Gives up the socket before the next round. working_gameinfo() creates the new emulator
    // before it replaces the old one, so otherwise two of them would share one path for a moment.
    emulator_.reset();
  }
}

TEST_F(LaunchTest, AVpxWhoseWindowDoesNotShowInTimeEndsWithTheHelpersOfItsGroup) {
  Harness harness;
  auto deps = harness.deps();
  VpxWithHelper real;
  deps.spawn_vpx_process = [&](AppHandlePtr, std::string_view, std::string_view, std::string_view,
                               const std::optional<std::filesystem::path>&) -> Result<session::VpxProcessPtr> {
    return real.process();
  };
  // The helper is known before the window's limit passes.
  deps.wait_for_player_window = [&](std::chrono::nanoseconds limit, const std::function<bool()>& running,
                                    std::int64_t) {
    // Blocks until the shell has written the helper's pid. The limit starts counting in the wait
    // below, so a slow start of the shell does not use it up.
    EXPECT_GT(real.helper_pid(), 0);
    WindowWatch watch;
    watch.pause = 5ms;
    return wait_for_player_window(
        limit, running, [] { return false; }, watch);
  };
  // Real time here, since this wait runs on the default clock; kept short because the window never
  // comes.
  deps.player_window_limit = 200ms;
  auto app = std::make_shared<EventApp>();
  auto answer = launch_vpx_session(app, good_args(), deps);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), kWindowLateText);
  EXPECT_TRUE(testing::process_gone(real.pid(), 0ms));
  // Uses the pid remembered during the wait. The helper must go although the launch itself started
  // only the shell.
  EXPECT_TRUE(testing::process_gone(real.helper_pid(), 2s));
  // Neither VPX_READY nor an end event may be sent for a game that was not published.
  EXPECT_TRUE(app->events().empty());
  EXPECT_FALSE(session::vpx_session_active());
}

// A stop with nothing to stop must not be remembered, or it would end the launch that follows it.
TEST_F(LaunchTest, AStopWithoutALaunchUnderWayLeavesTheNextLaunchAlone) {
  ASSERT_TRUE(session::stop_vpx_task().has_value());
  Harness harness;
  harness.gameinfo = working_gameinfo();
  auto app = std::make_shared<EventApp>();
  auto answer = launch_vpx_session(app, good_args(), harness.deps());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_TRUE(session::stop_vpx_task().has_value());
  ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
}

TEST_F(LaunchTest, ASuccessfulLaunchPublishesReportsTheGameAndStartsTheRelay) {
  Harness harness;
  // Two keys that had to be reset; they must be listed by name in the first log line checked
  // below.
  harness.joystick = settings::JoystickFixResult{{"JoyLFlipKey", "JoyRFlipKey"}, true};
  harness.gameinfo = working_gameinfo();
  auto app = std::make_shared<EventApp>();
  auto answer = launch_vpx_session(app, good_args(), harness.deps());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // The relay comes last, after the game information has been sent.
  auto calls = kUpToGameinfo;
  calls.push_back("relay");
  EXPECT_EQ(harness.recorded(), calls);
  EXPECT_TRUE(session::vpx_session_active());
  const auto events = app->events();
  // Checked for all labels and before indexing, so a third event or a missing one stops the test
  // here.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "VPX_READY");
  EXPECT_EQ(events[0].payload, "null");
  EXPECT_EQ(events[1].event, "VPX_GAMEINFO");
  // The payload is a JSON string, so its line breaks appear as a backslash and an n; the log line
  // further down holds the same text with real line breaks.
  EXPECT_EQ(events[1].payload, R"("OK\nFake Table (Tavrix)\nrom=tst_100")");
  EXPECT_EQ(
      harness.log.written(),
      (std::vector<std::string>{
          R"([play] VPX joystick settings reset to 0 before launch: ["JoyLFlipKey", "JoyRFlipKey"])",
          "[play] VPX player window appeared", "Failed to load VPX keyboard mapping for gamepad: APPDATA is not set",
          "GAMEINFO: OK\nFake Table (Tavrix)\nrom=tst_100"}));
  // Stopped, the session ends through its watcher.
  ASSERT_TRUE(session::stop_vpx_task().has_value());
  ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
  EXPECT_TRUE(slot_empties());
}

TEST_F(LaunchTest, AGameinfoThatCannotBeSentClosesThePipeAndKillsVpx) {
  Harness harness;
  harness.gameinfo = working_gameinfo();
  // Only the second event is refused, so the launch has a published session and an open connection
  // when it fails.
  auto app = std::make_shared<EventApp>(std::set<std::string>{"VPX_GAMEINFO"});
  auto answer = launch_vpx_session(app, good_args(), harness.deps());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "emit VPX_GAMEINFO: the window has gone");
  EXPECT_EQ(harness.vpx->tree_kills(), 1);
  ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
  EXPECT_EQ(app->main_events(), (std::vector<std::string>{"VPX_READY", "VPX_SOLO_ENDED"}));
  const auto calls = harness.recorded();
  // The relay must not start for a session that is being killed.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "relay"), 0);
}

TEST_F(LaunchTest, HudTextsAreTrimmedAndLineThreeFallsBackToADash) {
  struct Case {
    const char* name;
    std::string game_name;
    std::optional<std::string> line3;
    std::optional<bool> skip;
    // The two texts the HUD is opened with, name first.
    std::vector<std::string> overlay;  // empty: no HUD
  };
  const Case cases[] = {
      {"blanks around the name", "  Fake Table \t", std::nullopt, std::nullopt, {"Fake Table", "—"}},
      {"an empty line 3", "Fake Table", "", false, {"Fake Table", "—"}},
      {"a line 3 of blanks", "Fake Table", "   ", std::nullopt, {"Fake Table", "—"}},
      {"a line 3 with blanks around", "Fake Table", " Best: 1,000 ", std::nullopt, {"Fake Table", "Best: 1,000"}},
      {"the HUD skipped", "Fake Table", "x", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    auto args = good_args();
    args.solo_overlay_game_name = c.game_name;
    args.solo_overlay_line3 = c.line3;
    args.skip_initial_overlay = c.skip;
    auto app = std::make_shared<EventApp>();
    // Fails at the game information, which comes after the HUD is opened, so the texts are already
    // recorded.
    ASSERT_FALSE(launch_vpx_session(app, args, harness.deps()).has_value());
    ASSERT_TRUE(app->wait_for("VPX_SOLO_ENDED", kBound));
    // The next case's launch is refused until the watcher has let the slot go.
    ASSERT_TRUE(slot_empties());
    EXPECT_EQ(harness.overlay_texts, c.overlay);
    const auto calls = harness.recorded();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "overlay"), c.overlay.empty() ? 0 : 1);
    // The watcher tidies the HUDs up with the slot it was given: an empty one here.
    EXPECT_TRUE(harness.ended_slot_empty);
  }
}

TEST_F(LaunchTest, TheDmdBlockNeedsBothTheVpinmamePathAndTheDmdSettings) {
  struct Case {
    const char* name;
    bool vpm;
    bool dmd;
  };
  for (const Case& c : {Case{"both", true, true}, Case{"only the VPinMAME path", true, false},
                        Case{"only the DMD settings", false, true}, Case{"neither", false, false}}) {
    SCOPED_TRACE(c.name);
    Harness harness;
    // Ends the launch right after the step under test, before any session exists, so the rounds
    // need no waiting in between.
    harness.spawn = fail("stop here");
    auto args = good_args();
    if (c.vpm) args.vpx_vpm_dir = "/vpm/Setup64.exe";
    // Default settings are enough: what counts is that the block is present, not what it holds.
    if (c.dmd) args.dmd = command_args::DmdLaunchConfig{};
    auto app = std::make_shared<EventApp>();
    ASSERT_FALSE(launch_vpx_session(app, args, harness.deps()).has_value());
    const bool both = c.vpm && c.dmd;
    const auto calls = harness.recorded();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dmd"), both ? 1 : 0);
    // The start is given the path the DMD step answered, or none at all if that step did not run.
    EXPECT_EQ(harness.spawned_ini, both ? std::optional<std::filesystem::path>("/tmp/DmdDevice.ini") : std::nullopt);
  }
}

// In the second call VPX is reported as not running and the wait still succeeds, because the
// window is looked for before the process is checked.
TEST_F(LaunchTest, TheWindowWaitCountsItsLimitOnTheClockAndAcceptsAHiddenWindow) {
  auto clock = std::make_shared<ManualClock>();
  WindowWatch watch;
  watch.clock = clock;
  auto late = wait_for_player_window(
      120s, [] { return true; }, [] { return false; }, watch);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "VPX player window did not appear in time");
  EXPECT_EQ(clock->elapsed(), 120s);
  // 120 s in 1200 sleeps makes 100 ms between two looks, and the wait stops exactly at its limit.
  EXPECT_EQ(clock->sleeps().size(), 1200u);
  // The wait takes any window of VPX, shown or not; the watcher below only a shown one.
  EXPECT_TRUE(wait_for_player_window(
                  120s, [] { return false; }, [] { return true; }, watch)
                  .has_value());
}

TEST_F(LaunchTest, TheWatcherAnnouncesOnlyAShownWindowOfTheChild) {
  struct Case {
    const char* name;
    std::optional<platform::TopLevelWindow> window;
    bool flag_raised;
    bool vpx_running;
    bool announced;
    // How often the window was looked up, which shows when the watcher gave up and not just that
    // it stayed quiet.
    std::size_t asked;
  };
  // A hidden window is treated like none: 1200 lookups and no event. With the flag up or VPX ended
  // there is no lookup at all, so both are checked before the window is.
  const Case cases[] = {
      {"shown", platform::TopLevelWindow{1, 42, true}, false, true, true, 1},
      {"hidden", platform::TopLevelWindow{1, 42, false}, false, true, false, 1200},
      {"none", std::nullopt, false, true, false, 1200},
      {"shown but the flag is up", platform::TopLevelWindow{1, 42, true}, true, true, false, 0},
      {"VPX has ended", platform::TopLevelWindow{1, 42, true}, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowWatch watch;
    watch.clock = std::make_shared<ManualClock>();
    std::vector<std::int64_t> asked;
    // Only pid 42 counts as running, so a watcher asking about another process would give up
    // without a lookup.
    watch.running = [&](std::int64_t pid) { return pid == 42 && c.vpx_running; };
    watch.lookup = [&](std::int64_t pid) {
      asked.push_back(pid);
      return c.window;
    };
    auto app = std::make_shared<EventApp>();
    auto flag = std::make_shared<std::atomic<bool>>(c.flag_raised);
    // Called directly and not on a thread, so the events are complete once it returns.
    wait_for_vpx_player_window(app, flag, std::make_shared<std::atomic<std::int64_t>>(42), watch);
    const auto events = app->events();
    if (c.announced) {
      ASSERT_EQ(events.size(), 1u);
      // Goes to the game window's label and not to "main", unlike the launch's own events.
      EXPECT_EQ(events[0].label, "game-window");
      EXPECT_EQ(events[0].event, "vpx-player-window-ready");
      EXPECT_EQ(events[0].payload, "null");
    } else {
      EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(asked.size(), c.asked);
  }
}

// The fake VPX in a VPX folder of its own, and the program's folders in the temporary one.
class VpxProcessTest : public testing::PipeTest {
 protected:
  void SetUp() override {
    PipeTest::SetUp();
    // Points the program's folders into the temporary one before anything asks for them, so no
    // real settings are read or written.
    for (const auto& [name, value] : testing::isolated_env(temp_.path())) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("APPDATA", (temp_.path() / "appdata").c_str(), 1);
    install_.emplace(temp_.path() / "install");
  }
  void TearDown() override {
    // As in LaunchTest, a session left by a failed test would make the next launch refuse to
    // start.
    if (auto left = session::current_vpx_session()) {
      (void)session::kill_vpx_session();
      session::clear_vpx_session(left);
    }
    PipeTest::TearDown();
  }
  testing::FakeVpxInstall& install() { return *install_; }
  // Optional because it can only be built in SetUp, once the environment is in place.
  std::optional<testing::FakeVpxInstall> install_;
};

TEST_F(VpxProcessTest, StartChecksRefuseWhatCannotBePlayed) {
  struct Case {
    const char* name;
    std::string table;
    std::string exe;
    std::string answer;
  };
  const std::string exe = install().executable().string();
  const std::string tables = install().tables_dir().string();
  // Each case is good up to the check it is meant to fail, so the text shows which check answered.
  const Case cases[] = {
      {"a parent-folder component", "../x.vpx", exe, "Invalid filename (path traversal): ../x.vpx"},
      {"an empty name", "  ", exe, "Invalid filename (empty)"},
      {"a missing table", "Missing.vpx", exe, "Table file not found: " + tables + "/Missing.vpx"},
      {"a missing executable", install().table(), exe + ".gone", "VPX executable not found: " + exe + ".gone"},
      {"an executable without a folder", install().table(), "VPinballX64.exe",
       "VPX executable has no parent directory"},
  };
  // The bare name must exist in the current folder to reach the parent check.
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back after the loop.
  std::filesystem::current_path(install().vpx_dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<EventApp>();
    auto started = spawn_vpx_process(app, c.table, c.exe, tables, std::nullopt);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), c.answer);
    // Playing a table by this other way must give the same refusals with the same texts.
    auto booted = boot_vpx(app, c.table, c.exe, tables);
    ASSERT_FALSE(booted.has_value());
    EXPECT_EQ(booted.error(), c.answer);
  }
  std::filesystem::current_path(previous);
}

TEST_F(VpxProcessTest, VpxStartsInItsFolderOnTheTableWithTheDmdVariableOnlyWhenGiven) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> ini;
  };
  for (const Case& c : {Case{"with a DmdDevice.ini", "/vpm/DmdDevice.ini"}, Case{"without", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // Without this the second round could read the record the first one left.
    std::filesystem::remove(install().record_path());
    // VPX ends at once without a window, which is enough: the record holds what it was started
    // with.
    install().configure({{"exit_before_window_ms", 0}, {"exit_code", 3}});
    ::setenv("DMDDEVICE_CONFIG", "/inherited/must/not/leak", 1);
    // The first round keeps an inherited value that the given path must replace; the second starts
    // without the variable and must not gain one.
    if (!c.ini) ::unsetenv("DMDDEVICE_CONFIG");
    auto app = std::make_shared<EventApp>();
    auto vpx = spawn_vpx_process(app, install().table(), install().executable().string(),
                                 install().tables_dir().string(), c.ini);
    ::unsetenv("DMDDEVICE_CONFIG");
    ASSERT_TRUE(vpx.has_value()) << vpx.error();
    // The record is read only after VPX has ended, so it is complete.
    ASSERT_TRUE((*vpx)->wait_exited_for(kBound));
    (*vpx)->release();
    const auto record = install().record();
    ASSERT_TRUE(record.has_value());
    // The table is passed relative to the VPX folder, which works because that is also the working
    // folder checked next.
    EXPECT_EQ((*record)["argv"], nlohmann::json({"-minimized", "-exit", "-play", "Tables/Fake Table.vpx"}));
    // A process sees its working folder with links resolved, so the expected path is resolved as
    // well.
    EXPECT_EQ((*record)["cwd"], std::filesystem::canonical(install().vpx_dir()).string());
    EXPECT_EQ((*record)["DMDDEVICE_CONFIG"], c.ini ? nlohmann::json(c.ini->string()) : nlohmann::json(nullptr));
    // VPX leads a process group of its own. Ending its tree by that group therefore reaches its
    // helpers but not this program.
    EXPECT_EQ((*record)["pgid"], (*record)["pid"]);
  }
}

TEST_F(VpxProcessTest, BootVpxPlaysOnceAndAnswersWhenVpxHasEnded) {
  // An exit code other than 0 on purpose: the answer below must still be a success, as it only
  // says that VPX has ended.
  install().configure({{"exit_before_window_ms", 50}, {"exit_code", 7}});
  auto app = std::make_shared<EventApp>();
  auto answer = boot_vpx(app, install().table(), install().executable().string(), install().tables_dir().string());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  const auto record = install().record();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ((*record)["DMDDEVICE_CONFIG"], nullptr);
  // Playing this way leaves no session behind that could block a launch.
  EXPECT_FALSE(session::vpx_session_active());
}

// End to end on a private display with the fake VPX and every real collaborator.
class SoloGameTest : public VpxProcessTest {
 protected:
  void SetUp() override {
    VpxProcessTest::SetUp();
    // Skipping here keeps the test body from running, but TearDown still runs.
    if (!xvfb_.ready()) GTEST_SKIP() << "Xvfb could not start";
    // Coin on "5" (scan code 6), Start on "1" (scan code 2).
    std::filesystem::create_directories(temp_.path() / "appdata" / "VPinballX");
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // program reads it.
    std::ofstream(temp_.path() / "appdata" / "VPinballX" / "VPinballX.ini")
        << "[Player]\nAddCreditKey=6\nStartGameKey=2\nLFlipKey=42\n";
    std::ofstream(temp_.path() / "tst_100.zip") << "rom bytes";
    std::filesystem::create_directories(temp_.path() / "roms");
    std::filesystem::rename(temp_.path() / "tst_100.zip", temp_.path() / "roms" / "tst_100.zip");
    // Delays the window, so the launch really has to wait for it instead of finding it at the
    // first look.
    install().configure({{"window_delay_ms", 300}});
  }

  Result<Json> start(AppHandlePtr app) {
    // The real verification runs here, so the hashes in the manifest are taken from the files
    // themselves.
    const auto table_md5 = file_hash::md5_file(install().tables_dir() / install().table()).value();
    const auto rom_md5 = file_hash::md5_file(temp_.path() / "roms" / "tst_100.zip").value();
    const Json manifest = Json::array({
        {{"software", "VPX"}, {"subset", "tables"}, {"md5", table_md5}, {"filename", install().table()}},
        {{"software", "PINMAME"}, {"subset", "roms"}, {"md5", rom_md5}, {"filename", "tst_100.zip"}},
    });
    // Leaves out all the optional settings that end the argument list, so the game runs with the
    // program's defaults.
    return start_solo_game(std::move(app), "tst_100", install().table(), install().executable().string(),
                           install().tables_dir().string(), (temp_.path() / "roms").string(), manifest.dump(),
                           "Fake Table", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

  // Up to the first snapshot: the events in order, the session published.
  void expect_running(EventApp& app) {
    ASSERT_TRUE(app.wait_for("VPX_RAMDUMP", kBound));
    const auto main = app.main_events();
    // At least three, because more snapshots may arrive between the wait and this look.
    ASSERT_GE(main.size(), 3u);
    EXPECT_EQ(main[0], "VPX_READY");
    EXPECT_EQ(main[1], "VPX_GAMEINFO");
    EXPECT_EQ(main[2], "VPX_RAMDUMP");
    EXPECT_EQ(app.wait_for("VPX_GAMEINFO", kBound)->payload, R"("OK\nFake Table (Tavrix)\nrom=tst_100")");
    // Sent by a separate thread to another window, so its place among the events above is not
    // fixed and it is waited for on its own.
    EXPECT_TRUE(app.wait_for("vpx-player-window-ready", kBound).has_value());
    EXPECT_TRUE(session::vpx_session_active());
  }

  void expect_ended(EventApp& app, pid_t vpx) {
    ASSERT_TRUE(app.wait_for("VPX_SOLO_ENDED", kBound));
    // Nothing may follow the end event on "main", not even a snapshot still on its way.
    EXPECT_EQ(app.main_events().back(), "VPX_SOLO_ENDED");
    EXPECT_TRUE(slot_empties());
    // Keys the program pressed for VPX must be let go, or they would stay down for other programs
    // on the display.
    EXPECT_TRUE(testing::wait_until([] { return key_injection::held_vpx_keys().empty(); }, kBound));
    EXPECT_TRUE(testing::process_gone(vpx, kBound));
  }

  // A session's threads wind down on its stop flag within a cycle or two of its end. The display
  // goes with the test: one of them still on it when it goes would end the process. (The system
  // keeps 15 characters of a thread's name.)
  void TearDown() override {
    const char* threads[] = {"exit-combo", "vpm-ramdump", "vpx-end-watcher", "vpx-window-watc", "overlay-solo"};
    for (const char* name : threads) {
      // Looks for the threads in this process by name, each with its own bound, and reports the
      // name of one that stays.
      EXPECT_TRUE(testing::wait_until([&] { return !testing::has_thread(::getpid(), name); }, kBound)) << name;
    }
    VpxProcessTest::TearDown();
  }

  // Created with the fixture, before SetUp, and destroyed after TearDown, so the display is there
  // for as long as a session's threads may use it.
  testing::XvfbServer xvfb_{"1024x768x24"};
};

TEST_F(SoloGameTest, HoldingCoinAndStartQuitsTheGame) {
  auto app = std::make_shared<EventApp>();
  auto answer = start(app);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  expect_running(*app);
  // The fake VPX writes its own pid into its record, which identifies the process whose end is
  // checked later.
  const pid_t vpx = (*install().record())["pid"];
  // Coin and Start held on the keyboard until VPX has gone.
  ASSERT_TRUE(platform::send_scan_code(6, false));
  // The second argument is false for a press and true for a release. Codes 6 and 2 are the ones
  // SetUp wrote to the ini as the coin and start keys.
  ASSERT_TRUE(platform::send_scan_code(2, false));
  // Kept in a variable and asserted only after both keys are released, so a failure does not leave
  // them held.
  const bool ended = app->wait_for("VPX_SOLO_ENDED", kBound).has_value();
  platform::send_scan_code(2, true);
  platform::send_scan_code(6, true);
  ASSERT_TRUE(ended);
  expect_ended(*app, vpx);
}

TEST_F(SoloGameTest, StoppingEndsTheGame) {
  auto app = std::make_shared<EventApp>();
  auto answer = start(app);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  expect_running(*app);
  const pid_t vpx = (*install().record())["pid"];
  // Returns once the stop is under way or done; the end itself is then checked through the
  // watcher's event and the process.
  auto stopped = session::stop_vpx_play();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_TRUE(stopped->is_null());
  expect_ended(*app, vpx);
  // A second stop finds nothing to do.
  EXPECT_TRUE(session::stop_vpx_play().value().is_null());
}

}  // namespace
}  // namespace tavrix::solo_launch

namespace tavrix::solo_launch {
namespace {

TEST_F(SoloGameTest, APlayerWindowOfAnotherProcessDoesNotCount) {
  // Another program shows a window with the player's title.
  testing::FakeEmulatorProcess other(
      {"--socket", (temp_.path() / "other.sock").string(), "--window", "Visual Pinball Player"}, {});
  // The other program has to be up before VPX starts, or its window would not be there to be
  // mistaken.
  ASSERT_TRUE(other.ready());
  // VPX ends after 300 ms without showing a window, so a success below could only come from the
  // other program's one.
  install().configure({{"exit_before_window_ms", 300}});
  auto app = std::make_shared<EventApp>();
  auto vpx = spawn_vpx_process(app, install().table(), install().executable().string(), install().tables_dir().string(),
                               std::nullopt);
  ASSERT_TRUE(vpx.has_value()) << vpx.error();
  // The default collaborators, so the real search by process id is what is tested.
  const auto deps = default_launch_deps();
  auto shown = deps.wait_for_player_window(
      120s, [&] { return (*vpx)->running(); }, (*vpx)->pid());
  ASSERT_FALSE(shown.has_value());
  // The text for a closed VPX and not the one for a late window: the wait noticed the exit long
  // before its 120 s were over.
  EXPECT_EQ(shown.error(), "VPX s'est fermé avant d'afficher la table");
  (*vpx)->release();
  // The title alone would have taken the other program's window.
  EXPECT_EQ(platform::list_windows_by_title("Visual Pinball Player").size(), 1u);
}

}  // namespace
}  // namespace tavrix::solo_launch
