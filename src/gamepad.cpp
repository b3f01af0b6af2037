#include "gamepad.hpp"

namespace tavrix::gamepad {

// Entry of the game-controller thread: the controller work starts its thread here.
Status start_gamepad_thread(AppHandlePtr /*app*/) {
  return {};
}

Status reload_vpx_action_keys() {
  return {};
}

std::optional<std::uint16_t> action_scan_code(std::string_view) {
  return std::nullopt;
}

}  // namespace tavrix::gamepad
