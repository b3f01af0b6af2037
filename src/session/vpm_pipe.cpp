/*
 * Carries the client side of the VPM pipe. A connection has two streams: writes go out on the
 * calling thread, while reads use a duplicate kept in a locked ReaderState. Each timed read passes
 * through timed_read, which runs a body such as read_buffered_line on a new thread and waits for
 * its promise. vpm_pipe_connect must come first, since it picks the encoding, fills the reader
 * state and swaps PING for PONG. With utf8, lines come out of a buffer that read_exact empties
 * before it turns to the stream. With utf16 nothing is read ahead, so unit lines, byte lines and
 * raw bytes can follow one another.
 */
#include "session/vpm_pipe.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/debug_text.hpp"
#include "core/guarded.hpp"
#include "core/unicode_text.hpp"
#include "platform/text_case.hpp"
#include "platform/thread.hpp"
#include "platform/windows.hpp"

namespace tavrix::play {

namespace {

constexpr std::size_t kReaderStackSize = 256 * 1024;
constexpr std::string_view kReaderThreadName = "vpm-reader";
constexpr char16_t kLineFeedUnit = 0x000A;

// The unread bytes are buffer[pos, end), and pos == end means the buffer is used up. When buffered
// is false, buffer stays empty and both indexes stay 0.
struct ReaderState {
  platform::PipeStream stream;
  bool buffered = false;
  std::vector<std::byte> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
};

}  // namespace

// Held by shared_ptr: each reader thread takes a reference of its own, so the state lives at least
// as long as the thread that reads into it.
struct VpmPipe::Reader {
  core::Guarded<ReaderState> state;
};

namespace {

class SteadyClock final : public VpmClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    // Zero and negative durations return at once.
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
  }
};

std::mutex& pid_source_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and replaced under pid_source_mutex. Both are function-local statics, so they exist by the
// time of their first use, whatever the order of static construction.
std::function<std::optional<std::int64_t>()>& pid_source() {
  static std::function<std::optional<std::int64_t>()> source;
  return source;
}

std::ostream& err_of(const VpmContext& context) {
  return context.err ? *context.err : std::cerr;
}

// Folds A to Z and nothing else, independent of the locale: 'P' (80) becomes 'p' (112). Other
// bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Length of the valid UTF-8 sequence at the front of bytes, or 0 with `subpart` set to the
// length of its longest valid beginning (at least 1), which becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view bytes, std::size_t& subpart) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Reads the first byte unchecked, so bytes must not be empty; utf8_lossy calls this inside its
  // non-empty loop.
  const unsigned char lead = byte(0);
  subpart = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte, narrowed below for four leads: E0 and F0 raise the low end to shut
  // out overlong forms, ED lowers the high end to shut out surrogates, and F4 lowers it to stay
  // within U+10FFFF. C0 and C1 could only begin overlong forms, so they fall through to the
  // invalid case.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    const unsigned char next = byte(i);
    const bool ok = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!ok) return 0;
    // Counts the bytes that were good so far. For E2 82 41 the second byte passes and the third
    // fails, so 0 is returned with subpart 2: the caller writes one U+FFFD and goes on at 'A'.
    subpart = i + 1;
  }
  return length;
}

void drop_trailing_crs(std::string& text) {
  while (!text.empty() && text.back() == '\r') text.pop_back();
}

// Runs body on a fresh thread that holds the reader lock, and hands its result back through a
// promise. The calling thread just waits, which is how a blocking read_some gets a time limit.
// Every path that has started a thread joins it before returning.
template <class T>
Result<T> timed_read(VpmPipe& pipe, std::chrono::nanoseconds limit, const std::string& timeout_text,
                     std::function<Result<T>(ReaderState&)> body) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  std::shared_ptr<VpmPipe::Reader> reader = pipe.shared_reader();
  auto thread = platform::spawn_named_thread(
      std::string(kReaderThreadName), kReaderStackSize,
      [reader = std::move(reader), promise = std::move(promise), body = std::move(body)]() mutable {
        auto guard = reader->state.lock();
        // An earlier holder failed inside: end without an answer, the caller times out.
        if (!guard) return;
        promise->set_value(body(guard->get()));
      });
  // A thread that can't be started is reported with the same text as a timeout.
  if (!thread) return fail(timeout_text);
  // A negative limit counts as zero, which still starts the read but accepts its answer only if it
  // is ready at once.
  if (answer.wait_for(std::max(limit, std::chrono::nanoseconds::zero())) != std::future_status::ready) {
    // Cancel the blocked read so its thread and the connection end with this call.
    pipe.writer().shutdown_read();
    thread->join();
    // An answer that arrives after the wait has run out is dropped, because the read side is
    // already shut down.
    return fail(timeout_text);
  }
  // The promise is set while the thread still holds the reader lock. Joining makes sure the lock
  // is free before the next read starts.
  thread->join();
  try {
    // A thread that ended without setting a value leaves a broken promise, and get() then throws
    // future_error.
    return answer.get();
  } catch (const std::future_error&) {
    return fail(timeout_text);
  }
}

