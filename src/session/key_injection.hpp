// Keyboard events injected into the VPX player window, by scan code.
//
// Locks: the held-key set and the focus mark have a lock each; they are never held together
// and neither is held while events are sent. Callers let their own locks go first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/windows.hpp"

namespace tavrix::key_injection {

// One tap: press, 60 ms, release.
void send_key_to_vpx(std::uint16_t scan_code);
// One press or release, filtered through the set of held keys.
void set_vpx_key_state(std::uint16_t scan_code, bool pressed);
// Releases every held key, empties the set and forgets the focus mark.
void release_all_vpx_keys();

inline constexpr auto kTapHold = std::chrono::milliseconds(60);

// Where the events go; the default is the desktop (platform/keys.hpp).
struct KeyBackend {
  std::function<std::optional<platform::WindowId>()> find_player_window;
  std::function<void(platform::WindowId)> restore;
  std::function<void(platform::WindowId)> set_foreground;
  std::function<void(std::uint16_t scan_code, bool release)> send;
  std::function<void(std::chrono::milliseconds)> sleep;
};
KeyBackend desktop_key_backend();
// Replaces the backend of every later call; answers the one it replaced.
KeyBackend set_key_backend(KeyBackend backend);

// The codes pressed and not yet released, in ascending order.
std::vector<std::uint16_t> held_vpx_keys();
// Whether the player window was already looked for since the last release of all keys.
bool vpx_window_focused();

}  // namespace tavrix::key_injection
