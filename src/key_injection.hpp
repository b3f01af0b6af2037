// Keyboard events injected into the VPX player window, by scan code.
#pragma once

#include <cstdint>

namespace tavrix::key_injection {

// One tap: press, 60 ms, release.
void send_key_to_vpx(std::uint16_t scan_code);
// One press or release, filtered through the set of held keys.
void set_vpx_key_state(std::uint16_t scan_code, bool pressed);
// Releases every held key, empties the set and forgets the focus mark.
void release_all_vpx_keys();

}  // namespace tavrix::key_injection
