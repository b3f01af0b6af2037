/*
 * Asks the emulator over its pipe which game runs and relays its RAM snapshots to the page.
 * vpm_request_gameinfo retries on fresh connections, and the connection that answers can go on to
 * start_ramdump_relay, whose thread runs ramdump_loop until the stop flag rises. Each active round
 * takes a ticket from the session record, sends a request, parses the reply in line order and
 * emits the snapshot. The record, behind its own lock, is what the relay shares with the commands
 * that open or clear a session. A failed request costs the connection, and a later round opens a
 * new one.
 */
#include "session/play.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <future>
#include <iostream>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/unicode_text.hpp"

namespace tavrix::play {
namespace {

constexpr std::string_view kProbeThreadName = "vpm-gameinfo";
constexpr std::string_view kRelayThreadName = "vpm-ramdump";
constexpr std::string_view kProbeTimedOut = "VPM pipe probe timed out";
constexpr std::string_view kUnknownCommand = "ERR:unknown_command";

void log_to(const VpmContext& context, log::Level level, std::string_view message) {
  if (context.log) {
    context.log(level, message);
  } else {
    log::write(level, kPlayLogTarget, message);
  }
}

// Folds only A to Z, so the result does not depend on the locale, and the bytes of non-ASCII
// characters must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string strip_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// Decimal digits with one optional leading "+", within T.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  // One plus is dropped, so "+12" reads as 12, while "++12" and "-1" fail the digit test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  T value{};
  // from_chars reports a value too large for T as an error, so 4294967296 is refused for 32 bits
  // instead of being cut to 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// True for an empty text as well, so callers check the length beside it.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

Result<std::string> read_reply_line(VpmPipe& pipe, std::chrono::nanoseconds limit) {
  return pipe.encoding() == VpmTextEncoding::utf8 ? vpm_read_line_timeout(pipe, limit)
                                                  : vpm_read_line_utf16_timeout(pipe, limit);
}

// One GAMEINFO attempt; the error is the attempt's failure text.
Result<GameInfo> gameinfo_attempt(const VpmContext& context) {
  // Each attempt owns its connection: a failure return closes it, and only a usable reply hands it
  // to the caller.
  auto pipe = vpm_pipe_connect(context);
  if (!pipe) return fail(std::move(pipe.error()));
  if (auto written = vpm_write_line(*pipe, "GAMEINFO"); !written) {
    return fail("VPM pipe write GAMEINFO failed: " + written.error());
  }
  const auto limit = context.timing.gameinfo_line_limit;
  auto first = read_reply_line(*pipe, limit);
  if (!first) return fail(std::move(first.error()));
  std::string line = strip_line_end(std::move(*first));
  switch (classify_gameinfo_first_line(line)) {
    // An emulator without a game counts as a failed attempt, so vpm_request_gameinfo tries again.
    // Other ERR: replies end the retries and come back as a result, with the error line as its
    // text.
    case GameinfoFirstLine::no_game:
      return fail(std::move(line));
    case GameinfoFirstLine::error_reply:
      return GameInfo{std::move(*pipe), std::move(line)};
    case GameinfoFirstLine::unexpected:
      return fail("GAMEINFO: expected OK or ERR:* as first line");
    case GameinfoFirstLine::ok:
      break;
  }
  std::string reply = std::move(line);
  // After OK exactly two more lines belong to the reply. Each has its own time limit, so one
  // attempt can spend up to three limits on reading.
  for (int i = 0; i < 2; ++i) {
    auto next = read_reply_line(*pipe, limit);
    if (!next) return fail(std::move(next.error()));
    reply += '\n';
    reply += strip_line_end(std::move(*next));
  }
  return GameInfo{std::move(*pipe), std::move(reply)};
}

Result<std::string> probe_gameinfo_once(const VpmContext& context) {
  // There is no launched process to watch here, so only a reply or the GAMEINFO deadline ends the
  // retries.
  auto info = vpm_request_gameinfo([] { return true; }, context);
  if (!info) return fail(std::move(info.error()));
  // The connection closes here; only the reply is wanted.
  return std::move(info->reply);
}

}  // namespace

GameinfoFirstLine classify_gameinfo_first_line(std::string_view line) {
  // The prefix must match exactly while the rest ignores case: "ERR:No_Game" is no_game,
  // "ERR:busy" is error_reply, and "err:no_game" falls through to unexpected.
  if (line.size() >= 4 && line.starts_with("ERR:")) {
    return ascii_iequals(core::trim_white_space(line), "err:no_game") ? GameinfoFirstLine::no_game
                                                                      : GameinfoFirstLine::error_reply;
  }
  if (ascii_iequals(core::trim_white_space(line), "ok")) return GameinfoFirstLine::ok;
  return GameinfoFirstLine::unexpected;
}

Result<GameInfo> vpm_request_gameinfo(const LivenessCheck& alive, const VpmContext& context) {
  const auto deadline = context.clock->now() + context.timing.gameinfo_deadline;
  unsigned attempts = 0;
  std::string last_failure;
  for (;;) {
    ++attempts;
    if (!alive()) return fail("VPX s'est fermé avant que VPinMAME ne réponde");
    auto attempt = gameinfo_attempt(context);
    if (attempt) return attempt;
    last_failure = std::move(attempt.error());
    // Checked after the attempt, so a living VPX is asked at least once, and the last attempt may
    // run past the deadline by its own connect and read times.
    if (context.clock->now() >= deadline) {
      return fail(
          fmt::format("VPM_COMM GAMEINFO indisponible après {} tentatives (dernier : {})", attempts, last_failure));
    }
    context.clock->sleep_for(context.timing.gameinfo_pause);
  }
}

Result<std::string> probe_vpinmame_for_game_infos(const VpmContext& context) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = promise->get_future();
  // The thread holds a copy of the context and a share of the promise, because it may still be
  // working after this call has timed out and returned.
  auto thread = platform::spawn_named_thread(std::string(kProbeThreadName), 0,
                                             [context, promise] { promise->set_value(probe_gameinfo_once(context)); });
  // The caller gets the same text whether the thread could not start or the answer came too late.
  if (!thread) return fail(std::string(kProbeTimedOut));
  // Nobody stops the probe; a result after the limit is dropped with the promise.
  thread->detach();
  if (answer.wait_for(context.timing.probe_limit) != std::future_status::ready) {
    return fail(std::string(kProbeTimedOut));
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(std::string(kProbeTimedOut));
  }
}

