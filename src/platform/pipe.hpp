// Client ends of local named pipes (Windows `\\.\pipe\NAME`), and who serves them.
// On Linux a named pipe is the Unix stream socket NAME in the user's runtime folder.
// A PipeStream is used by one thread at a time, except shutdown_read, which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

struct PipeError {
  // NotFound: nobody serves the pipe (the Windows "file not found", code 2).
  // Busy: every instance is taken (the Windows "pipe busy", code 231).
  enum class Kind { NotFound, Busy, Other };
  Kind kind = Kind::Other;
  // "<system text> (os error N)", or a message of our own without a code.
  std::string text;
};

struct PeerCredentials {
  std::int64_t pid = 0;
  std::uint32_t uid = 0;
};

// One end of an open connection. Move-only; closes on destruction.
class PipeStream {
 public:
  PipeStream() noexcept = default;
  PipeStream(PipeStream&& other) noexcept;
  PipeStream& operator=(PipeStream&& other) noexcept;
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;
  ~PipeStream();

  bool is_open() const noexcept { return handle_ >= 0; }

  // Waits for at least one byte and reads at most buffer.size(); 0 is the end of the stream.
  // Interrupted reads are repeated.
  std::expected<std::size_t, PipeError> read_some(std::span<std::byte> buffer);
  // Writes at most bytes.size() bytes; a peer that has gone is an error, never a signal.
  std::expected<std::size_t, PipeError> write_some(std::span<const std::byte> bytes);
  // A second handle on the same connection.
  std::expected<PipeStream, PipeError> duplicate() const;
  // Ends reading on the connection for every handle: a read blocked on another thread
  // returns the end of the stream. Writing still works.
  void shutdown_read() noexcept;
  // The process at the other end.
  std::expected<PeerCredentials, PipeError> peer() const;
  void close() noexcept;

 private:
  explicit PipeStream(std::intptr_t handle) noexcept : handle_(handle) {}
  friend std::expected<PipeStream, PipeError> open_named_pipe(std::string_view name);
  std::intptr_t handle_ = -1;
};

// Where the pipe `\\.\pipe\NAME` (or a bare NAME) lives: in user_runtime_dir()
// (platform/folders.hpp), the folder of the single-instance guard too.
Result<std::filesystem::path> named_pipe_path(std::string_view name);

// One attempt at opening the pipe for reading and writing; never waits for a busy server.
std::expected<PipeStream, PipeError> open_named_pipe(std::string_view name);

// The user this process runs as.
std::uint32_t current_user_id();

// Whether pid is ancestor itself or one of its descendants, following parent links.
// A process that cannot be looked at does not descend from anything.
bool process_is_or_descends_from(std::int64_t pid, std::int64_t ancestor);

// Whether process pid exists and has not exited (an exited child not yet collected has).
bool process_running(std::int64_t pid);

}  // namespace tavrix::platform
