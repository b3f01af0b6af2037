// Internet addresses as the OS gives them to a socket, read without the OS's own types.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

using Ipv4Bytes = std::array<unsigned char, 4>;
using Ipv6Bytes = std::array<unsigned char, 16>;
using IpBytes = std::variant<Ipv4Bytes, Ipv6Bytes>;

// The numeric text of an IPv4 or IPv6 socket address (the OS's socket address record, as a
// socket call receives it); empty for any other family.
std::string socket_address_text(const void* os_address);

// An IPv4 or IPv6 address written as numbers; nullopt for a name or anything else.
std::optional<IpBytes> parse_ip_address(std::string_view text);

// The numeric addresses a host name (or a numeric address, IPv6 without brackets) stands for,
// as the system's resolver gives them, in its order and without repeats.
Result<std::vector<std::string>> resolve_host(std::string_view host);

// A new socket of this family, type and protocol (the OS's values); the OS's handle, or -1.
int open_socket(int family, int type, int protocol);

}  // namespace tavrix::platform
