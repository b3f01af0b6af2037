/*
 * Plays the server side of Discord's local IPC protocol on a Unix socket. For a connection,
 * serve() reads a frame, records it, wakes waiting tests and lets answer() reply as the current
 * script says, until a read or an answer ends the loop. The script, the frames and the closed
 * count are shared with the test thread under one mutex. ForeignListener is separate: it forks a
 * child that listens under another user id and later tells how many clients connected.
 */
#include "fakes/fake_discord/fake_discord.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace tavrix::testing {
namespace {

constexpr std::uint32_t kHandshake = 0;
constexpr std::uint32_t kFrame = 1;
constexpr std::uint32_t kClose = 2;
constexpr std::uint32_t kPing = 3;
constexpr std::uint32_t kPong = 4;

// recv() may deliver less than asked, so this loops until the buffer is full. A size of 0 succeeds
// without reading, which lets frames with an empty payload through.
bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Little-endian, starting from the highest byte: 01 02 00 00 gives 2, then (2 << 8) | 1 = 513.
  // The cast stops bytes above 0x7F from being sign-extended.
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool send_json(int fd, std::uint32_t opcode, const nlohmann::json& body) {
  return send_all_bytes(fd, fake_discord_frame(opcode, body.dump()));
}

const nlohmann::json kReady = nlohmann::json::parse(R"({"cmd":"DISPATCH","data":{"v":1,
  "config":{"cdn_host":"cdn.discordapp.com","api_endpoint":"//discord.com/api","environment":"production"},
  "user":{"id":"1","username":"fake","discriminator":"0"}},"evt":"READY","nonce":null})");

}  // namespace

// Writes the opcode and the payload size low byte first, whatever the host's byte order. Opcode 1
// with "{}" becomes 01 00 00 00 02 00 00 00 7B 7D.
std::string fake_discord_frame(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  const auto put = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  };
  put(opcode);
  put(static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

FakeDiscord::FakeDiscord(std::filesystem::path path, FakeDiscordScript script)
    : script_(script), server_(std::move(path), 16, [this](int fd, int connection) { serve(fd, connection); }) {}

FakeDiscord::~FakeDiscord() {
  // The server's callback captures this object, so the server is stopped before the members it
  // uses are destroyed.
  stop();
}

// Takes effect on connections already open too, because answer() reads the script anew for each
// frame.
void FakeDiscord::set_script(FakeDiscordScript script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

void FakeDiscord::hang_up_all() {
  server_.hang_up_all();
}

void FakeDiscord::stop() {
  server_.stop();
}

// Returns a copy, so the caller can walk it while serve() goes on adding frames.
std::vector<FakeDiscordFrame> FakeDiscord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<FakeDiscordFrame> FakeDiscord::frames_of(int connection) const {
  std::vector<FakeDiscordFrame> out;
  for (auto& frame : frames()) {
    if (frame.connection == connection) out.push_back(frame);
  }
  return out;
}

int FakeDiscord::connections() const {
  return server_.connections();
}

int FakeDiscord::closed_connections() const {
  std::lock_guard lock(mutex_);
  return closed_connections_;
}

// Counts frames of all connections since construction, so it returns at once if enough have
// already arrived. False means the bound ran out.
bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_for_closed_connections(int count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return closed_connections_ >= count; });
}

