// The client of the emulator's pipe `\\.\pipe\VPM_COMM`: opening with retries, the text
// encoding that VPM_COMM_ENCODING chooses, the PING/PONG greeting, request lines, and reply
// lines and raw bytes read with a time limit, each on a reader thread of its own.
//
// A VpmPipe has one user at a time; it is moved, never shared. A read that outlives its time
// limit shuts the connection down for reading and waits for its reader thread, so no reader
// outlives the call; the connection is then finished and its user makes a new one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"
#include "core/result.hpp"
#include "platform/pipe.hpp"

namespace tavrix::play {

inline constexpr std::string_view kPlayLogTarget = "tavrix_desktop_lib::play";
inline constexpr std::string_view kVpmPipeName = R"(\\.\pipe\VPM_COMM)";
inline constexpr std::string_view kVpmEncodingVariable = "VPM_COMM_ENCODING";
inline constexpr std::string_view kVpxPlayerWindowTitle = "Visual Pinball Player";
inline constexpr std::size_t kVpmBufferSize = 8192;
inline constexpr unsigned kVpmConnectRetries = 40;
inline constexpr unsigned kVpmReadyRetries = 12;

// Every time limit and pause of the emulator pipe and its users, so tests can scale them.
struct VpmTiming {
  std::chrono::nanoseconds open_pause = std::chrono::milliseconds(75);
  std::chrono::nanoseconds greeting_deadline = std::chrono::seconds(10);
  std::chrono::nanoseconds greeting_read_limit = std::chrono::seconds(5);
  std::chrono::nanoseconds gameinfo_deadline = std::chrono::seconds(20);
  std::chrono::nanoseconds gameinfo_line_limit = std::chrono::seconds(5);
  std::chrono::nanoseconds gameinfo_pause = std::chrono::milliseconds(500);
  std::chrono::nanoseconds probe_limit = std::chrono::seconds(240);
  std::chrono::nanoseconds ramdump_line_cap = std::chrono::seconds(30);
  std::chrono::nanoseconds ramdump_bytes_floor = std::chrono::seconds(1);
  // Added to the bytes' limit for every whole kRamdumpBytesStep of the announced size.
  std::chrono::nanoseconds ramdump_bytes_step_time = std::chrono::seconds(1);
  std::chrono::nanoseconds relay_tick = std::chrono::seconds(2);
  std::chrono::nanoseconds relay_request_limit = std::chrono::seconds(10);
};

// Time as the pipe's users see it: deadlines, pauses and the relay's ticks. Reads wait for
// their data in real time against the limits of VpmTiming.
class VpmClock {
 public:
  virtual ~VpmClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

std::shared_ptr<VpmClock> steady_vpm_clock();

// Where the pipe's users find what they need of the rest of the program.
struct VpmContext {
  std::string pipe_name{kVpmPipeName};
  VpmTiming timing{};
  std::shared_ptr<VpmClock> clock = steady_vpm_clock();
  // The process id of the running VPX child, or none when no game session runs. While one
  // runs, the pipe's server must be that process or one of its descendants.
  std::function<std::optional<std::int64_t>()> session_child_pid;
  // Whether a top-level window with this title exists (the ready check).
  std::function<bool(std::string_view title)> window_exists;
  // VPM_COMM_ENCODING warnings, and the notice of the fall-back to unsigned snapshots.
  std::ostream* err = nullptr;
  std::ostream* out = nullptr;
  // Log records of the play module; empty writes to the process log under kPlayLogTarget.
  std::function<void(log::Level, std::string_view)> log;
};

// The context of the running program: the real pipe, clock and window search, standard
// streams, the process log, and the session's child pid from set_session_child_pid_source.
VpmContext default_vpm_context();

// Installed by the game session: answers the running VPX child's pid, or none.
void set_session_child_pid_source(std::function<std::optional<std::int64_t>()> source);

enum class VpmTextEncoding { utf8, utf16 };

// The encoding for one connection from the variable's raw value (none when unset); writes the
// not-implemented or unknown warning line to err.
VpmTextEncoding choose_vpm_encoding(std::optional<std::string_view> raw, std::ostream& err);

// One open connection that has passed the greeting.
class VpmPipe {
 public:
  struct Reader;

  VpmPipe(VpmPipe&&) noexcept;
  VpmPipe& operator=(VpmPipe&&) noexcept;
  VpmPipe(const VpmPipe&) = delete;
  VpmPipe& operator=(const VpmPipe&) = delete;
  ~VpmPipe();

  VpmTextEncoding encoding() const { return encoding_; }

  // Internal: the transport builds connections.
  VpmPipe(std::shared_ptr<Reader> reader, platform::PipeStream writer, VpmTextEncoding encoding);
  const std::shared_ptr<Reader>& shared_reader() const { return reader_; }
  platform::PipeStream& writer() { return writer_; }

 private:
  std::shared_ptr<Reader> reader_;
  platform::PipeStream writer_;
  VpmTextEncoding encoding_;
};

// Opens the pipe, retrying after a pause while it is busy or missing, at most retries times.
// The server is checked: same user, and while a game session runs, the VPX child or one of
// its descendants; another server counts as a missing pipe. Fails with the last attempt's text.
Result<platform::PipeStream> vpm_pipe_open(unsigned retries, const VpmContext& context);

// Why the pipe's server may not serve us, or none: it must run as our user and, while a
// game session runs, be the VPX child or one of its descendants.
std::optional<std::string> vpm_peer_refusal(const platform::PeerCredentials& peer, std::uint32_t own_uid,
                                            std::optional<std::int64_t> session_pid,
                                            const std::function<bool(std::int64_t, std::int64_t)>& descends);

// Makes a new, greeted connection.
Result<VpmPipe> vpm_pipe_connect(const VpmContext& context);

// Writes text and a line feed in the connection's encoding; fails with the system's text.
Status vpm_write_line(VpmPipe& pipe, std::string_view text);

// One line of the buffered (utf8) reader, terminator included.
Result<std::string> vpm_read_line_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit);
// One line of UTF-16 little-endian units (utf16), without its line feed.
Result<std::string> vpm_read_line_utf16_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit);
// One line of single bytes (utf16); first_line is read and cleared (see the zero-byte rule).
Result<std::string> vpm_read_byte_line_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit, bool& first_line);
// Exactly n bytes from either reader. The bytes go into buffer's memory when it has room, so a
// caller that reads large replies again and again can hand back the last one's.
Result<std::vector<std::byte>> vpm_read_exact_timeout(VpmPipe& pipe, std::size_t n, std::chrono::nanoseconds limit,
                                                      std::vector<std::byte> buffer = {});

// Texts inside the messages.

// "5s", "1.5s", "500ms", "250µs", "999ns": whole units and up to nine fraction digits.
std::string format_duration(std::chrono::nanoseconds duration);
// The text in double quotes; backslash escapes for '"', '\\', tab, CR, LF, "\0" for U+0000,
// and "\u{hex}" for the other control characters (U+0001..U+001F, U+007F..U+009F).
std::string quote_text(std::string_view text);
// UTF-16 little-endian bytes of UTF-8 text (surrogate pairs above U+FFFF).
std::string encode_utf16le(std::string_view utf8);
// Strict decoding of UTF-16 units; fails with the decoder's text.
Result<std::string> decode_utf16_strict(std::u16string_view units);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// The byte-line rules after the read: drop CRs at the end; with the zero-byte rule, remove
// every zero byte; decode lossily and drop CRs at the end again.
std::string finish_byte_line(std::string bytes, bool remove_zeros);

}  // namespace tavrix::play
