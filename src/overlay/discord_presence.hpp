// Discord rich presence: one connection to the local Discord client, made on first use, that
// the command `set_discord_activity` sets the activity on. Discord being absent, silent or gone
// never fails the command; what goes wrong is written to standard error (or, for a failed
// connection, the debug log) with the prefix "Discord IPC: ".
//
// The IPC client is our own: frames of (opcode u32 LE, length u32 LE, UTF-8 JSON) on the
// socket discord-ipc-N (N = 0..9, the first one served by our own user), a handshake for the
// application id, SET_ACTIVITY requests whose answers are read and matched by nonce. Every
// wait has a time limit, so a client that accepts and never answers costs one limit per call.
//
// Thread-safe: calls are handled one at a time. Lock order: the client lock, then the lock of
// the last failed connection (never the other way round).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/guarded.hpp"
#include "core/log.hpp"
#include "core/result.hpp"

namespace tavrix::discord_presence {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::discord_presence";
// Reference clients refuse bigger frames; so do we.
inline constexpr std::uint32_t kMaxFramePayload = 64 * 1024;
inline constexpr int kIpcSocketCount = 10;

enum class Opcode : std::uint32_t { handshake = 0, frame = 1, close = 2, ping = 3, pong = 4 };

struct DiscordTiming {
  // Per socket tried, for a server whose listen queue is full.
  std::chrono::milliseconds connect_limit{1000};
  // One exchange: the request written and its answer read (handshake or SET_ACTIVITY).
  std::chrono::milliseconds reply_limit{5000};
  // The goodbye frame written before a reconnect.
  std::chrono::milliseconds close_limit{500};
  // After a failed connection, no new attempt until this many whole seconds have passed.
  std::chrono::seconds retry_after{30};
};

struct DiscordContext {
  // The Discord application of the product; empty fails every connection.
  std::string application_id;
  DiscordTiming timing{};
  // Monotonic time for the retry gate; empty: the steady clock. Socket waits use real time.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Standard error; null: std::cerr.
  std::ostream* err = nullptr;
  // Log records; empty: the process log under kLogTarget.
  std::function<void(log::Level, std::string_view)> log;
  // The process the activity belongs to; 0: this process.
  std::int64_t pid = 0;
};

// The running program's context: the application id of the build settings, real time,
// standard error and the process log.
DiscordContext default_discord_context();

// Header and payload of one frame.
std::string encode_frame(Opcode opcode, std::string_view payload);

// {"v":1,"client_id":id}
nlohmann::ordered_json handshake_message(std::string_view application_id);

// The activity of one payload alone: state and details, then an "assets" object with the given
// image keys and texts (only when one of them is given). A field that is absent, empty or only
// white space is left out, since Discord refuses the whole activity for an empty text.
nlohmann::ordered_json build_activity(const command_args::DiscordActivityPayload& payload);

// {"cmd":"SET_ACTIVITY","args":{"pid":pid,"activity":activity},"nonce":nonce}
nlohmann::ordered_json set_activity_message(std::int64_t pid, const nlohmann::ordered_json& activity,
                                            std::string_view nonce);

class IpcClient;

// The presence state: the connected client (or none) and the time of the last failed connection.
class DiscordPresence {
 public:
  explicit DiscordPresence(DiscordContext context);
  ~DiscordPresence();
  DiscordPresence(const DiscordPresence&) = delete;
  DiscordPresence& operator=(const DiscordPresence&) = delete;

  // Connects when needed (at most once per retry_after after a failure), sets the activity,
  // and on a failed set reconnects once and sets it again. Never fails.
  void set(const command_args::DiscordActivityPayload& payload);

  // Whether a client is kept (false while the client lock is held elsewhere or poisoned).
  bool has_client();

 private:
  std::chrono::steady_clock::time_point now() const;
  void write_err(std::string_view text) const;

  DiscordContext context_;
  core::Guarded<std::unique_ptr<IpcClient>> client_;
  core::Guarded<std::optional<std::chrono::steady_clock::time_point>> last_connect_failure_;
};

// The body of the command on the process-wide presence, created on first use.
void set_discord_presence(const command_args::DiscordActivityPayload& payload);

// The command `set_discord_activity`: answers null in every case.
Result<nlohmann::ordered_json> set_discord_activity(const command_args::DiscordActivityPayload& payload);

}  // namespace tavrix::discord_presence
