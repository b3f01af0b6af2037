#include "launch/exit_combo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_emulator/vpm_test_support.hpp"
#include "platform/keys.hpp"
#include "platform/linux/x11_windows.hpp"
#include "support/xvfb.hpp"

namespace tavrix::exit_combo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCoin = 14;
constexpr std::uint32_t kStart = 10;

// Virtual time: every sleep or wait moves it on; the keys are down as a function of it. Without
// key_events the desktop tells no key changes and the loop polls; with them a wait lasts until
// Coin or Start changes (to the millisecond) or its timeout.
struct ScriptedRun {
  Clock::time_point start{};
  Clock::duration now = {};
  std::function<bool(std::uint32_t key, Clock::duration at)> down;
  std::optional<Clock::duration> stop_at;
  bool key_events = false;
  play::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<Clock::duration> escapes;
  std::vector<std::uint32_t> reads;
  int waits = 0;
  int opens = 0;
  testing::LogRecorder log;

  void pass(Clock::duration duration) {
    now += duration;
    if (stop_at && now >= *stop_at) stop->store(true);
  }
  bool changes_at(Clock::duration at) const {
    return down(kCoin, at) != down(kCoin, now) || down(kStart, at) != down(kStart, now);
  }
  platform::KeyChange wait(std::chrono::milliseconds timeout) {
    if (!key_events) return platform::KeyChange::Unavailable;
    ++waits;
    for (auto waited = 1ms; waited <= timeout; waited += 1ms) {
      if (changes_at(now + waited)) {
        pass(waited);
        return platform::KeyChange::Changed;
      }
    }
    pass(timeout);
    return platform::KeyChange::TimedOut;
  }

  ExitComboDeps deps() {
    ExitComboDeps deps;
    deps.action_scan_code = [](std::string_view) { return std::optional<std::uint16_t>(); };
    deps.virtual_key_of_scan_code = [](std::uint32_t) { return 0u; };
    deps.open_key_state = [this] {
      ++opens;
      return KeyState{
          .is_down =
              [this](std::uint32_t key) {
                reads.push_back(key);
                return down(key, now);
              },
          .wait_for_change = [this](std::chrono::milliseconds timeout) { return wait(timeout); },
      };
    };
    deps.send_key = [this](std::uint16_t code) {
      EXPECT_EQ(code, kEscapeScanCode);
      escapes.push_back(now);
    };
    deps.now = [this] { return start + now; };
    deps.sleep = [this](std::chrono::milliseconds duration) { pass(duration); };
    deps.log = [this](log::Level level, std::string_view text) { log.add(level, text); };
    return deps;
  }
  void run() { exit_combo_loop(stop, kCoin, kStart, deps()); }
};

// Both keys down during [from, to).
std::function<bool(std::uint32_t, Clock::duration)> held_during(
    std::vector<std::pair<Clock::duration, Clock::duration>> spans) {
  return [spans](std::uint32_t, Clock::duration at) {
    for (const auto& [from, to] : spans) {
      if (at >= from && at < to) return true;
    }
    return false;
  };
}

TEST(ExitCombo, EscapeGoesOutOnlyAfterThreeWholeSecondsOfHolding) {
  struct Case {
    const char* name;
    std::vector<std::pair<Clock::duration, Clock::duration>> held;
    std::optional<Clock::duration> stop_at;
    std::vector<Clock::duration> escapes;
  };
  const Case cases[] = {
      {"held 2.9 s twice: nothing, each hold starts from zero", {{100ms, 3000ms}, {3100ms, 6000ms}}, 7s, {}},
      {"held without a break: one Escape right after the third second", {{100ms, 60s}}, 60s, {3100ms}},
      {"the stop flag while held: no Escape", {{100ms, 60s}}, 2s, {}},
  };
  for (const bool key_events : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (key_events ? ", waiting for key changes" : ", polling"));
      ScriptedRun run;
      run.down = held_during(c.held);
      run.stop_at = c.stop_at;
      run.key_events = key_events;
      run.run();
      EXPECT_EQ(run.escapes, c.escapes);
      if (!c.escapes.empty()) {
        EXPECT_EQ(run.log.written(), std::vector<std::string>{std::string(kFiredText)});
        // The loop ended when it fired, long before the stop.
        EXPECT_FALSE(run.stop->load());
      }
    }
  }
}

