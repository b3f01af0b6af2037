/*
 * Converts IP addresses between their binary and text forms and resolves host names to a list of
 * address texts. resolve_host relies on socket_address_text for each result.
 */
#include "platform/net_address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace tavrix::platform {

std::string socket_address_text(const void* os_address) {
  const auto* address = static_cast<const sockaddr*>(os_address);
  // Zeroed, so an address family other than the two below gives an empty string, which
  // resolve_host skips.
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text.data(), text.size());
  }
  return text.data();
}

std::optional<IpBytes> parse_ip_address(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string owned(text);
  Ipv4Bytes v4{};
  if (inet_pton(AF_INET, owned.c_str(), v4.data()) == 1) return v4;
  Ipv6Bytes v6{};
  if (inet_pton(AF_INET6, owned.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

Result<std::vector<std::string>> resolve_host(std::string_view host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would repeat each address for every type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host);
  if (const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); error != 0) {
    return fail("cannot find the address of " + name + ": " + ::gai_strerror(error));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    std::string text = socket_address_text(entry->ai_addr);
    // Only the first copy of an address is kept, so the resolver's order of preference survives.
    if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end()) {
      addresses.push_back(std::move(text));
    }
  }
  if (addresses.empty()) return fail("cannot find the address of " + name);
  return addresses;
}

int open_socket(int family, int type, int protocol) {
  return ::socket(family, type, protocol);
}

}  // namespace tavrix::platform
