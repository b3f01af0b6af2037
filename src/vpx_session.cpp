/*
 * Reports on every call that no game session is active.
 */
#include "vpx_session.hpp"

namespace tavrix::session {

bool vpx_session_active() {
  return false;
}

}  // namespace tavrix::session
