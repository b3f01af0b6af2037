// What the ends of Unix stream sockets share (pipe.cpp, local_socket.cpp and the servers): the
// handle as a descriptor, the errno mapping, the socket address, whole sends and the peer's
// credentials.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/unique_fd.hpp"
#include "platform/pipe.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform::unix_socket {

// The public classes keep the descriptor as an opaque handle, -1 when closed.
inline int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

inline void close_handle(std::intptr_t& handle) noexcept {
  if (handle >= 0) ::close(fd_of(std::exchange(handle, -1)));
}

inline PipeError error_from_errno(int errnum) {
  PipeError error;
  error.text = os_error_text(errnum);
  // A socket file left by a server that has gone refuses; to the caller that is no server.
  if (errnum == ENOENT || errnum == ECONNREFUSED) error.kind = PipeError::Kind::NotFound;
  return error;
}

// The address of the socket file at path; ENAMETOOLONG when it does not fit.
inline std::expected<sockaddr_un, int> address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::unexpected(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Sends every byte, repeating interrupted and partial sends; false on failure. A peer that has
// gone is a failure, never a signal.
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The process at the other end of a connected socket, or the errno of the query.
inline std::expected<PeerCredentials, int> peer_of(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::unexpected(errno);
  return PeerCredentials{credentials.pid, credentials.uid};
}

}  // namespace tavrix::platform::unix_socket
