/*
 * Watches two keys during a session and sends Escape once when both stay down for three seconds.
 * start_exit_combo resolves the actions to virtual keys and starts exit_combo_loop on a detached
 * thread, which ends by itself on the stop flag, after firing, or when the display connection is
 * lost. Everything outside goes through ExitComboDeps, so the loop can run on a fake clock and
 * fake keys.
 */
#include "launch/exit_combo.hpp"

#include <memory>
#include <thread>
#include <utility>

#include "gamepad/gamepad.hpp"
#include "platform/keys.hpp"
#include "platform/thread.hpp"
#include "session/key_injection.hpp"

namespace tavrix::exit_combo {

ExitComboDeps default_exit_combo_deps() {
  ExitComboDeps deps;
  deps.action_scan_code = [](std::string_view action) { return gamepad::action_scan_code(action); };
  deps.virtual_key_of_scan_code = [](std::uint32_t code) { return platform::virtual_key_of_scan_code(code); };
  deps.open_key_state = [] {
    // One connection to the desktop for the whole session, not one per poll.
    auto reader = std::make_shared<platform::KeyStateReader>();
    return KeyState{
        .is_down = [reader](std::uint32_t key) { return reader->is_down(key); },
        .wait_for_change = [reader](std::chrono::milliseconds timeout) { return reader->wait_for_change(timeout); },
    };
  };
  deps.send_key = [](std::uint16_t code) { key_injection::send_key_to_vpx(code); };
  deps.now = [] { return std::chrono::steady_clock::now(); };
  deps.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  deps.log = [](log::Level level, std::string_view text) { log::write(level, kLogTarget, text); };
  return deps;
}

std::uint32_t lookup_scan_code(std::uint16_t scan_code) {
  // The low seven bits go behind the E0 prefix: 0x9D becomes 0xE01D, while 0x1D is returned
  // unchanged.
  if (scan_code & 0x80) return 0xE000u | (scan_code & 0x7Fu);
  return scan_code;
}

bool start_exit_combo(play::StopFlag stop, ExitComboDeps deps) {
  // Zero stands for no key, whether the action has no scan code or the code maps to no virtual
  // key.
  const auto key_of = [&](std::string_view action) -> std::uint32_t {
    const auto code = deps.action_scan_code(action);
    return code ? deps.virtual_key_of_scan_code(lookup_scan_code(*code)) : 0;
  };
  const auto coin = key_of(kCoinAction);
  const auto start = key_of(kStartAction);
  if (coin == 0 || start == 0) {
    deps.log(log::Level::Warn, kUnavailableText);
    return false;
  }
  // deps is copied rather than moved into the thread, because the failure branch below still logs
  // through it.
  auto thread = platform::spawn_named_thread(
      "exit-combo", 0, [stop = std::move(stop), coin, start, deps]() { exit_combo_loop(stop, coin, start, deps); });
  if (!thread) {
    deps.log(log::Level::Warn, kUnavailableText);
    return false;
  }
  thread->detach();
  return true;
}

void exit_combo_loop(const play::StopFlag& stop, std::uint32_t coin_key, std::uint32_t start_key,
                     const ExitComboDeps& deps) {
  // Start of the current hold; meaningful only while holding.
  bool holding = false;
  std::chrono::steady_clock::time_point held_since{};
  // Opened here, on the polling thread, and kept until the loop returns.
  const auto keys = deps.open_key_state();
  for (;;) {
    if (stop->load()) return;
    // Start is read only while Coin is down.
    const bool both = keys.is_down(coin_key) && keys.is_down(start_key);
    if (both) {
      const auto now = deps.now();
      if (!holding) {
        holding = true;
        held_since = now;
      }
      // Never negative, even if the injected clock steps back.
      const auto held = now > held_since ? now - held_since : std::chrono::steady_clock::duration::zero();
      // The cast drops fractions, so more than 2 means at least three full seconds: 2999 ms counts
      // as 2, 3000 ms as 3.
      if (std::chrono::duration_cast<std::chrono::seconds>(held).count() > 2) {
        deps.log(log::Level::Info, kFiredText);
        deps.send_key(kEscapeScanCode);
        return;
      }
      deps.sleep(kCycle);
      continue;
    }
    // Letting go of either key discards the time already held.
    holding = false;
    const auto change = keys.wait_for_change(kIdleWait);
    if (change == platform::KeyChange::Lost) {
      deps.log(log::Level::Warn, kDisplayLostText);
      return;
    }
    // Without this pause the loop would spin, as the wait cannot block here.
    if (change == platform::KeyChange::Unavailable) deps.sleep(kCycle);
  }
}

}  // namespace tavrix::exit_combo
