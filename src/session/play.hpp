// The game session's talk with the emulator inside VPX: which game runs (GAMEINFO), whether
// VPX is ready, and RAM snapshots relayed to the page as VPX_RAMDUMP.
//
// Locks: the RAM snapshot session record has its own lock, taken alone and never across a
// request; its broken mark is ignored. Threads: the GAMEINFO probe thread, the relay thread
// of each game, and the pipe's reader threads (vpm_pipe.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/thread.hpp"
#include "session/vpm_pipe.hpp"

namespace tavrix::play {

inline constexpr std::string_view kRamdumpEvent = "VPX_RAMDUMP";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::uint64_t kRamdumpCap = 33554432;
inline constexpr std::uint64_t kRamdumpBytesStep = 524288;
inline constexpr std::size_t kRamdumpSummaryBytes = 32;
// The dispatcher's text when the probe's blocking job cannot be joined, before the cause.
inline constexpr std::string_view kProbeTaskFailedPrefix = "VPM probe task failed: ";

// ---- Game information

// Asked before every GAMEINFO attempt; false means VPX is gone.
using LivenessCheck = std::function<bool()>;

struct GameInfo {
  VpmPipe pipe;       // the connection the request succeeded on, now the caller's
  std::string reply;  // "ERR:..." or the three lines joined by line feeds
};

enum class GameinfoFirstLine { error_reply, no_game, ok, unexpected };

// The first reply line with its CR and LF at the end already removed.
GameinfoFirstLine classify_gameinfo_first_line(std::string_view line);

// Asks the emulator which game runs, on a new connection per attempt, until a reply, the
// deadline, or VPX gone.
Result<GameInfo> vpm_request_gameinfo(const LivenessCheck& alive, const VpmContext& context);

// The command probe_vpinmame_for_game_infos: one GAMEINFO request outside any launch, on a
// thread of its own, waited for at most the probe limit. Blocks; run it on the blocking pool.
Result<std::string> probe_vpinmame_for_game_infos(const VpmContext& context);
Result<std::string> probe_vpinmame_for_game_infos();

// The command check_if_vpx_is_ready: the player window exists and the pipe opens. Never fails.
bool check_if_vpx_is_ready(const VpmContext& context);
bool check_if_vpx_is_ready();

// ---- RAM snapshot request

struct RamdumpSignature {
  std::uint32_t kid = 0;
  std::uint64_t ms = 0;
  std::string mac;  // 64 lower-case hexadecimal digits
};

struct RamdumpReply {
  std::string summary;              // for the debug log; the error line for an error reply
  std::vector<std::byte> snapshot;  // the bytes as read; the payload carries their Base64
  std::optional<RamdumpSignature> signature;
  std::optional<std::string> error_line;
};

// One snapshot request over an open connection; signed_request expects kid, ms and mac.
// After a failure the connection is out of step and must not be used again. The snapshot
// goes into buffer's memory when it has room (the relay hands back the last snapshot's).
Result<RamdumpReply> vpm_request_ramdump(VpmPipe& pipe, std::string_view request_line, bool signed_request,
                                         std::chrono::nanoseconds limit, const VpmTiming& timing = {},
                                         std::vector<std::byte> buffer = {});

// Reply parsing, one step each.
enum class RamdumpStatus { ok, error_line };
// The trimmed status line.
Result<RamdumpStatus> parse_ramdump_status(std::string_view trimmed);
// The value of "<key>=<value>", trimmed.
Result<std::string> parse_ramdump_field(std::string_view line, std::string_view key);
// The snapshot size of the length line, within the cap.
Result<std::uint64_t> parse_ramdump_len(std::string_view line);
// The three signature lines, all read before any is checked.
Result<RamdumpSignature> parse_ramdump_signature(std::string_view kid_line, std::string_view ms_line,
                                                 std::string_view mac_line);
// "OK len=<n> hex[0..<m>]=<first m bytes in hex>", with " …" past 32 bytes.
std::string ramdump_summary(std::span<const std::byte> bytes);

// The payload of VPX_RAMDUMP.
struct RamdumpEvent {
  std::span<const std::byte> snapshot;  // written as its Base64 under "dump"
  std::uint64_t seq = 0;
  std::uint64_t epoch = 0;
  std::optional<RamdumpSignature> signature;  // left out of the payload when absent
};

// {"dump","seq","epoch"[,"signature":{"kid","ms","mac"}]} in that order, numbers exact; "dump"
// is the writer's Base64 member, made from the snapshot where the text is put together. The
// writer refers to the event's snapshot, which must outlive it.
JsonWriter ramdump_event_writer(const RamdumpEvent& event);

// ---- RAM snapshot session and relay

struct RamdumpSession {
  std::optional<std::string> nonce;  // 32 lower-case hexadecimal digits
  std::uint64_t epoch = 0;
  std::uint64_t seq = 1;
  bool active = true;
};

// What one request takes from the session.
struct RamdumpTicket {
  std::uint64_t seq = 0;
  std::uint64_t epoch = 0;
  std::optional<std::string> nonce;
};

class RamdumpSessionRecord {
 public:
  // Raises the epoch, replaces the nonce, restarts seq at 1, activates; answers the epoch.
  std::uint64_t open(std::optional<std::string> nonce);
  void clear();
  bool active();
  // Takes this request's seq (the record moves on by one), the epoch and the nonce.
  RamdumpTicket take_ticket();
  RamdumpSession snapshot();

 private:
  core::Guarded<RamdumpSession> record_;
};

// The process-wide record.
RamdumpSessionRecord& ramdump_session();

// Trimmed and lower-cased; a nonce only when exactly 32 hexadecimal digits.
std::optional<std::string> normalize_ramdump_nonce(std::string_view text);

// Starts a snapshot session; a nonce given but refused is logged as a warning.
std::uint64_t open_ramdump_session(RamdumpSessionRecord& record, std::optional<std::string_view> nonce,
                                   const VpmContext& context);

// The commands set_ramdump_session (answers the new epoch) and clear_ramdump_session (null).
std::uint64_t set_ramdump_session(std::optional<std::string_view> nonce);
void clear_ramdump_session();

// Raised once by the session's end or stop; never lowered.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Every relay tick while the session is active: one request, each snapshot emitted to window
// "main". Reconnects after a failed request. Returns once the stop flag is raised.
void ramdump_loop(VpmPipe pipe, const StopFlag& stop, const AppHandlePtr& app, const VpmContext& context,
                  RamdumpSessionRecord& record);

// The relay thread's body.
void ramdump_thread_main(VpmPipe pipe, StopFlag stop, AppHandlePtr app, VpmContext context,
                         RamdumpSessionRecord& record);

// Starts the relay on a thread of its own, with the connection of the launch's GAMEINFO.
Result<platform::Thread> start_ramdump_relay(VpmPipe pipe, StopFlag stop, AppHandlePtr app, VpmContext context,
                                             RamdumpSessionRecord& record);
Result<platform::Thread> start_ramdump_relay(VpmPipe pipe, StopFlag stop, AppHandlePtr app);

}  // namespace tavrix::play
