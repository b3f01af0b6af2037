#include "gamepad.hpp"

namespace tavrix::gamepad {

// Entry of the game-controller thread: the controller work starts its thread here.
Status start_gamepad_thread(AppHandlePtr /*app*/) {
  return {};
}

}  // namespace tavrix::gamepad
