/*
 * Implements a stream socket over a Unix domain path in which waiting is bounded by time.
 * connect_local_socket builds and connects the descriptor, then hands it to a LocalSocket, which
 * owns it from there on. send_all and recv_exact first try the transfer without blocking and go to
 * wait_ready only when the kernel has no room or no data, so the deadline is looked at only when
 * there is something to wait for. System call failures are turned from errno into PipeError
 * values.
 */
#include "platform/local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/folders.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

using unix_socket::error_from_errno;
using unix_socket::fd_of;

// A deadline that passes during a transfer is Kind::Other, while a connect that runs out of time
// gives Kind::Busy with the same text.
PipeError timed_out() {
  return PipeError{PipeError::Kind::Other, os_error_text(ETIMEDOUT)};
}

// Waits until fd is ready for events or the deadline passes; false on the deadline.
std::expected<bool, PipeError> wait_ready(int fd, short events, LocalSocket::Deadline deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    // Checked before poll, so a deadline already past returns false without asking whether fd is
    // ready.
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // Rounded up, so the last fraction of a millisecond is waited for, not spun through.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd entry{fd, events, 0};
    // Capped at a minute, which keeps the count within int; a longer wait goes round again. With
    // 150 s left it polls for 60 s, then recomputes what remains.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(ms, 60'000)));
    // poll also returns a positive count for an error or a hang-up, so true means only that the
    // next send or recv need not wait; that call reports the failure.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return std::unexpected(error_from_errno(errno));
  }
}

}  // namespace

// The source is left with -1, so two objects never hold the same descriptor.
LocalSocket::LocalSocket(LocalSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  // Self-assignment must skip close(), which would drop the very descriptor being kept.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LocalSocket::~LocalSocket() {
  close();
}

void LocalSocket::close() noexcept {
  unix_socket::close_handle(handle_);
}

// Sends the whole span or fails. After a failure some bytes may already have gone out, and their
// number is not reported.
std::expected<void, PipeError> LocalSocket::send_all(std::span<const std::byte> bytes, Deadline deadline) {
  if (!is_open()) return std::unexpected(error_from_errno(EBADF));
  const int fd = fd_of(handle_);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE. MSG_DONTWAIT
    // makes just this call non-blocking, as the descriptor itself is a blocking one.
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      // A send may take only a part: of 10 bytes, one that takes 4 leaves 6 for the next round.
      bytes = bytes.subspan(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(error_from_errno(errno));
    const auto ready = wait_ready(fd, POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  return {};
}

std::expected<void, PipeError> LocalSocket::recv_exact(std::span<std::byte> buffer, Deadline deadline) {
  if (!is_open()) return std::unexpected(error_from_errno(EBADF));
  const int fd = fd_of(handle_);
  while (!buffer.empty()) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0) {
      buffer = buffer.subspan(static_cast<std::size_t>(got));
      continue;
    }
    // The buffer is not empty here, so zero can only mean the end of the stream. A peer that
    // closes halfway through a message is thus an error, even if the first bytes arrived.
    if (got == 0) return std::unexpected(PipeError{PipeError::Kind::Other, "the other end closed the connection"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(error_from_errno(errno));
    const auto ready = wait_ready(fd, POLLIN, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(timed_out());
  }
  return {};
}

std::expected<PeerCredentials, PipeError> LocalSocket::peer() const {
  auto credentials = unix_socket::peer_of(fd_of(handle_));
  if (!credentials) return std::unexpected(error_from_errno(credentials.error()));
  return *credentials;
}

std::filesystem::path local_socket_path(std::string_view name) {
  // The rule of the clients that serve these sockets (Discord's): the peer's user is checked
  // on every connection instead.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = runtime ? std::filesystem::path(runtime) : std::filesystem::path();
  // An unset, empty or relative XDG_RUNTIME_DIR ends here, since none of them gives an absolute
  // path.
  if (!folder.is_absolute()) folder = temp_dir();
  return folder / std::string(name);
}

std::expected<LocalSocket, PipeError> connect_local_socket(const std::filesystem::path& path,
                                                           std::chrono::milliseconds limit) {
  const auto address = unix_socket::address_of(path.string());
  if (!address) return std::unexpected(error_from_errno(address.error()));

  posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(error_from_errno(errno));
  // A blocking connect to a Unix socket waits on a full listen queue for at most the send
  // time-out; zero would mean forever, so the shortest wait is one microsecond.
  const auto micros = std::max<long long>(std::chrono::duration_cast<std::chrono::microseconds>(limit).count(), 1);
  // tv_usec must stay below a million, hence the split: 2500 ms is 2 500 000 microseconds, or 2 s
  // and 500 000.
  timeval wait{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
    return std::unexpected(error_from_errno(errno));
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    // EAGAIN is how the expired send time-out shows. A wait cut short by a signal is reported the
    // same way and is not retried.
    if (errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) {
      return std::unexpected(PipeError{PipeError::Kind::Busy, os_error_text(ETIMEDOUT)});
    }
    return std::unexpected(error_from_errno(errno));
  }
  // Later waits are bounded by poll against each call's deadline.
  timeval none{0, 0};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none) != 0) {
    return std::unexpected(error_from_errno(errno));
  }
  return LocalSocket(fd.release());
}

std::optional<std::uint32_t> local_socket_owner(const std::filesystem::path& path) {
  struct stat info {};
  // lstat does not follow links: for a symbolic link, the owner of the link itself is returned.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_uid);
}

std::int64_t current_process_id() {
  return static_cast<std::int64_t>(::getpid());
}

}  // namespace tavrix::platform
