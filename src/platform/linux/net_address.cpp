#include "platform/net_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavrix::platform {

std::string socket_address_text(const void* os_address) {
  const auto* address = static_cast<const sockaddr*>(os_address);
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text.data(), text.size());
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text.data(), text.size());
  }
  return text.data();
}

std::optional<IpBytes> parse_ip_address(std::string_view text) {
  const std::string owned(text);
  Ipv4Bytes v4{};
  if (inet_pton(AF_INET, owned.c_str(), v4.data()) == 1) return v4;
  Ipv6Bytes v6{};
  if (inet_pton(AF_INET6, owned.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

int open_socket(int family, int type, int protocol) {
  return ::socket(family, type, protocol);
}

}  // namespace tavrix::platform
