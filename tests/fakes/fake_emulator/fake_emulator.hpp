// A fake of the emulator's pipe server inside VPX: a real Unix stream socket that speaks the
// line protocol (PING/PONG, GAMEINFO, RAMDUMP, RAMDUMP2) in UTF-8 or UTF-16 little-endian,
// and can be told to be slow, silent, wrong or gone. Also a handle on the fake_emulator
// program, for a server that is another process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/unix_socket_server.hpp"

namespace tavrix::testing {

enum class FakeEncoding { utf8, utf16 };

struct FakeRequest {
  int connection = 0;  // 1 for the first accepted connection
  int index = 0;       // 1 for the first request of the whole server
  std::string line;    // decoded, without its line feed
  std::chrono::steady_clock::time_point at;
};

// What the fake does with one request: wait, write the bytes, then go on serving, close the
// connection, or keep it open and answer nothing more.
struct FakeReply {
  enum class Then { serve, close, silent };
  std::string bytes;
  std::chrono::milliseconds delay{0};
  Then then = Then::serve;
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

struct FakeScript {
  FakeEncoding encoding = FakeEncoding::utf8;
  // Empty handlers answer as a working emulator would (see the defaults below).
  FakeHandler on_ping;
  FakeHandler on_gameinfo;
  FakeHandler on_ramdump;  // RAMDUMP and RAMDUMP2
  FakeHandler on_other;    // any other line; default: no answer
  bool close_on_accept = false;
  bool never_read = false;  // accept, then neither read nor answer
};

struct FakeSignature {
  std::uint32_t kid = 7;
  std::uint64_t ms = 1700000000123;
  std::string mac = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
};

// Text and a line feed: UTF-8 bytes, or UTF-16 little-endian units (BMP and pairs).
std::string fake_line(FakeEncoding encoding, std::string_view text);

// A whole snapshot reply. The status line follows the encoding unless status_single_byte;
// the key lines are always single bytes, as the emulator writes them.
std::string fake_ramdump_reply(FakeEncoding encoding, std::string_view data,
                               const std::optional<FakeSignature>& signature, bool status_single_byte = false);

// The 16 bytes 0x00..0x0F of the default snapshot.
std::string fake_default_dump();

class FakeEmulator {
 public:
  // Listens at path, replacing a socket file left there.
  FakeEmulator(FakeScript script, std::filesystem::path path);
  ~FakeEmulator();
  FakeEmulator(const FakeEmulator&) = delete;
  FakeEmulator& operator=(const FakeEmulator&) = delete;

  // Gone: stops listening, closes every connection and removes the socket file.
  void stop();

  const std::filesystem::path& path() const { return server_.path(); }
  FakeEncoding encoding() const { return script_.encoding; }
  std::string line(std::string_view text) const { return fake_line(script_.encoding, text); }

  std::vector<FakeRequest> requests() const;
  std::vector<std::string> request_lines() const;
  // Requests other than PING.
  std::vector<std::string> command_lines() const;
  int connections() const;
  // Connections that ended without sending a byte.
  int empty_connections() const;

  // Wait, at most bound, until the condition holds.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds bound) const;
  bool wait_for_commands(std::size_t count, std::chrono::milliseconds bound) const;
  bool wait_for_empty_connections(int count, std::chrono::milliseconds bound) const;

 private:
  void serve(int fd, int connection);
  FakeReply answer(const FakeRequest& request);
  bool pause(std::chrono::milliseconds delay);

  FakeScript script_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<FakeRequest> requests_;
  int empty_connections_ = 0;
  // Last: its threads use the members above.
  UnixSocketServer server_;
};

// The fake_emulator program, started in the background; killed at the end of the scope.
class FakeEmulatorProcess {
 public:
  // Starts the program with these arguments and waits until it says "ready".
  FakeEmulatorProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds bound = std::chrono::seconds(10));
  ~FakeEmulatorProcess();
  FakeEmulatorProcess(const FakeEmulatorProcess&) = delete;
  FakeEmulatorProcess& operator=(const FakeEmulatorProcess&) = delete;

  bool ready() const { return ready_; }
  std::int64_t pid() const { return pid_; }
  // Waits at most bound for the program to end; its exit code, or none.
  std::optional<int> wait(std::chrono::milliseconds bound);

 private:
  std::int64_t pid_ = -1;
  int out_fd_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
};

std::filesystem::path fake_emulator_program();

}  // namespace tavrix::testing