TEST(ExitCombo, WhileThePairIsNotHeldTheLoopWakesOnlyForKeyChangesOrTheIdleBound) {
  struct Case {
    const char* name;
    std::function<bool(std::uint32_t, Clock::duration)> down;
    int waits;
    std::size_t reads;
  };
  const Case cases[] = {
      {"no key touched for 10 s: one cycle a second", [](std::uint32_t, Clock::duration) { return false; }, 10, 10},
      // Coin alone from 2.5 s to 4.5 s: each change wakes the loop at once, and Start is read while
      // Coin is down.
      {"Coin pressed and released",
       [](std::uint32_t key, Clock::duration at) { return key == kCoin && at >= 2500ms && at < 4500ms; }, 11, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run;
    run.down = c.down;
    run.stop_at = 10s;
    run.key_events = true;
    run.run();
    EXPECT_EQ(run.waits, c.waits);
    EXPECT_EQ(run.reads.size(), c.reads);
    EXPECT_TRUE(run.escapes.empty());
  }
}

TEST(ExitCombo, AHoldIsTimedFromTheKeyChangeThatCompletedIt) {
  ScriptedRun run;
  // Start is down throughout; Coin from 1234 ms on.
  run.down = [](std::uint32_t key, Clock::duration at) { return key == kStart || at >= 1234ms; };
  run.stop_at = 60s;
  run.key_events = true;
  run.run();
  // Polled every 50 ms from the press on: the first poll past three whole seconds fires.
  EXPECT_EQ(run.escapes, std::vector<Clock::duration>{4234ms});
  EXPECT_EQ(run.waits, 2);
}

TEST(ExitCombo, StartIsReadOnlyWhileCoinIsDown) {
  ScriptedRun run;
  run.down = [](std::uint32_t key, Clock::duration at) { return key == kStart || at >= 100ms; };
  run.stop_at = 150ms;
  run.run();
  EXPECT_EQ(run.reads, (std::vector<std::uint32_t>{kCoin, kCoin, kCoin, kStart}));
}

TEST(ExitCombo, ASessionOpensItsKeyStateOnce) {
  ScriptedRun run;
  run.down = [](std::uint32_t, Clock::duration) { return false; };
  run.stop_at = 1s;
  run.run();
  EXPECT_EQ(run.reads.size(), 20u);
  EXPECT_EQ(run.opens, 1);
}

// On a private display: the real key state, read through one connection for the whole hold.
TEST(ExitCombo, ASessionKeepsOneConnectionToTheDesktop) {
  testing::XvfbServer xvfb{"640x480x24"};
  if (!xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  constexpr std::uint16_t kAScanCode = 0x1E;
  const std::uint32_t a_key = platform::virtual_key_of_scan_code(kAScanCode);
  ASSERT_TRUE(platform::send_scan_code(kAScanCode, false));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  Clock::duration now{};
  std::vector<Clock::duration> escapes;
  ExitComboDeps deps = default_exit_combo_deps();
  deps.now = [&] { return Clock::time_point{} + now; };
  deps.sleep = [&](std::chrono::milliseconds duration) {
    now += duration;
    if (now >= 10s) stop->store(true);
  };
  deps.send_key = [&](std::uint16_t) { escapes.push_back(now); };
  const auto opened_before = platform::x11::displays_opened();
  // The held key serves as both Coin and Start: each of the 61 polls reads it twice.
  exit_combo_loop(stop, a_key, a_key, deps);
  const auto opened = platform::x11::displays_opened() - opened_before;
  platform::send_scan_code(kAScanCode, true);
  EXPECT_EQ(escapes, (std::vector<Clock::duration>{3s}));
  EXPECT_EQ(opened, 1u);
}

// What a loop on its own thread did through its key state, for the test to wait on.
class KeyStateLog {
 public:
  // The real key state of the default deps, each read of `key` and each wait's outcome noted.
  KeyState wrap(KeyState keys, std::uint32_t key) {
    return KeyState{
        .is_down =
            [this, keys, key](std::uint32_t asked) {
              if (asked == key) note([&] { ++reads_; });
              return keys.is_down(asked);
            },
        .wait_for_change =
            [this, keys](std::chrono::milliseconds timeout) {
              const auto change = keys.wait_for_change(timeout);
              note([&] { waits_.push_back(change); });
              return change;
            },
    };
  }
  // The outcomes of the waits once there are at least `count`, and the reads made by then;
  // nothing when the loop took longer than the bound.
  std::optional<std::pair<std::vector<platform::KeyChange>, int>> after_waits(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return waits_.size() >= count; })) return std::nullopt;
    return std::pair{waits_, reads_};
  }
  // Whether a wait ended by a key change within the bound.
  bool woken_by_a_change() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] {
      return std::find(waits_.begin(), waits_.end(), platform::KeyChange::Changed) != waits_.end();
    });
  }

 private:
  template <typename Change>
  void note(Change change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  std::vector<platform::KeyChange> waits_;
};

// A loop's thread, stopped and joined when the test ends early.
struct LoopThread {
  play::StopFlag stop;
  std::thread thread;
  ~LoopThread() {
    stop->store(true);
    if (thread.joinable()) thread.join();
  }
};

