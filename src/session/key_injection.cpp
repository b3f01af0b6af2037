#include "session/key_injection.hpp"

#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "core/guarded.hpp"
#include "platform/keys.hpp"
#include "session/vpm_pipe.hpp"

namespace tavrix::key_injection {
namespace {

struct State {
  std::mutex backend_mutex;
  KeyBackend backend = desktop_key_backend();
  core::Guarded<std::set<std::uint16_t>> held;
  core::Guarded<bool> focused{false};
};

State& state() {
  static State value;
  return value;
}

KeyBackend backend() {
  auto& s = state();
  std::lock_guard lock(s.backend_mutex);
  return s.backend;
}

}  // namespace

KeyBackend desktop_key_backend() {
  KeyBackend out;
  out.find_player_window = [] { return platform::find_window_by_title(play::kVpxPlayerWindowTitle); };
  out.restore = [](platform::WindowId window) { platform::restore_window(window); };
  out.set_foreground = [](platform::WindowId window) { platform::set_foreground_window(window); };
  out.send = [](std::uint16_t code, bool release) { platform::send_scan_code(code, release); };
  out.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  return out;
}

KeyBackend set_key_backend(KeyBackend replacement) {
  auto& s = state();
  std::lock_guard lock(s.backend_mutex);
  return std::exchange(s.backend, std::move(replacement));
}

void send_key_to_vpx(std::uint16_t scan_code) {
  const auto keys = backend();
  if (const auto window = keys.find_player_window()) keys.set_foreground(*window);
  keys.send(scan_code, false);
  keys.sleep(kTapHold);
  keys.send(scan_code, true);
}

void set_vpx_key_state(std::uint16_t scan_code, bool pressed) {
  auto& s = state();
  {
    // A broken mark is ignored: the set stays usable as it is.
    auto held = s.held.lock_ignoring_poison();
    if (pressed) {
      if (!held->insert(scan_code).second) return;
    } else if (held->erase(scan_code) == 0) {
      return;
    }
  }
  const auto keys = backend();
  {
    auto focused = s.focused.lock_ignoring_poison();
    if (!*focused) {
      *focused = true;
      if (const auto window = keys.find_player_window()) {
        keys.restore(*window);
        keys.set_foreground(*window);
      }
    }
  }
  keys.send(scan_code, !pressed);
  if (!pressed) return;
  // A release of all keys between adding the code and sending its press may have sent its
  // release first: the press would then stay down with nobody to release it.
  const bool swept = !s.held.lock_ignoring_poison()->contains(scan_code);
  if (swept) keys.send(scan_code, true);
}

void release_all_vpx_keys() {
  auto& s = state();
  std::set<std::uint16_t> released;
  {
    // Taken and emptied in one step: a press arriving meanwhile stays in the set, to be
    // released by its own release or the next call.
    auto held = s.held.lock_ignoring_poison();
    released.swap(*held);
  }
  const auto keys = backend();
  for (const auto code : released) keys.send(code, true);
  *s.focused.lock_ignoring_poison() = false;
}

std::vector<std::uint16_t> held_vpx_keys() {
  auto held = state().held.lock_ignoring_poison();
  return {held->begin(), held->end()};
}

bool vpx_window_focused() {
  return *state().focused.lock_ignoring_poison();
}

}  // namespace tavrix::key_injection
