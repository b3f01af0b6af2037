/*
 * Empty bodies: with these definitions, no key is sent and no held state is kept.
 */
#include "key_injection.hpp"

namespace tavrix::key_injection {

void send_key_to_vpx(std::uint16_t) {}
void set_vpx_key_state(std::uint16_t, bool) {}
void release_all_vpx_keys() {}

}  // namespace tavrix::key_injection
