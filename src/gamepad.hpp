// Gamepad input: the game-controller thread and what it reports to the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::gamepad {

// Starts the game-controller thread for the whole run; it reports through app. An error means
// the thread could not be started.
Status start_gamepad_thread(AppHandlePtr app);

// Reads the VPX action keys of VPinballX.ini's [Player] section into the gamepad state.
Status reload_vpx_action_keys();

// The scan code of one VPX action ("AddCreditKey", "StartGameKey", ...), or none.
std::optional<std::uint16_t> action_scan_code(std::string_view action);

}  // namespace tavrix::gamepad
