// Gamepad input: the game-controller thread and what it reports to the page.
#pragma once

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::gamepad {

// Starts the game-controller thread for the whole run; it reports through app. An error means
// the thread could not be started.
Status start_gamepad_thread(AppHandlePtr app);

}  // namespace tavrix::gamepad