std::string line_timeout_text(std::chrono::nanoseconds limit) {
  return "VPM IPC: read timed out after " + format_duration(limit);
}

// Returns one line with its '\n'. If the stream ends first, whatever was collected is returned as
// a last line without one, and an end with nothing collected is an error.
Result<std::string> read_buffered_line(ReaderState& state) {
  std::string line;
  bool ended = false;
  while (!ended) {
    // Refills only when the buffer is used up, so resetting pos and end can't lose unread bytes.
    if (state.pos == state.end) {
      auto got = state.stream.read_some(std::span(state.buffer));
      if (!got) return fail("VPM IPC read: " + got.error().text);
      if (*got == 0) break;
      state.pos = 0;
      state.end = *got;
    }
    const auto* begin = reinterpret_cast<const char*>(state.buffer.data()) + state.pos;
    const std::size_t available = state.end - state.pos;
    const void* found = std::memchr(begin, '\n', available);
    // The terminator is taken too. With "PONG\r\nAB" in the buffer the '\n' is at index 5, so 6
    // bytes are taken and "AB" stays for the next line or for read_exact.
    const std::size_t take = found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) + 1 : available;
    line.append(begin, take);
    state.pos += take;
    ended = found != nullptr;
  }
  if (line.empty()) return fail("VPM IPC: unexpected EOF");
  // Checked on the whole line, as a multi-byte character may be split across two refills.
  if (!core::is_valid_utf8(line)) return fail("VPM IPC read: stream did not contain valid UTF-8");
  return line;
}

// Reads one unit at a time straight from the stream, so nothing behind the line feed is consumed.
// A CR before the line feed stays in the text.
Result<std::string> read_utf16_line(ReaderState& state) {
  std::u16string units;
  for (;;) {
    std::byte pair[2];
    std::size_t have = 0;
    // A read may deliver a single byte, so the pair is filled in a loop.
    while (have < 2) {
      auto got = state.stream.read_some(std::span(pair + have, 2 - have));
      if (!got) return fail("VPM IPC read: " + got.error().text);
      if (*got == 0) break;
      have += *got;
    }
    // The stream ended before a full unit. Units already collected make a last line and an odd
    // byte is dropped; with no units the read fails.
    if (have < 2) {
      if (units.empty()) return fail("VPM IPC read: failed to fill whole buffer");
      break;
    }
    const auto unit =
        static_cast<char16_t>(std::to_integer<unsigned>(pair[0]) | (std::to_integer<unsigned>(pair[1]) << 8));
    // Compares the whole unit: U+010A arrives as 0A 01 and must not end the line, although its
    // first byte is 0A.
    if (unit == kLineFeedUnit) break;
    units.push_back(unit);
  }
  auto text = decode_utf16_strict(units);
  if (!text) return fail("VPM IPC read: " + text.error());
  return text;
}

// Takes single bytes so that the data after the '\n' stays in the stream for read_exact. Unlike
// the two other line readers, it fails when the stream ends in the middle of a line.
Result<std::string> read_byte_line(ReaderState& state) {
  std::string bytes;
  for (;;) {
    std::byte one{};
    auto got = state.stream.read_some(std::span(&one, 1));
    if (!got) return fail("VPM IPC read: " + got.error().text);
    if (*got == 0) {
      return fail(bytes.empty() ? "VPM IPC read: failed to fill whole buffer" : "VPM IPC read: line without newline");
    }
    if (one == std::byte{'\n'}) break;
    bytes.push_back(static_cast<char>(one));
  }
  drop_trailing_crs(bytes);
  return bytes;
}

