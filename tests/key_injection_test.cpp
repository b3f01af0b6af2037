#include "session/key_injection.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_vpx/fake_vpx_support.hpp"
#include "platform/child_process.hpp"
#include "platform/keys.hpp"
#include "platform/monitors.hpp"
#include "platform/windows.hpp"
#include "support/xvfb.hpp"

namespace tavrix::key_injection {
namespace {

using namespace std::chrono_literals;

constexpr platform::WindowId kPlayer = 77;

// Records every window call and event in order, as text.
class RecordingKeys {
 public:
  explicit RecordingKeys(bool window_present = true) : window_present_(window_present) {
    previous_ = set_key_backend(backend());
    release_all_vpx_keys();
    clear();
  }
  ~RecordingKeys() {
    release_all_vpx_keys();
    set_key_backend(std::move(previous_));
  }

  KeyBackend backend() {
    KeyBackend keys;
    keys.find_player_window = [this]() -> std::optional<platform::WindowId> {
      add("find");
      if (!window_present_) return std::nullopt;
      return kPlayer;
    };
    keys.restore = [this](platform::WindowId window) { add("restore " + std::to_string(window)); };
    keys.set_foreground = [this](platform::WindowId window) { add("foreground " + std::to_string(window)); };
    keys.send = [this](std::uint16_t code, bool release) {
      add((release ? "release " : "press ") + std::to_string(code));
    };
    keys.sleep = [this](std::chrono::milliseconds duration) { add("sleep " + std::to_string(duration.count())); };
    return keys;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  void add(std::string text) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(text));
  }
  bool window_present_;
  KeyBackend previous_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST(KeyInjection, EventsFollowTheHeldSetAndTheFocusMark) {
  struct Step {
    std::uint16_t code;
    bool pressed;
  };
  struct Case {
    const char* name;
    bool window_present;
    std::vector<Step> steps;
    Calls expected;
  };
  const Case cases[] = {
      {"two presses of one code send one press",
       true,
       {{30, true}, {30, true}},
       {"find", "restore 77", "foreground 77", "press 30"}},
      {"a release of a code never pressed sends nothing", true, {{30, false}}, {}},
      {"press then release, the window touched once",
       true,
       {{30, true}, {31, true}, {30, false}, {31, false}},
       {"find", "restore 77", "foreground 77", "press 30", "press 31", "release 30", "release 31"}},
      {"a missing window is not looked for again, events still go out",
       false,
       {{30, true}, {31, true}, {30, false}},
       {"find", "press 30", "press 31", "release 30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingKeys keys(c.window_present);
    for (const auto& step : c.steps) set_vpx_key_state(step.code, step.pressed);
    EXPECT_EQ(keys.calls(), c.expected);
  }
}

TEST(KeyInjection, ReleasingAllSendsAReleasePerHeldKeyAndFocusesAgainAfterwards) {
  RecordingKeys keys;
  set_vpx_key_state(30, true);
  set_vpx_key_state(157, true);
  EXPECT_EQ(held_vpx_keys(), (std::vector<std::uint16_t>{30, 157}));
  EXPECT_TRUE(vpx_window_focused());
  keys.clear();
  release_all_vpx_keys();
  EXPECT_EQ(keys.calls(), (Calls{"release 30", "release 157"}));
  EXPECT_TRUE(held_vpx_keys().empty());
  EXPECT_FALSE(vpx_window_focused());
  keys.clear();
  set_vpx_key_state(30, true);
  EXPECT_EQ(keys.calls(), (Calls{"find", "restore 77", "foreground 77", "press 30"}));
}

TEST(KeyInjection, ATapForegroundsThePlayerAndLeavesTheHeldSetAlone) {
  struct Case {
    const char* name;
    bool window_present;
    Calls expected;
  };
  const Case cases[] = {
      {"with the player window", true, {"find", "foreground 77", "press 1", "sleep 60", "release 1"}},
      {"without it the events still go out", false, {"find", "press 1", "sleep 60", "release 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingKeys keys(c.window_present);
    send_key_to_vpx(1);
    EXPECT_EQ(keys.calls(), c.expected);
    EXPECT_TRUE(held_vpx_keys().empty());
    EXPECT_FALSE(vpx_window_focused());
  }
}

TEST(KeyInjection, NoKeyStaysDownWhenPressesRaceAReleaseOfAll) {
  RecordingKeys keys;
  std::atomic<bool> done{false};
  std::thread gamepad([&] {
    for (int round = 0; round < 2000; ++round) {
      const auto code = static_cast<std::uint16_t>(2 + round % 5);
      set_vpx_key_state(code, true);
      if (round % 3 == 0) set_vpx_key_state(code, false);
    }
    done = true;
  });
  while (!done) release_all_vpx_keys();
  gamepad.join();
  release_all_vpx_keys();
  // Every code's last event is a release.
  std::map<std::string, std::string> last;
  for (const auto& call : keys.calls()) {
    const auto space = call.find(' ');
    const auto verb = call.substr(0, space);
    if (verb == "press" || verb == "release") last[call.substr(space + 1)] = verb;
  }
  for (const auto& [code, verb] : last) EXPECT_EQ(verb, "release") << "code " << code;
  EXPECT_TRUE(held_vpx_keys().empty());
}

TEST(KeyInjection, APressWhoseReleaseOvertookItIsReleasedAgain) {
  RecordingKeys keys;
  set_vpx_key_state(40, true);
  // The stop releases everything just as the gamepad's press of 30 is about to go out.
  KeyBackend racing = keys.backend();
  const auto record = racing.send;
  bool swept = false;
  racing.send = [&](std::uint16_t code, bool release) {
    if (code == 30 && !release && !swept) {
      swept = true;
      release_all_vpx_keys();
    }
    record(code, release);
  };
  auto previous = set_key_backend(racing);
  keys.clear();
  set_vpx_key_state(30, true);
  set_key_backend(std::move(previous));
  EXPECT_EQ(keys.calls(), (Calls{"release 30", "release 40", "press 30", "release 30"}));
  EXPECT_TRUE(held_vpx_keys().empty());
  // Its own release later finds nothing held and sends nothing more.
  keys.clear();
  set_vpx_key_state(30, false);
  EXPECT_TRUE(keys.calls().empty());
}

TEST(DesktopKeys, ScanCodesMapToTheirKeysAndExtendedFormsAgree) {
  EXPECT_EQ(platform::virtual_key_of_scan_code(0x01), 9u);
  EXPECT_EQ(platform::virtual_key_of_scan_code(0x1E), 38u);
  EXPECT_EQ(platform::virtual_key_of_scan_code(0xE01D), 105u);
  EXPECT_EQ(platform::virtual_key_of_scan_code(0x9D), 105u);
  EXPECT_EQ(platform::virtual_key_of_scan_code(0xE036), 0u);
  EXPECT_EQ(platform::virtual_key_of_scan_code(0), 0u);
}

// The fake VPX started with its player window shown, writing the keys it gets to key_log; none
// when the window did not show within 10 s.
std::shared_ptr<platform::ChildProcess> show_fake_vpx(testing::FakeVpxInstall& install,
                                                      const std::filesystem::path& key_log) {
  install.configure({{"serve_emulator", false}, {"key_log", key_log.string()}});
  platform::ChildLaunch launch{
      install.executable(), {"-minimized", "-exit", "-play", "Tables/" + install.table()}, install.vpx_dir(), {}};
  auto child = platform::ChildProcess::spawn(launch);
  if (!child) {
    ADD_FAILURE() << child.error();
    return nullptr;
  }
  std::optional<platform::TopLevelWindow> window;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       !(window && window->visible) && std::chrono::steady_clock::now() < deadline;) {
    window = platform::find_window_of_process("Visual Pinball Player", (*child)->pid());
    // Each look-up is a connection to the display: ask at the pace of the product's own watch.
    if (!(window && window->visible)) (*child)->wait_exited_for(20ms);
  }
  if (!(window && window->visible)) {
    ADD_FAILURE() << "the player window did not show";
    return nullptr;
  }
  return *child;
}

// A private display with the fake VPX's player window shown, writing the keys it gets to its log.
struct ShownPlayer {
  testing::XvfbServer xvfb{"1024x768x24"};
  testing::TempDir temp;
  testing::FakeVpxInstall install{temp.path()};
  std::filesystem::path key_log = temp.path() / "keys.log";
  std::shared_ptr<platform::ChildProcess> child = xvfb.ready() ? show_fake_vpx(install, key_log) : nullptr;

  // Escape sent the way the program sends it ends the fake VPX; then every key it got, in order.
  std::optional<std::string> keys_after_escape() {
    send_key_to_vpx(1);
    if (!child->wait_exited_for(10s)) {
      ADD_FAILURE() << "the fake VPX did not end: " << testing::read_file(key_log);
      return std::nullopt;
    }
    child->reap();
    return testing::read_file(key_log);
  }
};

// On a private display: injected keys are down for the desktop and reach the player window.
TEST(DesktopKeys, InjectedKeysReachTheFakeVpxWindow) {
  ShownPlayer player;
  if (!player.xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(player.child);

  set_key_backend(desktop_key_backend());
  set_vpx_key_state(0x1E, true);
  EXPECT_TRUE(platform::virtual_key_is_down(38));
  EXPECT_EQ(held_vpx_keys(), (std::vector<std::uint16_t>{0x1E}));
  release_all_vpx_keys();
  EXPECT_FALSE(platform::virtual_key_is_down(38));

  EXPECT_EQ(player.keys_after_escape(), std::optional<std::string>("press 38\nrelease 38\npress 9\n"));
}

// On a private display: a wait for key changes ends at each injected press or release, the keys
// still reaching the focused player window, and with no key touched it lasts its timeout.
TEST(DesktopKeys, AWaitForKeyChangesSeesInjectedKeysWithoutTakingThem) {
  ShownPlayer player;
  if (!player.xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(player.child);
  platform::KeyStateReader reader;
  EXPECT_FALSE(reader.is_down(38));
  EXPECT_EQ(reader.wait_for_change(50ms), platform::KeyChange::TimedOut);

  set_key_backend(desktop_key_backend());
  set_vpx_key_state(0x1E, true);
  EXPECT_EQ(reader.wait_for_change(20s), platform::KeyChange::Changed);
  EXPECT_TRUE(reader.is_down(38));
  release_all_vpx_keys();
  EXPECT_EQ(reader.wait_for_change(20s), platform::KeyChange::Changed);
  EXPECT_FALSE(reader.is_down(38));
  EXPECT_EQ(reader.wait_for_change(50ms), platform::KeyChange::TimedOut);

  EXPECT_EQ(player.keys_after_escape(), std::optional<std::string>("press 38\nrelease 38\npress 9\n"));
}

// On a private display whose server ends while a wait is on: the wait answers Lost, so do the
// next ones, and the process goes on (Xlib's default would end it).
TEST(DesktopKeys, AWaitOnADisplayThatGoesAwayAnswersLostAndTheProcessLives) {
  testing::XvfbServer xvfb{"640x480x24"};
  if (!xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  platform::KeyStateReader reader;
  ASSERT_EQ(reader.wait_for_change(50ms), platform::KeyChange::TimedOut);
  std::promise<platform::KeyChange> waited;
  auto answer = waited.get_future();
  std::thread waiter([&] { waited.set_value(reader.wait_for_change(60s)); });
  xvfb.kill_now();
  const bool answered = answer.wait_for(20s) == std::future_status::ready;
  waiter.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answer.get(), platform::KeyChange::Lost);
  EXPECT_EQ(reader.wait_for_change(50ms), platform::KeyChange::Lost);
  EXPECT_FALSE(reader.is_down(38));
}

// On a private display: threads that each open, use and close connections of their own at once
// (a key reader's raw key events, injected keys, RandR, window look-ups, as a game session
// runs them) leave each other whole. The X extension libraries keep lists shared by the whole
// process, which a connection closing on another thread used to free under a reader's feet.
TEST(DesktopKeys, ConnectionsOpenedAndClosedOnManyThreadsAtOnceLeaveEachOtherWhole) {
  testing::XvfbServer xvfb{"640x480x24"};
  if (!xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  constexpr int kRounds = 150;
  const std::vector<std::function<void()>> uses = {
      [] {
        platform::KeyStateReader reader;
        reader.is_down(38);
        reader.wait_for_change(0ms);
      },
      [] {
        platform::send_scan_code(0x1E, false);
        platform::send_scan_code(0x1E, true);
      },
      [] { platform::list_monitors(); },
      [] { platform::list_windows_by_title("Visual Pinball Player"); },
  };
  std::vector<std::thread> threads;
  for (const auto& use : uses) {
    for (int copy = 0; copy < 2; ++copy) {
      threads.emplace_back([&use] {
        for (int round = 0; round < kRounds; ++round) use();
      });
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(platform::virtual_key_is_down(38));
  EXPECT_FALSE(platform::list_monitors().monitors.empty());
}

}  // namespace
}  // namespace tavrix::key_injection
