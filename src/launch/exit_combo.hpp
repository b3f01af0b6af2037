// Coin+Start held for three seconds during a game sends Escape to VPX.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/log.hpp"
#include "platform/keys.hpp"
#include "session/play.hpp"

namespace tavrix::exit_combo {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::exit_combo";
inline constexpr std::string_view kCoinAction = "AddCreditKey";
inline constexpr std::string_view kStartAction = "StartGameKey";
inline constexpr std::uint16_t kEscapeScanCode = 1;
inline constexpr auto kCycle = std::chrono::milliseconds(50);
// The longest wait for a key change while the pair is not held: how late the stop flag is seen.
inline constexpr auto kIdleWait = std::chrono::milliseconds(1000);
inline constexpr std::string_view kUnavailableText =
    "[exit-combo] Coin/Start keys unavailable, Coin+Start exit disabled";
inline constexpr std::string_view kDisplayLostText =
    "[exit-combo] connection to the display lost, Coin+Start exit disabled";
inline constexpr std::string_view kFiredText = "[exit-combo] Coin+Start held, sending Escape to VPX";

// The key state of one session.
struct KeyState {
  std::function<bool(std::uint32_t virtual_key)> is_down;  // GetAsyncKeyState
  // Until a key goes down or up, or the timeout (platform::KeyStateReader::wait_for_change).
  std::function<platform::KeyChange(std::chrono::milliseconds timeout)> wait_for_change;
};

// What the combo reads and does; the defaults are the real key state, keys and clock.
struct ExitComboDeps {
  std::function<std::optional<std::uint16_t>(std::string_view action)> action_scan_code;
  std::function<std::uint32_t(std::uint32_t scan_code)> virtual_key_of_scan_code;  // MapVirtualKeyW
  // Opened once when the loop starts.
  std::function<KeyState()> open_key_state;
  std::function<void(std::uint16_t scan_code)> send_key;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(log::Level, std::string_view)> log;
};
ExitComboDeps default_exit_combo_deps();

// The code MapVirtualKeyW is asked for: an extended code (bit 0x80) in its E0-prefixed form.
std::uint32_t lookup_scan_code(std::uint16_t scan_code);

// Arms the combo for one session: starts exit_combo_loop on a thread of its own, or logs
// the warning when the Coin or Start key is unknown. True when the loop was started.
bool start_exit_combo(play::StopFlag stop, ExitComboDeps deps = default_exit_combo_deps());

// Until Escape was sent once, the stop flag is raised or the key state's connection broke (the
// loop logs that and ends): one cycle every 50 ms while the pair is held; otherwise the next
// cycle comes with a key change or after kIdleWait, every 50 ms where key changes cannot be
// waited for.
void exit_combo_loop(const play::StopFlag& stop, std::uint32_t coin_key, std::uint32_t start_key,
                     const ExitComboDeps& deps);

}  // namespace tavrix::exit_combo