Result<std::vector<std::byte>> read_exact(ReaderState& state, std::size_t n, std::vector<std::byte> out) {
  // A buffer too small for these bytes is let go before a larger one is taken: its old bytes
  // are not worth copying.
  if (out.capacity() < n) out = {};
  // Within the existing capacity, resize keeps the memory the caller handed back.
  out.resize(n);
  std::size_t have = 0;
  // The line reader may have buffered bytes beyond its line, and they come first. With "AB" left
  // over and n = 5, 2 bytes come from the buffer and 3 from the stream.
  if (state.buffered) {
    have = std::min(n, state.end - state.pos);
    std::memcpy(out.data(), state.buffer.data() + state.pos, have);
    state.pos += have;
  }
  // Reaching this loop with bytes still wanted means the buffer is empty, so reading past it keeps
  // the stream's order.
  while (have < n) {
    auto got = state.stream.read_some(std::span(out.data() + have, n - have));
    if (!got) return fail("VPM IPC read exact: " + got.error().text);
    if (*got == 0) return fail("VPM IPC read exact: failed to fill whole buffer");
    have += *got;
  }
  return out;
}

// Opens the pipe and checks who serves it before anything is written.
std::expected<platform::PipeStream, platform::PipeError> open_checked(const VpmContext& context) {
  auto stream = platform::open_named_pipe(context.pipe_name);
  if (!stream) return stream;
  auto peer = stream->peer();
  // A server whose identity can't be read counts as a missing pipe too, so vpm_pipe_open tries
  // again.
  if (!peer) return std::unexpected(platform::PipeError{platform::PipeError::Kind::NotFound, peer.error().text});
  // With no session_child_pid function set, just the user is compared.
  const auto session_pid = context.session_child_pid ? context.session_child_pid() : std::nullopt;
  if (auto refusal =
          vpm_peer_refusal(*peer, platform::current_user_id(), session_pid, platform::process_is_or_descends_from)) {
    // Refused like a missing pipe, so the retries may still reach the right server.
    return std::unexpected(platform::PipeError{platform::PipeError::Kind::NotFound, std::move(*refusal)});
  }
  return stream;
}

}  // namespace

std::shared_ptr<VpmClock> steady_vpm_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

void set_session_child_pid_source(std::function<std::optional<std::int64_t>()> source) {
  std::lock_guard lock(pid_source_mutex());
  pid_source() = std::move(source);
}

VpmContext default_vpm_context() {
  VpmContext context;
  // The source is looked up at each call, so one installed after this context was made still
  // counts.
  context.session_child_pid = []() -> std::optional<std::int64_t> {
    // Copied under the lock and called outside it: the source may take locks of its own, and it
    // shouldn't hold up set_session_child_pid_source.
    std::function<std::optional<std::int64_t>()> source;
    {
      std::lock_guard lock(pid_source_mutex());
      source = pid_source();
    }
    return source ? source() : std::nullopt;
  };
  context.window_exists = [](std::string_view title) { return platform::find_window_by_title(title).has_value(); };
  context.err = &std::cerr;
  context.out = &std::cout;
  return context;
}

std::optional<std::string> vpm_peer_refusal(const platform::PeerCredentials& peer, std::uint32_t own_uid,
                                            std::optional<std::int64_t> session_pid,
                                            const std::function<bool(std::int64_t, std::int64_t)>& descends) {
  if (peer.uid != own_uid) {
    return fmt::format("the pipe server runs as user {}, not as user {}", peer.uid, own_uid);
  }
  // The server comes first and the session's process second: the question is whether peer.pid is
  // session_pid or stems from it.
  if (session_pid && !descends(peer.pid, *session_pid)) {
    return fmt::format("the pipe server (process {}) is not the running VPX (process {}) or one of its descendants",
                       peer.pid, *session_pid);
  }
  return std::nullopt;
}

// An unset, blank or non-UTF-8 value gives utf8 silently. Case and surrounding white space don't
// matter, so " UTF-16 " selects utf16.
VpmTextEncoding choose_vpm_encoding(std::optional<std::string_view> raw, std::ostream& err) {
  if (!raw || !core::is_valid_utf8(*raw)) return VpmTextEncoding::utf8;
  const auto trimmed = core::trim_white_space(*raw);
  if (trimmed.empty()) return VpmTextEncoding::utf8;
  const std::string value = platform::to_lower_unicode(trimmed);
  if (value == "utf8" || value == "utf-8") return VpmTextEncoding::utf8;
  if (value == "utf16" || value == "utf-16" || value == "unicode") return VpmTextEncoding::utf16;
  if (value == "ansi" || value == "oem" || value == "ascii" || value == "acp") {
    err << "VPM_COMM_ENCODING: ansi/oem/ascii not implemented; using utf8\n" << std::flush;
  } else {
    err << "VPM_COMM_ENCODING: unknown '" << value << "', using utf8\n" << std::flush;
  }
  return VpmTextEncoding::utf8;
}

VpmPipe::VpmPipe(std::shared_ptr<Reader> reader, platform::PipeStream writer, VpmTextEncoding encoding)
    : reader_(std::move(reader)), writer_(std::move(writer)), encoding_(encoding) {}
