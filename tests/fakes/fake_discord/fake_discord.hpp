// A fake of the Discord client's local IPC server: a real Unix stream socket that reads
// frames (opcode u32 LE, length u32 LE, JSON), records them, and answers the handshake and
// SET_ACTIVITY as the script says: properly, with a refusal, not at all, by closing, or with
// a frame too big to accept. Also a listener owned by another user, for the owner check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/unix_socket_server.hpp"

namespace tavrix::testing {

struct FakeDiscordFrame {
  int connection = 0;  // 1 for the first accepted connection
  std::uint32_t opcode = 0;
  std::string header;   // the 8 bytes as received
  std::string payload;  // the JSON text as received
  nlohmann::json json() const { return nlohmann::json::parse(payload, nullptr, false); }
};

enum class FakeDiscordAnswer {
  answer,     // READY to the handshake; the activity echoed back to SET_ACTIVITY
  refuse,     // CLOSE {code 4000, "Invalid Client ID"} and hang up; an ERROR reply to SET_ACTIVITY
  silent,     // keep reading, answer nothing
  hang_up,    // close the connection without a word
  oversized,  // a frame header announcing 1 MiB
};

struct FakeDiscordScript {
  FakeDiscordAnswer handshake = FakeDiscordAnswer::answer;
  FakeDiscordAnswer set_activity = FakeDiscordAnswer::answer;
  // Before every answer: a PING and a DISPATCH of an unrelated event.
  bool chatter = false;
};

class FakeDiscord {
 public:
  // Listens at path, replacing a socket file left there.
  explicit FakeDiscord(std::filesystem::path path, FakeDiscordScript script = {});
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  // Applies to the frames read from now on.
  void set_script(FakeDiscordScript script);
  // Closes every open connection and goes on listening, as a restarted Discord would.
  void hang_up_all();
  // Gone: stops listening, closes every connection and removes the socket file.
  void stop();

  const std::filesystem::path& path() const { return server_.path(); }
  std::vector<FakeDiscordFrame> frames() const;
  std::vector<FakeDiscordFrame> frames_of(int connection) const;
  int connections() const;
  // Connections whose end of stream the fake has seen.
  int closed_connections() const;

  // Wait, at most bound, until the condition holds.
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds bound) const;
  bool wait_for_closed_connections(int count, std::chrono::milliseconds bound) const;

 private:
  void serve(int fd, int connection);
  bool answer(int fd, const FakeDiscordFrame& frame);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  FakeDiscordScript script_;
  std::vector<FakeDiscordFrame> frames_;
  int closed_connections_ = 0;
  // Last: its threads use the members above.
  UnixSocketServer server_;
};

// A socket at path listened on by a child process running as uid (which needs root to start).
// Connections queue up, never accepted, and are counted when it ends.
class ForeignListener {
 public:
  // With owns_file, the socket's file belongs to uid as well; else to the test's user.
  ForeignListener(const std::filesystem::path& path, std::uint32_t uid, bool owns_file = false);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  bool ready() const { return ready_; }
  // Ends the listener; how many clients had connected to it (-1 when it could not say).
  int connections();

 private:
  std::filesystem::path path_;
  int pid_ = -1;
  int hold_fd_ = -1;
  int count_fd_ = -1;
  bool ready_ = false;
};

// One frame as the client would write it.
std::string fake_discord_frame(std::uint32_t opcode, std::string_view payload);

}  // namespace tavrix::testing