Result<std::string> probe_vpinmame_for_game_infos() {
  return probe_vpinmame_for_game_infos(default_vpm_context());
}

bool check_if_vpx_is_ready(const VpmContext& context) {
  // The window is looked up first, so the pipe is not tried without one. A context that has no
  // window_exists counts as not ready.
  if (!context.window_exists || !context.window_exists(kVpxPlayerWindowTitle)) return false;
  // The handle closes at once: nothing is sent.
  return vpm_pipe_open(kVpmReadyRetries, context).has_value();
}

bool check_if_vpx_is_ready() {
  return check_if_vpx_is_ready(default_vpm_context());
}

Result<RamdumpStatus> parse_ramdump_status(std::string_view trimmed) {
  if (trimmed.size() >= 4 && trimmed.starts_with("ERR:")) return RamdumpStatus::error_line;
  if (ascii_iequals(trimmed, "ok")) return RamdumpStatus::ok;
  return fail("RAMDUMP: expected OK or ERR, got " + quote_text(trimmed));
}

Result<std::string> parse_ramdump_field(std::string_view line, std::string_view key) {
  const auto trimmed = core::trim_white_space(line);
  // The character right after the key must be '='. For the key len, "len=512" gives "512",
  // "length=512" and "len =512" are refused, and "len=" gives an empty value that parse_decimal
  // then rejects.
  if (trimmed.size() <= key.size() || !trimmed.starts_with(key) || trimmed[key.size()] != '=') {
    return fail(fmt::format("RAMDUMP: expected {}= line, got {}", key, quote_text(line)));
  }
  return std::string(core::trim_white_space(trimmed.substr(key.size() + 1)));
}

Result<std::uint64_t> parse_ramdump_len(std::string_view line) {
  auto value = parse_ramdump_field(line, "len");
  if (!value) return fail(std::move(value.error()));
  const auto n = parse_decimal<std::uint64_t>(*value);
  if (!n) return fail("RAMDUMP: bad len " + quote_text(line));
  // Checked before the snapshot is read, so a length sent by the emulator can ask for at most
  // 33554432 bytes; exactly that many still pass.
  if (*n > kRamdumpCap) return fail(fmt::format("RAMDUMP: len {} exceeds cap {}", *n, kRamdumpCap));
  return *n;
}