VpmPipe::VpmPipe(VpmPipe&&) noexcept = default;
VpmPipe& VpmPipe::operator=(VpmPipe&&) noexcept = default;
VpmPipe::~VpmPipe() = default;

// Tries retries + 1 times. With 40 retries and the default pause of 75 ms, the pauses add up to 3
// seconds before the last error is returned.
Result<platform::PipeStream> vpm_pipe_open(unsigned retries, const VpmContext& context) {
  for (unsigned attempt = 0;; ++attempt) {
    auto opened = open_checked(context);
    if (opened) return std::move(*opened);
    // Kind Other is taken as lasting and ends the loop at once.
    const bool retryable = opened.error().kind != platform::PipeError::Kind::Other;
    if (!retryable || attempt >= retries) return fail(std::move(opened.error().text));
    context.clock->sleep_for(context.timing.open_pause);
  }
}

Result<VpmPipe> vpm_pipe_connect(const VpmContext& context) {
  // Read for each connection, so a changed variable takes effect at the next connect. The
  // std::string supplies the terminating zero that a string_view doesn't promise.
  const char* raw = std::getenv(std::string(kVpmEncodingVariable).c_str());
  const auto encoding = choose_vpm_encoding(raw ? std::optional<std::string_view>(raw) : std::nullopt, err_of(context));
  auto writer = vpm_pipe_open(kVpmConnectRetries, context);
  if (!writer) return fail("VPM pipe connect failed: " + writer.error());
  // The second handle lets a reader thread block on its own stream object while the caller keeps
  // the writer.
  auto duplicate = writer->duplicate();
  if (!duplicate) return fail("VPM pipe clone failed: " + duplicate.error().text);

  auto reader = std::make_shared<VpmPipe::Reader>();
  {
    auto state = reader->state.lock_ignoring_poison();
    state->stream = std::move(*duplicate);
    // Buffering is limited to utf8. In utf16 mode, bytes read ahead would be out of reach of the
    // readers that go straight to the stream.
    state->buffered = encoding == VpmTextEncoding::utf8;
    if (state->buffered) state->buffer.resize(kVpmBufferSize);
  }
  VpmPipe pipe(std::move(reader), std::move(*writer), encoding);
  if (auto written = vpm_write_line(pipe, "PING"); !written) {
    return fail("VPM pipe write PING failed: " + written.error());
  }
  const auto deadline = context.clock->now() + context.timing.greeting_deadline;
  for (;;) {
    const auto now = context.clock->now();
    if (now >= deadline) return fail("Expected PONG after PING before sending GAMEINFO");
    // Each read gets the shorter of its own limit and the time left: 7 seconds into the default
    // 10, a read may take 3 seconds rather than 5.
    const auto limit = std::min<std::chrono::nanoseconds>(deadline - now, context.timing.greeting_read_limit);
    auto line = encoding == VpmTextEncoding::utf8 ? vpm_read_line_timeout(pipe, limit)
                                                  : vpm_read_line_utf16_timeout(pipe, limit);
    // A timed-out read ends the whole attempt, since it has shut the connection for reading. By
    // default a silent server therefore fails after 5 seconds, before the deadline of 10.
    if (!line) return fail(std::move(line.error()));
    // Lines other than PONG are skipped until the deadline. The trim removes the line ending that
    // the line readers may leave.
    if (ascii_iequals(core::trim_white_space(*line), "pong")) return pipe;
  }
}

Status vpm_write_line(VpmPipe& pipe, std::string_view text) {
  std::string bytes;
  if (pipe.encoding() == VpmTextEncoding::utf8) {
    bytes.assign(text);
    bytes.push_back('\n');
  } else {
    bytes = encode_utf16le(text);
    // The line feed as a UTF-16LE unit, 0A 00.
    bytes.push_back('\n');
    bytes.push_back('\0');
  }
  std::span<const std::byte> rest = std::as_bytes(std::span(bytes));
  // A write may take just part of the bytes. Zero progress is an error, as the loop would
  // otherwise spin forever.
  while (!rest.empty()) {
    auto put = pipe.writer().write_some(rest);
    if (!put) return fail(std::move(put.error().text));
    if (*put == 0) return fail("failed to write whole buffer");
    rest = rest.subspan(*put);
  }
  return {};
}

Result<std::string> vpm_read_line_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit) {
  return timed_read<std::string>(pipe, limit, line_timeout_text(limit), read_buffered_line);
}

Result<std::string> vpm_read_line_utf16_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit) {
  return timed_read<std::string>(pipe, limit, line_timeout_text(limit), read_utf16_line);
}