void FakeDiscord::serve(int fd, int connection) {
  for (;;) {
    FakeDiscordFrame frame;
    frame.connection = connection;
    frame.header.resize(8);
    if (!read_exact(fd, frame.header.data(), 8)) break;
    frame.opcode = u32_at(frame.header, 0);
    frame.payload.resize(u32_at(frame.header, 4));
    if (!read_exact(fd, frame.payload.data(), frame.payload.size())) break;
    {
      // Recorded before the answer goes out, so a client that has its reply will find its frame in
      // frames().
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
    }
    changed_.notify_all();
    if (!answer(fd, frame)) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  {
    // Counted after the shutdown, so a test woken by this count knows the socket no longer carries
    // data either way.
    std::lock_guard lock(mutex_);
    ++closed_connections_;
  }
  changed_.notify_all();
}

// The return value tells serve() whether to keep the connection. False comes from a close frame, a
// scripted hang-up, a refused handshake or a failed send.
bool FakeDiscord::answer(int fd, const FakeDiscordFrame& frame) {
  FakeDiscordScript script;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy so that the lock is not held while sending.
    script = script_;
  }
  const auto body = frame.json();
  // The object check comes first because value() throws on other JSON types.
  const bool is_set = frame.opcode == kFrame && body.is_object() && body.value("cmd", "") == "SET_ACTIVITY";
  switch (frame.opcode) {
    case kClose:
      return false;
    case kPing:
      // Pings are echoed whatever the script says, even when it is silent.
      return send_all_bytes(fd, fake_discord_frame(kPong, frame.payload));
    case kHandshake:
      break;
    case kFrame:
      if (!is_set) return true;
      break;
    default:
      return true;
  }
  const auto how = frame.opcode == kHandshake ? script.handshake : script.set_activity;
  if (how == FakeDiscordAnswer::silent) return true;
  if (how == FakeDiscordAnswer::hang_up) return false;
  // Chatter goes out before the real answer. For an activity it includes a reply with a foreign
  // nonce, which a client that does not compare nonces would take for its own.
  if (script.chatter) {
    if (!send_json(fd, kPing, {{"nonce", "ping-" + std::to_string(frame.connection)}})) return false;
    if (!send_json(
            fd, kFrame,
            {{"cmd", "DISPATCH"}, {"data", nlohmann::json::object()}, {"evt", "ACTIVITY_JOIN"}, {"nonce", nullptr}})) {
      return false;
    }
    if (is_set &&
        !send_json(
            fd, kFrame,
            {{"cmd", "SET_ACTIVITY"}, {"data", nlohmann::json::object()}, {"evt", nullptr}, {"nonce", "not-yours"}})) {
      return false;
    }
  }
  if (how == FakeDiscordAnswer::oversized) {
    // Sends only a header: the opcode, then 00 00 10 00, which is a length of 0x100000 or
    // 1,048,576 bytes with no payload after it. The explicit 4 is needed because the string would
    // otherwise end at its first zero byte.
    return send_all_bytes(fd, fake_discord_frame(kFrame, "").substr(0, 4) + std::string("\x00\x00\x10\x00", 4));
  }
  if (frame.opcode == kHandshake) {
    if (how == FakeDiscordAnswer::refuse) {
      send_json(fd, kClose, {{"code", 4000}, {"message", "Invalid Client ID"}});
      return false;
    }
    return send_json(fd, kFrame, kReady);
  }
  const auto nonce = body.contains("nonce") ? body["nonce"] : nlohmann::json(nullptr);
  // Unlike a refused handshake, a refused activity leaves the connection open.
  if (how == FakeDiscordAnswer::refuse) {
    return send_json(
        fd, kFrame,
        {{"cmd", "SET_ACTIVITY"},
         {"data", {{"code", 4000}, {"message", "child \"activity\" fails because [child \"state\" fails]"}}},
         {"evt", "ERROR"},
         {"nonce", nonce}});
  }
  // The activity is echoed back, or null when the request carried none.
  nlohmann::json activity = nullptr;
  if (body.contains("args") && body["args"].is_object() && body["args"].contains("activity")) {
    activity = body["args"]["activity"];
  }
  return send_json(fd, kFrame, {{"cmd", "SET_ACTIVITY"}, {"data", activity}, {"evt", nullptr}, {"nonce", nonce}});
}

ForeignListener::ForeignListener(const std::filesystem::path& path, std::uint32_t uid, bool owns_file) : path_(path) {
  const int fd = bound_unix_socket(path_);
  if (owns_file && ::chown(path_.c_str(), uid, uid) != 0) {
    ::close(fd);
    throw std::runtime_error("chown failed");
  }
  // One pipe tells the parent that the child is listening, one keeps the child waiting until the
  // parent closes it, and one brings back the count. Both sides close the ends they don't use,
  // otherwise end-of-file would not arrive.
  int ready[2];
  int hold[2];
  int count[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0 || ::pipe2(count, O_CLOEXEC) != 0) {
    ::close(fd);
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // The listener's credentials are the ones a client's SO_PEERCRED reports.
    ::close(ready[0]);
    ::close(hold[1]);
    ::close(count[0]);
    // The group is changed first, because a process that has given up root may no longer change
    // it. listen() follows the switch so that it runs under the new identity.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    const char mark = 'r';
    if (::write(ready[1], &mark, 1) != 1) ::_exit(1);
    char byte = 0;
    // Blocks until the parent closes its end, which makes read() return 0. Only an interrupted
    // read is repeated.
    while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // Every client that connected waits in the queue, never accepted until now.
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    unsigned char connected = 0;
    // The socket is non-blocking by now, so accept() fails once the queue is empty and the loop
    // ends. The backlog of 8 keeps the count well within one byte.
    for (int client; (client = ::accept(fd, nullptr, nullptr)) >= 0; ::close(client)) ++connected;
    if (::write(count[1], &connected, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ::close(fd);
  ::close(ready[1]);
  ::close(hold[0]);
  ::close(count[1]);
  hold_fd_ = hold[1];
  count_fd_ = count[0];
  if (pid_ > 0) {
    pollfd entry{ready[0], POLLIN, 0};
    char mark = 0;
    // A child that fails early exits without writing, so read() returns 0 and ready_ becomes false
    // without the ten seconds passing.
    ready_ = ::poll(&entry, 1, 10'000) == 1 && ::read(ready[0], &mark, 1) == 1 && mark == 'r';
  }
  ::close(ready[0]);
}

// Works once: it releases the child, reads the count and reaps the process. Later calls return -1,
// as does a failed fork or a child that died before reporting.
int ForeignListener::connections() {
  if (pid_ <= 0) return -1;
  ::close(std::exchange(hold_fd_, -1));
  unsigned char connected = 0;
  const bool told = ::read(count_fd_, &connected, 1) == 1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return told ? connected : -1;
}

ForeignListener::~ForeignListener() {
  // Ends and reaps the child if the test never asked for the count, and does nothing if it did.
  connections();
  ::close(count_fd_);
  ::unlink(path_.c_str());
}

}  // namespace tavrix::testing