Result<RamdumpSignature> parse_ramdump_signature(std::string_view kid_line, std::string_view ms_line,
                                                 std::string_view mac_line) {
  RamdumpSignature signature;
  auto kid = parse_ramdump_field(kid_line, "kid");
  if (!kid) return fail(std::move(kid.error()));
  const auto kid_value = parse_decimal<std::uint32_t>(*kid);
  if (!kid_value) return fail("RAMDUMP2: bad kid " + quote_text(kid_line));
  signature.kid = *kid_value;

  auto ms = parse_ramdump_field(ms_line, "ms");
  if (!ms) return fail(std::move(ms.error()));
  const auto ms_value = parse_decimal<std::uint64_t>(*ms);
  if (!ms_value) return fail("RAMDUMP2: bad ms " + quote_text(ms_line));
  signature.ms = *ms_value;

  auto mac = parse_ramdump_field(mac_line, "mac");
  if (!mac) return fail(std::move(mac.error()));
  // Upper-case digits are accepted but lowered first, so the mac has one spelling from here on.
  signature.mac = ascii_lower(*mac);
  if (signature.mac.size() != 64 || !is_lower_hex(signature.mac))
    return fail("RAMDUMP2: bad mac " + quote_text(mac_line));
  return signature;
}

std::string ramdump_summary(std::span<const std::byte> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The bytes 0a ff give "OK len=2 hex[0..2]=0aff", and an empty snapshot gives "OK len=0
  // hex[0..0]=".
  const std::size_t shown = std::min(bytes.size(), kRamdumpSummaryBytes);
  std::string out = fmt::format("OK len={} hex[0..{}]=", bytes.size(), shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto value = std::to_integer<unsigned>(bytes[i]);
    out += kHex[value >> 4];
    out += kHex[value & 0xF];
  }
  if (bytes.size() > kRamdumpSummaryBytes) out += " \u2026";
  return out;
}

Result<RamdumpReply> vpm_request_ramdump(VpmPipe& pipe, std::string_view request_line, bool signed_request,
                                         std::chrono::nanoseconds limit, const VpmTiming& timing,
                                         std::vector<std::byte> buffer) {
  // The lines before the snapshot each wait no longer than the line cap, even when the request's
  // limit is larger; the bytes get their own allowance further down.
  const auto line_limit = std::min(limit, timing.ramdump_line_cap);
  if (auto written = vpm_write_line(pipe, request_line); !written) {
    return fail("VPM pipe write RAMDUMP failed: " + written.error());
  }
  const bool utf8 = pipe.encoding() == VpmTextEncoding::utf8;
  bool first_line = true;
  const auto read_line = [&]() -> Result<std::string> {
    if (utf8) return vpm_read_line_timeout(pipe, line_limit);
    return vpm_read_byte_line_timeout(pipe, line_limit, first_line);
  };

  auto status_line = read_line();
  if (!status_line) return fail(std::move(status_line.error()));
  if (utf8) *status_line = strip_line_end(std::move(*status_line));
  const std::string status_text(core::trim_white_space(*status_line));
  auto status = parse_ramdump_status(status_text);
  if (!status) return fail(std::move(status.error()));
  // An error reply is this one line, with no length or bytes to read, so the connection stays in
  // step and the relay keeps using it.
  if (*status == RamdumpStatus::error_line) return RamdumpReply{status_text, {}, std::nullopt, status_text};

  auto len_line = read_line();
  if (!len_line) return fail(std::move(len_line.error()));
  auto n = parse_ramdump_len(*len_line);
  if (!n) return fail(std::move(n.error()));

  std::optional<RamdumpSignature> signature;
  // The signature lines sit between the length and the bytes. Expecting them in an unsigned reply
  // would swallow snapshot bytes, and not reading them in a signed one would take their text as
  // the start of the snapshot.
  if (signed_request) {
    auto kid_line = read_line();
    if (!kid_line) return fail(std::move(kid_line.error()));
    auto ms_line = read_line();
    if (!ms_line) return fail(std::move(ms_line.error()));
    auto mac_line = read_line();
    if (!mac_line) return fail(std::move(mac_line.error()));
    auto parsed = parse_ramdump_signature(*kid_line, *ms_line, *mac_line);
    if (!parsed) return fail(std::move(parsed.error()));
    signature = std::move(*parsed);
  }

  // The division rounds down, so time is added per full 524288 bytes: 600000 bytes add one step,
  // 1048576 add two, and the cap of 33554432 adds 64. The floor applies before the steps are
  // added.
  const auto steps = static_cast<std::int64_t>(*n / kRamdumpBytesStep);
  const auto bytes_limit = std::max(limit, timing.ramdump_bytes_floor) + timing.ramdump_bytes_step_time * steps;
  auto bytes = vpm_read_exact_timeout(pipe, static_cast<std::size_t>(*n), bytes_limit, std::move(buffer));
  if (!bytes) return fail(std::move(bytes.error()));

  RamdumpReply reply;
  reply.summary = ramdump_summary(*bytes);
  if (signature) reply.summary += fmt::format(" kid={} ms={}", signature->kid, signature->ms);
  reply.snapshot = std::move(*bytes);
  reply.signature = std::move(signature);
  return reply;
}