Result<std::string> vpm_read_byte_line_timeout(VpmPipe& pipe, std::chrono::nanoseconds limit, bool& first_line) {
  auto bytes = timed_read<std::string>(pipe, limit, line_timeout_text(limit), read_byte_line);
  // On failure first_line keeps its value.
  if (!bytes) return bytes;
  bool remove_zeros = false;
  if (first_line) {
    // Cleared even when the line has no zero byte, so later lines keep any zeros they contain.
    first_line = false;
    // A line written in UTF-16 ends one byte early: its line feed's 0x00 is still waiting.
    if (bytes->find('\0') != std::string::npos) {
      // "A" and CR LF in UTF-16 are 41 00 0D 00 0A 00. The byte line stopped at 0A, and the last
      // 00 would otherwise become the first byte of the next read. This read has the full limit
      // again, so the call can take up to twice as long.
      auto extra = vpm_read_exact_timeout(pipe, 1, limit);
      if (!extra) return fail(std::move(extra.error()));
      remove_zeros = true;
    }
  }
  return finish_byte_line(std::move(*bytes), remove_zeros);
}

Result<std::vector<std::byte>> vpm_read_exact_timeout(VpmPipe& pipe, std::size_t n, std::chrono::nanoseconds limit,
                                                      std::vector<std::byte> buffer) {
  // Starts no thread, and the buffer passed in is let go.
  if (n == 0) return std::vector<std::byte>{};
  const std::string timeout_text = fmt::format("VPM IPC: read {} bytes timed out after {}", n, format_duration(limit));
  return timed_read<std::vector<std::byte>>(
      pipe, limit, timeout_text,
      [n, buffer = std::move(buffer)](ReaderState& state) mutable { return read_exact(state, n, std::move(buffer)); });
}

std::string format_duration(std::chrono::nanoseconds duration) {
  // Negative durations are shown as "0ns".
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0));
  std::uint64_t unit = 1;
  std::size_t digits = 0;
  std::string_view suffix = "ns";
  if (total >= 1'000'000'000) {
    unit = 1'000'000'000;
    digits = 9;
    suffix = "s";
  } else if (total >= 1'000'000) {
    unit = 1'000'000;
    digits = 6;
    suffix = "ms";
  } else if (total >= 1'000) {
    unit = 1'000;
    digits = 3;
    suffix = "\u00B5s";
  }
  std::string out = std::to_string(total / unit);
  if (const auto fraction = total % unit; fraction != 0) {
    // Padded to the unit's width before the zeros at the end are cut: 1050 ns leaves 50, which
    // becomes "050" and then "05", giving 1.05 rather than 1.5.
    std::string text = fmt::format("{:0{}}", fraction, digits);
    while (!text.empty() && text.back() == '0') text.pop_back();
    out += "." + text;
  }
  out += suffix;
  return out;
}

std::string quote_text(std::string_view text) {
  return core::debug_quoted(text);
}

std::string encode_utf16le(std::string_view utf8) {
  std::string out;
  // Enough for any input: no UTF-8 byte yields more than two bytes here.
  out.reserve(utf8.size() * 2);
  const auto put = [&out](char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  while (!utf8.empty()) {
    const auto decoded = core::decode_utf8(utf8);
    const char32_t c = decoded ? decoded->point : U'\uFFFD';
    // Invalid input advances by one byte per U+FFFD, so a broken sequence may give several, where
    // utf8_lossy gives one.
    utf8.remove_prefix(decoded ? decoded->length : 1);
    if (c > 0xFFFF) {
      // U+1F600 leaves v = 0xF600: the upper ten bits, 0x3D, make D83D and the lower ten, 0x200,
      // make DE00.
      const char32_t v = c - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)));
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

Result<std::string> decode_utf16_strict(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // The reverse of encode_utf16le: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i skips the low half.
      core::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return fail("invalid utf-16: lone surrogate found");
    } else {
      core::append_utf8(out, unit);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t subpart = 1;
    if (const std::size_t length = utf8_sequence(bytes, subpart); length != 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      out += "\uFFFD";
      bytes.remove_prefix(subpart);
    }
  }
  return out;
}

std::string finish_byte_line(std::string bytes, bool remove_zeros) {
  // The order matters for 41 00 0D 00: the CR is hidden behind a zero here, shows up once the
  // zeros are erased, and goes in the second drop.
  drop_trailing_crs(bytes);
  if (remove_zeros) std::erase(bytes, '\0');
  std::string text = utf8_lossy(bytes);
  drop_trailing_crs(text);
  return text;
}

}  // namespace tavrix::play
