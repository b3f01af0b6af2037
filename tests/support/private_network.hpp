// This process moved into a network namespace of its own (only a loopback, up) with its own
// /etc/hosts, for tests of name resolution. Needs root; call it in a child process.
#pragma once

#include <string>

namespace tavrix::testing {

// Empty when done; otherwise why it could not be done.
std::string enter_private_network(const std::string& hosts_text);

}  // namespace tavrix::testing
