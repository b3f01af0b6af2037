// Client ends of local stream sockets with a time limit on every wait (connect, send, receive).
// On Linux a local socket is a Unix stream socket file; on Windows the same calls open a named
// pipe. A LocalSocket is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/pipe.hpp"

namespace tavrix::platform {

class LocalSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  LocalSocket() noexcept = default;
  LocalSocket(LocalSocket&& other) noexcept;
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  ~LocalSocket();

  bool is_open() const noexcept { return handle_ >= 0; }

  // Writes every byte before the deadline. A peer that has gone is an error, never a signal.
  std::expected<void, PipeError> send_all(std::span<const std::byte> bytes, Deadline deadline);
  // Reads exactly buffer.size() bytes before the deadline; the end of the stream first is an error.
  std::expected<void, PipeError> recv_exact(std::span<std::byte> buffer, Deadline deadline);
  // The process at the other end, as the system saw it when that end started listening.
  std::expected<PeerCredentials, PipeError> peer() const;
  void close() noexcept;

 private:
  explicit LocalSocket(std::intptr_t handle) noexcept : handle_(handle) {}
  friend std::expected<LocalSocket, PipeError> connect_local_socket(const std::filesystem::path& path,
                                                                    std::chrono::milliseconds limit);
  std::intptr_t handle_ = -1;
};

// Where the local socket NAME lives: $XDG_RUNTIME_DIR/NAME, or the temporary folder when that
// variable is not an absolute path, as the clients serving such sockets place them.
std::filesystem::path local_socket_path(std::string_view name);

// Connects to the socket at path, waiting at most limit for a busy server. Nobody listening
// there (no file, or a file left by a server that has gone) is PipeError::Kind::NotFound.
std::expected<LocalSocket, PipeError> connect_local_socket(const std::filesystem::path& path,
                                                           std::chrono::milliseconds limit);

// The user whose server made the socket's file at path; nothing when no file is there. Read
// before connecting, so that another user's server is never reached.
std::optional<std::uint32_t> local_socket_owner(const std::filesystem::path& path);

// The id of this process, as other processes see it.
std::int64_t current_process_id();

}  // namespace tavrix::platform