// On a private display, with the real key state and clock: with no key touched the loop waits
// for a key change through the idle bound, with a read of Coin per wait; a press ends the wait.
TEST(ExitCombo, AtRestTheLoopWaitsForKeyChangesAndAPressWakesIt) {
  testing::XvfbServer xvfb{"640x480x24"};
  if (!xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  constexpr std::uint16_t kCoinScanCode = 0x1E;
  constexpr std::uint16_t kStartScanCode = 0x30;
  const std::uint32_t coin = platform::virtual_key_of_scan_code(kCoinScanCode);
  const std::uint32_t start = platform::virtual_key_of_scan_code(kStartScanCode);
  KeyStateLog log;
  std::vector<std::uint16_t> sent;
  ExitComboDeps deps = default_exit_combo_deps();
  deps.open_key_state = [&, open = deps.open_key_state] { return log.wrap(open(), coin); };
  deps.send_key = [&](std::uint16_t code) { sent.push_back(code); };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  LoopThread loop{stop, std::thread([&] { exit_combo_loop(stop, coin, start, deps); })};

  // A poll would have read Coin 20 times by the end of the first wait.
  const auto at_rest = log.after_waits(1);
  ASSERT_TRUE(at_rest.has_value());
  EXPECT_EQ(at_rest->first, std::vector<platform::KeyChange>{platform::KeyChange::TimedOut});
  EXPECT_LE(at_rest->second, 2);

  ASSERT_TRUE(platform::send_scan_code(kCoinScanCode, false));
  EXPECT_TRUE(log.woken_by_a_change());
  // The release wakes the loop, which then sees the stop flag.
  stop->store(true);
  platform::send_scan_code(kCoinScanCode, true);
  loop.thread.join();
  EXPECT_TRUE(sent.empty());
}

// On a private display whose server ends during the watch: the loop ends with its log line and
// the process goes on.
TEST(ExitCombo, ALostDisplayEndsTheWatchWithALogLine) {
  testing::XvfbServer xvfb{"640x480x24"};
  if (!xvfb.ready()) GTEST_SKIP() << "Xvfb could not start";
  const std::uint32_t coin = platform::virtual_key_of_scan_code(0x1E);
  const std::uint32_t start = platform::virtual_key_of_scan_code(0x30);
  KeyStateLog keys;
  testing::LogRecorder log;
  ExitComboDeps deps = default_exit_combo_deps();
  deps.open_key_state = [&, open = deps.open_key_state] { return keys.wrap(open(), coin); };
  deps.log = [&](log::Level level, std::string_view text) { log.add(level, text); };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> ended;
  auto done = ended.get_future();
  LoopThread loop{stop, std::thread([&] {
                    exit_combo_loop(stop, coin, start, deps);
                    ended.set_value();
                  })};

  ASSERT_TRUE(keys.after_waits(1).has_value());
  xvfb.kill_now();
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  loop.thread.join();
  const auto waits = keys.after_waits(2);
  ASSERT_TRUE(waits.has_value());
  EXPECT_EQ(waits->first.back(), platform::KeyChange::Lost);
  EXPECT_EQ(log.written(), std::vector<std::string>{std::string(kDisplayLostText)});
}

TEST(ExitCombo, ArmingNeedsBothKeysAndLooksUpExtendedCodesInTheirPrefixedForm) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> coin;
    std::optional<std::uint16_t> start;
    bool started;
    std::vector<std::uint32_t> looked_up;
  };
  const Case cases[] = {
      {"both known", 0x06, 0x02, true, {0x06, 0x02}},
      {"an extended Coin key", 0x9D, 0x02, true, {0xE01D, 0x02}},
      {"no StartGameKey", 0x06, std::nullopt, false, {0x06}},
      {"a code without a virtual key", 0x06, 0x7F, false, {0x06, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogRecorder log;
    std::vector<std::uint32_t> looked_up;
    auto stop = std::make_shared<std::atomic<bool>>(true);
    ExitComboDeps deps = default_exit_combo_deps();
    deps.action_scan_code = [&](std::string_view action) {
      return action == kCoinAction ? c.coin : action == kStartAction ? c.start : std::nullopt;
    };
    deps.virtual_key_of_scan_code = [&](std::uint32_t code) -> std::uint32_t {
      looked_up.push_back(code);
      return code == 0x7F ? 0 : code + 1;
    };
    deps.log = [&](log::Level level, std::string_view text) { log.add(level, text); };
    EXPECT_EQ(start_exit_combo(stop, deps), c.started);
    EXPECT_EQ(looked_up, c.looked_up);
    if (c.started) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0].level, log::Level::Warn);
      EXPECT_EQ(log.lines()[0].text, kUnavailableText);
    }
  }
}

}  // namespace
}  // namespace tavrix::exit_combo
