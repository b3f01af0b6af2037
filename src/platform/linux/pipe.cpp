/*
 * Carries named pipes over Unix stream sockets and answers questions about processes from /proc. A
 * pipe name becomes a socket path in the user's runtime folder, and the connected descriptor moves
 * into a PipeStream, which owns it until it is closed or moved from. Failed system calls reach the
 * caller as a PipeError made from errno.
 */
#include "platform/pipe.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "platform/file_io.hpp"
#include "platform/folders.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

constexpr std::string_view kPipePrefix = R"(\\.\pipe\)";

using unix_socket::fd_of;

PipeError error_from_errno(int errnum) {
  PipeError error = unix_socket::error_from_errno(errnum);
  // A full listen queue answers EAGAIN to a non-blocking connect.
  if (errnum == EAGAIN) error.kind = PipeError::Kind::Busy;
  return error;
}

struct ProcessStat {
  char state = 0;
  std::int64_t parent = 0;
};

std::optional<ProcessStat> read_process_stat(std::int64_t pid) {
  // A process collected between the open and the read answers ESRCH: not running.
  const auto read = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  if (!read) return std::nullopt;
  const std::string& text = *read;
  // The command name in parentheses may itself hold blanks and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "42 (my) app) S 7" the last parenthesis leaves " S 7", which gives state 'S' and parent 7;
  // >> skips the blanks.
  std::istringstream rest(text.substr(close + 1));
  ProcessStat out;
  if (!(rest >> out.state >> out.parent)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> parent_of(std::int64_t pid) {
  const auto stat = read_process_stat(pid);
  if (!stat) return std::nullopt;
  return stat->parent;
}

}  // namespace

PipeStream::PipeStream(PipeStream&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PipeStream& PipeStream::operator=(PipeStream&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PipeStream::~PipeStream() {
  close();
}

void PipeStream::close() noexcept {
  unix_socket::close_handle(handle_);
}

// Returns as soon as some bytes are there; 0 for a non-empty buffer means the other side has
// finished sending. A signal during the wait only restarts the call.
std::expected<std::size_t, PipeError> PipeStream::read_some(std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::recv(fd_of(handle_), buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(error_from_errno(errno));
  }
}

// May take fewer bytes than given, so the caller has to go on with the rest. MSG_NOSIGNAL turns a
// write to a closed peer into an EPIPE error instead of a SIGPIPE.
std::expected<std::size_t, PipeError> PipeStream::write_some(std::span<const std::byte> bytes) {
  for (;;) {
    const ssize_t put = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno != EINTR) return std::unexpected(error_from_errno(errno));
  }
}

// The copy is a second descriptor of the same socket, closed on its own, but shutdown_read on
// either one ends reading on both.
std::expected<PipeStream, PipeError> PipeStream::duplicate() const {
  const int copy = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(error_from_errno(errno));
  return PipeStream(copy);
}

// Shuts the socket, not the descriptor: a recv waiting in another thread returns, and handle_
// stays open until close().
void PipeStream::shutdown_read() noexcept {
  if (handle_ >= 0) ::shutdown(fd_of(handle_), SHUT_RD);
}

std::expected<PeerCredentials, PipeError> PipeStream::peer() const {
  auto credentials = unix_socket::peer_of(fd_of(handle_));
  if (!credentials) return std::unexpected(error_from_errno(credentials.error()));
  return *credentials;
}

// The Windows prefix is optional: \\.\pipe\demo and demo give the same path.
Result<std::filesystem::path> named_pipe_path(std::string_view name) {
  if (name.starts_with(kPipePrefix)) name.remove_prefix(kPipePrefix.size());
  auto folder = user_runtime_dir();
  if (!folder) return fail(folder.error());
  return *folder / std::string(name);
}

std::expected<PipeStream, PipeError> open_named_pipe(std::string_view name) {
  // Without a private folder of ours no server of ours can be listening.
  const auto path = named_pipe_path(name);
  if (!path) return std::unexpected(error_from_errno(ENOENT));
  const auto address = unix_socket::address_of(path->string());
  if (!address) return std::unexpected(error_from_errno(address.error()));

  posix::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(error_from_errno(errno));
  // Non-blocking, so a server whose queue is full answers "busy" instead of holding us.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(error_from_errno(errno));
  }
  // Back to blocking, since read_some and write_some would otherwise return EAGAIN as an error
  // instead of waiting.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(error_from_errno(errno));
  }
  return PipeStream(fd.release());
}

std::uint32_t current_user_id() {
  return static_cast<std::uint32_t>(::geteuid());
}

bool process_is_or_descends_from(std::int64_t pid, std::int64_t ancestor) {
  if (pid <= 0 || ancestor <= 0) return false;
  // Parent links end at pid 1 (or 0 for kernel threads); the bound guards against a cycle
  // seen while processes come and go.
  for (int step = 0; step < 4096 && pid > 0; ++step) {
    // Tested before the stop at pid 1, so that 1 can itself be the ancestor; equal pids match
    // without a look into /proc.
    if (pid == ancestor) return true;
    if (pid == 1) return false;
    const auto parent = parent_of(pid);
    if (!parent) return false;
    pid = *parent;
  }
  return false;
}

bool process_running(std::int64_t pid) {
  if (pid <= 0) return false;
  const auto stat = read_process_stat(pid);
  // A zombie (Z) keeps its /proc entry until its parent collects it, but it has already ended.
  return stat && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace tavrix::platform
