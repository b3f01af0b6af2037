// The game session slot: at most one VPX process started by the solo launch.
#pragma once

namespace tavrix::session {

// True while a session is published; false when the slot is empty or its lock is poisoned.
bool vpx_session_active();

}  // namespace tavrix::session
