#include "launch/exit_combo.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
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

// Virtual time: every sleep moves it on; the keys are down as a function of it.
struct ScriptedRun {
  Clock::time_point start{};
  Clock::duration now = {};
  std::function<bool(std::uint32_t key, Clock::duration at)> down;
  std::optional<Clock::duration> stop_at;
  play::StopFlag stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<Clock::duration> escapes;
  std::vector<std::uint32_t> reads;
  int opens = 0;
  testing::LogRecorder log;

  ExitComboDeps deps() {
    ExitComboDeps deps;
    deps.action_scan_code = [](std::string_view) { return std::optional<std::uint16_t>(); };
    deps.virtual_key_of_scan_code = [](std::uint32_t) { return 0u; };
    deps.open_key_state = [this] {
      ++opens;
      return [this](std::uint32_t key) {
        reads.push_back(key);
        return down(key, now);
      };
    };
    deps.send_key = [this](std::uint16_t code) {
      EXPECT_EQ(code, kEscapeScanCode);
      escapes.push_back(now);
    };
    deps.now = [this] { return start + now; };
    deps.sleep = [this](std::chrono::milliseconds duration) {
      now += duration;
      if (stop_at && now >= *stop_at) stop->store(true);
    };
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRun run;
    run.down = held_during(c.held);
    run.stop_at = c.stop_at;
    run.run();
    EXPECT_EQ(run.escapes, c.escapes);
    if (!c.escapes.empty()) {
      EXPECT_EQ(run.log.written(), std::vector<std::string>{std::string(kFiredText)});
      // The loop ended when it fired, long before the stop.
      EXPECT_FALSE(run.stop->load());
    }
  }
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