JsonWriter ramdump_event_writer(const RamdumpEvent& event) {
  // Decimal numbers need no escapes; the short mac goes through the JSON writer.
  static constexpr std::string_view kHead = R"({"dump":")";
  // The dump value is left empty, as in {"dump":"","seq":1,"epoch":2}. The head is 9 characters
  // long, so the offset 9 handed on below points between the two quotes, where the Base64 belongs.
  std::string text = fmt::format(R"({}","seq":{},"epoch":{})", kHead, event.seq, event.epoch);
  if (event.signature) {
    const auto mac = nlohmann::ordered_json(event.signature->mac)
                         .dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    fmt::format_to(std::back_inserter(text), R"(,"signature":{{"kid":{},"ms":{},"mac":{}}})", event.signature->kid,
                   event.signature->ms, mac);
  }
  text += '}';
  // Read before text moves into the closure, since a moved-from string has no dependable size.
  const std::size_t size = text.size();
  return {size, [text = std::move(text)](char* out) { std::memcpy(out, text.data(), text.size()); },
          JsonWriter::Base64Member{"dump", kHead.size(), event.snapshot}};
}

std::uint64_t RamdumpSessionRecord::open(std::optional<std::string> nonce) {
  auto session = record_.lock_ignoring_poison();
  // All fields change under one lock, so a ticket cannot mix an old nonce with a new epoch. The
  // epoch starts at 0, so the first call answers 1, and it tells apart equal seq numbers of two
  // sessions.
  session->epoch += 1;
  session->nonce = std::move(nonce);
  session->seq = 1;
  session->active = true;
  return session->epoch;
}

void RamdumpSessionRecord::clear() {
  // Only the flag falls. The epoch stays, so the next open still goes beyond the last one.
  record_.lock_ignoring_poison()->active = false;
}

bool RamdumpSessionRecord::active() {
  return record_.lock_ignoring_poison()->active;
}

RamdumpTicket RamdumpSessionRecord::take_ticket() {
  auto session = record_.lock_ignoring_poison();
  // The copy and the step share one lock, so two callers cannot get the same seq within an epoch.
  // A request that fails later has still used its number, which leaves a gap.
  RamdumpTicket ticket{session->seq, session->epoch, session->nonce};
  session->seq += 1;
  return ticket;
}

RamdumpSession RamdumpSessionRecord::snapshot() {
  return *record_.lock_ignoring_poison();
}

RamdumpSessionRecord& ramdump_session() {
  static RamdumpSessionRecord record;
  return record;
}

std::optional<std::string> normalize_ramdump_nonce(std::string_view text) {
  std::string nonce = ascii_lower(core::trim_white_space(text));
  // Trimming came first, so 32 digits followed by a line end pass, while 31 digits or a single "g"
  // among them are refused.
  if (nonce.size() != 32 || !is_lower_hex(nonce)) return std::nullopt;
  return nonce;
}

std::uint64_t open_ramdump_session(RamdumpSessionRecord& record, std::optional<std::string_view> nonce,
                                   const VpmContext& context) {
  // A missing nonce and a refused one both open an unsigned session; only the refused one is worth
  // the warning below.
  std::optional<std::string> normalized = nonce ? normalize_ramdump_nonce(*nonce) : std::nullopt;
  // The nonce itself never reaches the log.
  if (nonce && !normalized) {
    log_to(context, log::Level::Warn,
           "[play] set_ramdump_session: the nonce is not 32 hexadecimal digits; the snapshots of this session "
           "are sent unsigned");
  }
  return record.open(std::move(normalized));
}

std::uint64_t set_ramdump_session(std::optional<std::string_view> nonce) {
  return open_ramdump_session(ramdump_session(), nonce, default_vpm_context());
}

void clear_ramdump_session() {
  ramdump_session().clear();
}

