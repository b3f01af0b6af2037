/*
 * Talks to the local Discord client on behalf of one process-wide presence object. A call to set
 * takes the client lock, connects when no client is kept, turns the payload into an activity and
 * sends it; a failed send leads to one reconnect and one more send. Beneath that, an IpcClient
 * exchanges length-prefixed JSON frames: open picks a socket, handshake must see READY before an
 * activity is sent, and receive filters pings and pongs before its callers match events or nonces.
 * Failures travel upward as Status values and end as a line of text.
 */
#include "overlay/discord_presence.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <span>
#include <utility>

#include "build_settings.hpp"
#include "core/unicode_text.hpp"
#include "platform/local_socket.hpp"

namespace tavrix::discord_presence {

using Json = nlohmann::ordered_json;
using Deadline = platform::LocalSocket::Deadline;

namespace {

// Nonces are unique for the whole process, so a late answer on a new connection never matches.
std::atomic<std::uint64_t> next_nonce{1};

// Invalid UTF-8 is replaced rather than thrown on, so a payload text with a stray byte still makes
// a frame.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "message (code N)" from an object carrying them; the whole object when it carries neither.
std::string describe(const nlohmann::json& value) {
  if (!value.is_object()) return dump(value);
  const auto message = value.find("message");
  const auto code = value.find("code");
  const bool has_message = message != value.end() && message->is_string();
  const bool has_code = code != value.end() && code->is_number();
  if (!has_message && !has_code) return dump(value);
  std::string text = has_message ? message->get<std::string>() : std::string("no message");
  if (has_code) text += " (code " + dump(*code) + ")";
  return text;
}

// A missing key and a value that is not a string both read as empty, so a null evt counts as no
// event and a numeric nonce matches nothing.
std::string text_field(const nlohmann::json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_given(const std::optional<std::string>& field) {
  return field && !core::trim_white_space(*field).empty();
}

// Shifting fixes the byte order whatever the host uses: 258 is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(std::span<const std::byte, 4> bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | std::to_integer<std::uint32_t>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

// The opcode stays a raw number, so that one outside the enum can still be reported; read_frame
// hands out a body that is an object.
struct Frame {
  std::uint32_t opcode = 0;
  nlohmann::json body;
};

// One connection to the Discord client. Any failed exchange closes the socket, since its
// framing can no longer be trusted; the next use then fails at once with "not connected".
class IpcClient {
 public:
  // Keeps a reference, so the context must outlive the client; DiscordPresence declares context_
  // before client_ and so destroys it later.
  explicit IpcClient(const DiscordContext& context) : context_(context) {}

  Status connect() {
    if (auto opened = open(); !opened) return opened;
    return handshake();
  }

  Status set_activity(const Json& activity) {
    if (!socket_.is_open()) return fail("not connected to Discord");
    const auto nonce = std::to_string(next_nonce.fetch_add(1));
    const std::int64_t pid = context_.pid != 0 ? context_.pid : platform::current_process_id();
    // One deadline covers the write and the frames read after it, so unrelated frames cannot
    // prolong the wait.
    const auto deadline = exchange_deadline();
    if (auto sent = send(Opcode::frame, dump(set_activity_message(pid, activity, nonce)), deadline); !sent) {
      return sent;
    }
    for (;;) {
      auto frame = receive(deadline);
      if (!frame) return fail(frame.error());
      if (frame->opcode != static_cast<std::uint32_t>(Opcode::frame)) continue;
      // An answer to an earlier request that came late carries another nonce and is dropped here;
      // the loop ends at the latest when receive fails on the deadline.
      if (text_field(frame->body, "nonce") != nonce) continue;
      if (text_field(frame->body, "evt") == "ERROR") {
        const auto data = frame->body.find("data");
        // A refusal leaves the socket open, as the framing is still intact; reconnect then says
        // goodbye on it.
        return fail("Discord refused the activity: " + describe(data != frame->body.end() ? *data : frame->body));
      }
      return {};
    }
  }

  Status reconnect() {
    if (socket_.is_open()) {
      // A goodbye that cannot be written changes nothing: the socket is closed either way.
      const auto goodbye = encode_frame(Opcode::close, "{}");
      (void)socket_.send_all(std::as_bytes(std::span(goodbye)), now_plus(context_.timing.close_limit));
      socket_.close();
    }
    return connect();
  }

 private:
  static std::string served_by_another_user(const std::filesystem::path& path, std::uint32_t uid) {
    return path.string() + " is served by another user (uid " + std::to_string(uid) + ")";
  }
  static Deadline now_plus(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }
  Deadline exchange_deadline() const { return now_plus(context_.timing.reply_limit); }

  Status open() {
    if (context_.application_id.empty()) return fail("no Discord application id is set");
    const auto own_uid = platform::current_user_id();
    std::optional<std::string> refusal;
    // Takes the first number that passes the checks; a rejected one does not end the search, since
    // our own client may sit behind a higher number.
    for (int n = 0; n < kIpcSocketCount; ++n) {
      const auto path = platform::local_socket_path("discord-ipc-" + std::to_string(n));
      // Whoever else owns the name (another user, in a shared temporary folder) is not even
      // connected to; a server of another user behind a file of ours is caught by its peer.
      if (const auto owner = platform::local_socket_owner(path); owner && *owner != own_uid) {
        refusal = served_by_another_user(path, *owner);
        continue;
      }
      auto socket = platform::connect_local_socket(path, context_.timing.connect_limit);
      if (!socket) {
        // An unused number is normal and says nothing; other failures are remembered for the final
        // message.
        if (socket.error().kind != platform::PipeError::Kind::NotFound) {
          refusal = "cannot connect to " + path.string() + ": " + socket.error().text;
        }
        continue;
      }
      const auto peer = socket->peer();
      if (!peer) {
        refusal = "cannot check the owner of " + path.string() + ": " + peer.error().text;
        continue;
      }
      if (peer->uid != own_uid) {
        refusal = served_by_another_user(path, peer->uid);
        continue;
      }
      // Stored after the peer check, so nothing is written to a server of another user.
      socket_ = std::move(*socket);
      return {};
    }
    // The last remembered reason wins over the general message: with number 0 owned by another
    // user and 1 to 9 absent, the caller hears about the owner.
    if (refusal) return fail(*refusal);
    const auto first = platform::local_socket_path("discord-ipc-0");
    return fail("no Discord client listens at " + first.string() + " to discord-ipc-" +
                std::to_string(kIpcSocketCount - 1));
  }

  Status handshake() {
    const auto deadline = exchange_deadline();
    if (auto sent = send(Opcode::handshake, dump(handshake_message(context_.application_id)), deadline); !sent) {
      return sent;
    }
    for (;;) {
      auto frame = receive(deadline);
      if (!frame) return fail(frame.error());
      if (frame->opcode != static_cast<std::uint32_t>(Opcode::frame)) continue;
      const auto event = text_field(frame->body, "evt");
      if (event == "READY") return {};
      if (event == "ERROR") {
        // receive closes the socket on its own failures, but a refusal arrives as a sound frame,
        // so it is closed here.
        socket_.close();
        const auto data = frame->body.find("data");
        return fail("Discord refused the handshake: " + describe(data != frame->body.end() ? *data : frame->body));
      }
    }
  }

  Status send(Opcode opcode, const std::string& payload, Deadline deadline) {
    const auto bytes = encode_frame(opcode, payload);
    if (auto sent = socket_.send_all(std::as_bytes(std::span(bytes)), deadline); !sent) {
      // Part of the frame may be out already; another frame after it would be read as the rest of
      // this one.
      socket_.close();
      return fail("cannot write to Discord: " + sent.error().text);
    }
    return {};
  }

  // The next frame that needs the caller: pings are answered here; a goodbye is an error.
  Result<Frame> receive(Deadline deadline) {
    for (;;) {
      auto frame = read_frame(deadline);
      if (!frame) {
        // The stream may stand in the middle of a frame, so the next eight bytes could not be
        // taken for a header.
        socket_.close();
        return frame;
      }
      // A number above 4 matches no case and drops to the error below the switch; continue inside
      // a case goes on with the loop.
      switch (static_cast<Opcode>(frame->opcode)) {
        case Opcode::close:
          socket_.close();
          return fail("Discord closed the connection: " + describe(frame->body));
        case Opcode::ping:
          // The pong returns the ping's body and shares the caller's deadline, so pings do not buy
          // more time.
          if (auto sent = send(Opcode::pong, dump(frame->body), deadline); !sent) return fail(sent.error());
          continue;
        case Opcode::pong:
          continue;
        case Opcode::handshake:
        case Opcode::frame:
          return frame;
      }
      socket_.close();
      return fail("Discord sent an unknown opcode " + std::to_string(frame->opcode));
    }
  }

  // Reads the eight-byte header, then exactly as many payload bytes as it announces. Failures
  // leave the socket to receive, which closes it.
  Result<Frame> read_frame(Deadline deadline) {
    std::array<std::byte, 8> header{};
    if (auto got = socket_.recv_exact(header, deadline); !got) {
      return fail("cannot read from Discord: " + got.error().text);
    }
    Frame frame;
    frame.opcode = get_u32(std::span<const std::byte, 4>(header.data(), 4));
    const auto length = get_u32(std::span<const std::byte, 4>(header.data() + 4, 4));
    // Checked before the string is allocated, since the length comes from the other side; 65536
    // itself passes.
    if (length > kMaxFramePayload) {
      return fail("Discord sent a frame of " + std::to_string(length) + " bytes (at most " +
                  std::to_string(kMaxFramePayload) + ")");
    }
    std::string payload(length, '\0');
    if (auto got = socket_.recv_exact(std::as_writable_bytes(std::span(payload)), deadline); !got) {
      return fail("cannot read from Discord: " + got.error().text);
    }
    // With exceptions off, bad JSON yields a discarded value; an empty payload ends up there too.
    frame.body = nlohmann::json::parse(payload, nullptr, false);
    if (frame.body.is_discarded() || !frame.body.is_object())
      return fail("Discord sent a frame that is not a JSON object");
    return frame;
  }

  const DiscordContext& context_;
  platform::LocalSocket socket_;
};

DiscordContext default_discord_context() {
  DiscordContext context;
  context.application_id = std::string(build::kDiscordApplicationId);
  return context;
}

// A close frame with "{}" takes ten bytes: 02 00 00 00, 02 00 00 00, then the two characters.
std::string encode_frame(Opcode opcode, std::string_view payload) {
  std::string out;
  out.reserve(8 + payload.size());
  put_u32(out, static_cast<std::uint32_t>(opcode));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

Json handshake_message(std::string_view application_id) {
  Json message;
  message["v"] = 1;
  message["client_id"] = std::string(application_id);
  return message;
}

// The blank test trims, but the text goes in untrimmed, with its outer white space.
Json build_activity(const command_args::DiscordActivityPayload& payload) {
  Json activity = Json::object();
  if (is_given(payload.state)) activity["state"] = *payload.state;
  if (is_given(payload.details)) activity["details"] = *payload.details;
  Json assets = Json::object();
  if (is_given(payload.large_image)) assets["large_image"] = *payload.large_image;
  if (is_given(payload.large_text)) assets["large_text"] = *payload.large_text;
  if (is_given(payload.small_image)) assets["small_image"] = *payload.small_image;
  if (is_given(payload.small_text)) assets["small_text"] = *payload.small_text;
  if (!assets.empty()) activity["assets"] = std::move(assets);
  return activity;
}

Json set_activity_message(std::int64_t pid, const Json& activity, std::string_view nonce) {
  Json message;
  message["cmd"] = "SET_ACTIVITY";
  message["args"]["pid"] = pid;
  message["args"]["activity"] = activity;
  message["nonce"] = std::string(nonce);
  return message;
}

DiscordPresence::DiscordPresence(DiscordContext context) : context_(std::move(context)) {}

// Defined here because deleting the client needs the complete IpcClient, which the header only
// declares.
DiscordPresence::~DiscordPresence() = default;

std::chrono::steady_clock::time_point DiscordPresence::now() const {
  return context_.now ? context_.now() : std::chrono::steady_clock::now();
}

void DiscordPresence::write_err(std::string_view text) const {
  std::ostream& err = context_.err ? *context_.err : std::cerr;
  err << "Discord IPC: " << text << '\n';
  err.flush();
}

bool DiscordPresence::has_client() {
  auto client = client_.try_lock();
  return client && client->get() != nullptr;
}

// Holds the client lock through connecting and both exchanges, so a second caller waits for the
// first to end.
void DiscordPresence::set(const command_args::DiscordActivityPayload& payload) {
  auto client = client_.lock();
  if (!client) {
    write_err("mutex poisoned: " + client.error().text());
    return;
  }
  auto& kept = client->get();
  if (!kept) {
    {
      // A poisoned gate lets the attempt go ahead.
      auto failure = last_connect_failure_.lock();
      if (failure && failure->get()) {
        // Cut to whole seconds: with the default of 30, a call after 29.9 seconds counts 29 and
        // returns silently.
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - *failure->get());
        if (elapsed < context_.timing.retry_after) return;
      }
    }
    auto fresh = std::make_unique<IpcClient>(context_);
    if (auto connected = fresh->connect(); !connected) {
      const auto line = "Discord IPC: failed to connect: " + connected.error();
      if (context_.log) {
        context_.log(log::Level::Debug, line);
      } else {
        log::debug(kLogTarget, line);
      }
      // Taken after the attempt, so the pause counts from its end and not from its start.
      if (auto failure = last_connect_failure_.lock()) failure->get() = now();
      return;
    }
    if (auto failure = last_connect_failure_.lock()) failure->get().reset();
    kept = std::move(fresh);
  }

  const auto activity = build_activity(payload);
  if (kept->set_activity(activity)) return;
  write_err("set_activity failed, reconnecting IPC");
  if (auto reconnected = kept->reconnect(); !reconnected) {
    write_err("reconnect failed: " + reconnected.error());
    kept.reset();
    return;
  }
  // The client stays kept even when this fails; if its socket was closed, the next call fails at
  // once and reconnects.
  if (auto again = kept->set_activity(activity); !again) {
    write_err("set_activity failed after reconnect: " + again.error());
  }
}

void set_discord_presence(const command_args::DiscordActivityPayload& payload) {
  // Never destroyed: a worker may still be inside a call while the process ends.
  static auto* presence = new DiscordPresence(default_discord_context());
  presence->set(payload);
}

Result<nlohmann::ordered_json> set_discord_activity(const command_args::DiscordActivityPayload& payload) {
  set_discord_presence(payload);
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tavrix::discord_presence