void ramdump_loop(VpmPipe pipe, const StopFlag& stop, const AppHandlePtr& app, const VpmContext& context,
                  RamdumpSessionRecord& record) {
  using std::chrono::nanoseconds;
  const auto tick = context.timing.relay_tick;
  const auto limit = context.timing.relay_request_limit;
  auto next_tick = context.clock->now() + tick;
  // Once lowered it stays so until the loop returns, so a later session with a nonce is also
  // served unsigned by this relay.
  bool signed_mode = true;
  std::optional<VpmPipe> connection(std::move(pipe));
  // The last snapshot's memory, handed to the next request: a game's snapshots keep their size,
  // so each one lands in memory that is already there.
  std::vector<std::byte> spare;
  const auto stopped = [&stop] { return stop->load(); };

  while (!stopped()) {
    if (const auto now = context.clock->now(); next_tick > now) context.clock->sleep_for(next_tick - now);
    // Stepping from the planned time keeps request time from stretching the interval. With a 100
    // ms tick, waking at 1000 plans 1100; if that round starts only at 1250, the step gives 1200,
    // which is past, so 1350 is planned.
    next_tick += tick;
    // A late tick starts a fresh interval instead of a burst of catch-up requests.
    if (const auto now = context.clock->now(); next_tick < now) next_tick = now + tick;
    // The flag may have risen during the sleep; without this second look one more request would go
    // out.
    if (stopped()) break;
    // An inactive session skips the round but keeps the connection for a later open. A new record
    // is active, so snapshots can flow before the first open, with epoch 0.
    if (!record.active()) continue;

    if (!connection) {
      auto fresh = vpm_pipe_connect(context);
      if (!fresh) {
        log_to(context, log::Level::Warn, "RAMDUMP: VPM pipe reconnect failed: " + fresh.error());
        continue;
      }
      log_to(context, log::Level::Info, "RAMDUMP: VPM pipe reconnected");
      connection.emplace(std::move(*fresh));
    }

    // Taken only once a connection is there, so a failed reconnect uses up no seq.
    const RamdumpTicket ticket = record.take_ticket();
    std::optional<Result<RamdumpReply>> outcome;
    if (signed_mode && ticket.nonce) {
      const std::string line = fmt::format("RAMDUMP2 {} {}", *ticket.nonce, ticket.seq);
      outcome = vpm_request_ramdump(*connection, line, true, limit, context.timing, std::move(spare));
      // The refusal leaves the connection in step, so the unsigned request follows at once on the
      // same pipe with the same ticket.
      if (*outcome && (*outcome)->error_line && *(*outcome)->error_line == kUnknownCommand) {
        std::ostream& out = context.out ? *context.out : std::cout;
        out << "RAMDUMP2 unsupported by this VPinMAME, sending unsigned RAMDUMP\n" << std::flush;
        signed_mode = false;
        outcome.reset();
      }
    }
    // If a signed request ran first, it took the spare memory along, and this one starts from an
    // empty buffer.
    if (!outcome) outcome = vpm_request_ramdump(*connection, "RAMDUMP", false, limit, context.timing, std::move(spare));

    if (!*outcome) {
      log_to(context, log::Level::Warn, "RAMDUMP error (reconnecting pipe): " + outcome->error());
      // The rest of a broken reply may still arrive on this pipe and would be read as the answer
      // to the next request.
      connection.reset();
      continue;
    }
    RamdumpReply& reply = **outcome;
    log_to(context, log::Level::Debug, fmt::format("RAMDUMP seq={}: {}", ticket.seq, reply.summary));
    if (reply.error_line) continue;
    const auto payload = ramdump_event_writer({reply.snapshot, ticket.seq, ticket.epoch, std::move(reply.signature)});
    if (auto emitted = app->emit_written_to(kMainWindow, kRamdumpEvent, payload); !emitted) {
      log_to(context, log::Level::Warn, "emit VPX_RAMDUMP: " + emitted.error());
    }
    // The snapshot may move only now, because the payload refers to its bytes during the emit.
    spare = std::move(reply.snapshot);
  }
}

void ramdump_thread_main(VpmPipe pipe, StopFlag stop, AppHandlePtr app, VpmContext context,
                         RamdumpSessionRecord& record) {
  ramdump_loop(std::move(pipe), stop, app, context, record);
}

Result<platform::Thread> start_ramdump_relay(VpmPipe pipe, StopFlag stop, AppHandlePtr app, VpmContext context,
                                             RamdumpSessionRecord& record) {
  // std::function needs a copyable body: the connection travels in a shared slot.
  auto slot = std::make_shared<std::optional<VpmPipe>>(std::move(pipe));
  // The body moves the connection out of the slot, so it can run only once. The record is captured
  // by reference and must outlive the thread, while the context and the flag are the thread's own.
  return platform::spawn_named_thread(
      std::string(kRelayThreadName), 0,
      [slot, stop = std::move(stop), app = std::move(app), context = std::move(context), &record]() mutable {
        ramdump_thread_main(std::move(**slot), std::move(stop), std::move(app), std::move(context), record);
      });
}

Result<platform::Thread> start_ramdump_relay(VpmPipe pipe, StopFlag stop, AppHandlePtr app) {
  return start_ramdump_relay(std::move(pipe), std::move(stop), std::move(app), default_vpm_context(),
                             ramdump_session());
}

}  // namespace tavrix::play
