/*
 * Reads request lines off each accepted connection, records them and writes back what the script's
 * handlers, or the built-in defaults, decide. Bytes received in serve() are cut into lines by
 * take_line(), answered through answer(), held back by pause() and then sent. The recorded
 * requests, the count of empty connections and the stop flag share mutex_ and changed_, so the
 * wait_for methods wake as serve() records. The process handle at the end runs the fake as a child
 * and follows its output pipe to learn when it is ready and when it has ended.
 */
#include "fakes/fake_emulator/fake_emulator.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/exec_vectors.hpp"

namespace tavrix::testing {
namespace {

// Low byte first whatever the host's byte order: 0x0041 goes out as 41 00.
void put_unit(std::string& out, std::uint32_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// Trusts its input to be UTF-8: the fake only encodes the tests' own texts.
std::string utf16le(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t point = lead;
    std::size_t length = 1;
    // The lead byte gives the length and the top bits of the code point. For E2 82 AC it leaves
    // 0x02, and the two followers add six bits each to make 0x20AC.
    if (lead >= 0xF0) {
      point = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      point = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      point = lead & 0x1F;
      length = 2;
    }
    // The check on i + k keeps a sequence cut off by the end of the text from reading past it.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (point > 0xFFFF) {
      // Above the BMP a code point becomes a surrogate pair: 0x1F600 leaves 0xF600, whose top ten
      // bits give 0xD83D and low ten bits 0xDE00.
      point -= 0x10000;
      put_unit(out, 0xD800 + (point >> 10));
      put_unit(out, 0xDC00 + (point & 0x3FF));
    } else {
      put_unit(out, point);
    }
  }
  return out;
}

std::string from_utf16le(std::string_view bytes) {
  std::string out;
  const auto unit_at = [&](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  // Needs two bytes for each unit, so an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t point = unit_at(i);
    // A high surrogate joins the unit after it, so D83D DE00 becomes 0x1F600. As the very last
    // unit it has no partner and is encoded as it stands.
    if (point >= 0xD800 && point <= 0xDBFF && i + 3 < bytes.size()) {
      point = 0x10000 + ((point - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
      i += 2;
    }
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (point >> 6)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return out;
}

// One request line out of what the client has sent so far, if a whole one is there.
std::optional<std::string> take_line(FakeEncoding encoding, std::string& pending) {
  if (encoding == FakeEncoding::utf8) {
    const auto end = pending.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = pending.substr(0, end);
    // The line feed goes too, and what follows stays in pending for the next call.
    pending.erase(0, end + 1);
    return line;
  }
  // Steps by whole units, because 0A 00 can also straddle two characters: in 41 0A 00 01 it sits
  // at offset 1 and is no line feed.
  for (std::size_t i = 0; i + 1 < pending.size(); i += 2) {
    if (pending[i] == '\n' && pending[i + 1] == '\0') {
      std::string line = from_utf16le(std::string_view(pending).substr(0, i));
      pending.erase(0, i + 2);
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string fake_line(FakeEncoding encoding, std::string_view text) {
  if (encoding == FakeEncoding::utf8) return std::string(text) + "\n";
  // The explicit length keeps the zero byte, at which a plain C string would end.
  return utf16le(text) + std::string("\n\0", 2);
}

// The data follows the key lines raw, with no line feed after it, so a reader needs len to know
// where it ends. The signature is copied in as given, not computed from the data.
std::string fake_ramdump_reply(FakeEncoding encoding, std::string_view data,
                               const std::optional<FakeSignature>& signature, bool status_single_byte) {
  std::string out = fake_line(status_single_byte ? FakeEncoding::utf8 : encoding, "OK");
  out += "len=" + std::to_string(data.size()) + "\n";
  if (signature) {
    out += "kid=" + std::to_string(signature->kid) + "\n";
    out += "ms=" + std::to_string(signature->ms) + "\n";
    out += "mac=" + signature->mac + "\n";
  }
  out += data;
  return out;
}

std::string fake_default_dump() {
  std::string dump;
  for (int i = 0; i < 16; ++i) dump.push_back(static_cast<char>(i));
  return dump;
}

// Nothing writes script_ after this, which is why serve() and answer() read it without the lock.
FakeEmulator::FakeEmulator(FakeScript script, std::filesystem::path path)
    : script_(std::move(script)),
      server_(std::move(path), 64, [this](int fd, int connection) { serve(fd, connection); }) {}

FakeEmulator::~FakeEmulator() {
  stop();
}

void FakeEmulator::stop() {
  {
    // Held only for the flag: the connections need this mutex to leave their waits, so it must be
    // free before server_.stop().
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // Wakes the connections that pause or wait for the end.
  changed_.notify_all();
  server_.stop();
}

// Waits out the delay unless stop() cuts it short. False means the fake is stopping and the reply
// must not be sent; a zero delay still checks the flag.
bool FakeEmulator::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  if (delay.count() > 0) changed_.wait_for(lock, delay, [this] { return stopping_; });
  return !stopping_;
}

void FakeEmulator::serve(int fd, int connection) {
  if (script_.close_on_accept) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  // Watches only for stop(), so a client that leaves goes unnoticed and is not counted as an empty
  // connection.
  if (script_.never_read) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_; });
    return;
  }
  std::string pending;
  bool any_byte = false;
  for (;;) {
    // The poll has no timeout; the server's stop descriptor is what ends an idle connection.
    pollfd fds[2] = {{fd, POLLIN, 0}, {server_.stop_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Reached at end of stream and on a read error alike. A client that sent even part of a line
      // does not count as empty.
      std::lock_guard lock(mutex_);
      if (!any_byte) ++empty_connections_;
      changed_.notify_all();
      return;
    }
    any_byte = true;
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read may bring several requests or only part of one, so this drains the whole lines and
    // leaves the rest for the next read.
    while (auto line = take_line(script_.encoding, pending)) {
      FakeRequest request{connection, 0, std::move(*line), std::chrono::steady_clock::now()};
      {
        std::lock_guard lock(mutex_);
        // Numbered under the lock because the count runs across connections: the index is the
        // request's position in requests_ plus one.
        request.index = static_cast<int>(requests_.size()) + 1;
        requests_.push_back(request);
      }
      // Comes before the answer, so a waiting test sees the request even when its reply is delayed
      // or never sent.
      changed_.notify_all();
      // The handler runs without the lock, so it may itself call requests() or the other getters.
      FakeReply reply = answer(request);
      if (!pause(reply.delay)) return;
      send_all_bytes(fd, reply.bytes);
      if (reply.then == FakeReply::Then::close) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
      // The connection stays open until stop(), but later lines on it are neither read nor
      // recorded.
      if (reply.then == FakeReply::Then::silent) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_; });
        return;
      }
    }
  }
}

FakeReply FakeEmulator::answer(const FakeRequest& request) {
  const std::string_view line = request.line;
  const auto encoding = script_.encoding;
  if (line == "PING") {
    return script_.on_ping ? script_.on_ping(request) : FakeReply{fake_line(encoding, "PONG")};
  }
  if (line == "GAMEINFO") {
    if (script_.on_gameinfo) return script_.on_gameinfo(request);
    return FakeReply{fake_line(encoding, "OK") + fake_line(encoding, "Fake Table (Tavrix)") +
                     fake_line(encoding, "rom=tst_100")};
  }
  // The prefix includes the space, so a bare RAMDUMP2 goes to on_other.
  if (line == "RAMDUMP" || line.starts_with("RAMDUMP2 ")) {
    if (script_.on_ramdump) return script_.on_ramdump(request);
    const bool signed_request = line.starts_with("RAMDUMP2 ");
    return FakeReply{fake_ramdump_reply(encoding, fake_default_dump(),
                                        signed_request ? std::optional<FakeSignature>(FakeSignature{}) : std::nullopt)};
  }
  // The empty reply sends no bytes and goes on serving; the request has been recorded all the
  // same.
  return script_.on_other ? script_.on_other(request) : FakeReply{};
}

std::vector<FakeRequest> FakeEmulator::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeEmulator::request_lines() const {
  std::vector<std::string> out;
  for (const auto& request : requests()) out.push_back(request.line);
  return out;
}

std::vector<std::string> FakeEmulator::command_lines() const {
  std::vector<std::string> out;
  // Works on the copy from requests(), which takes the lock itself; holding mutex_ here would
  // deadlock.
  for (const auto& request : requests()) {
    if (request.line != "PING") out.push_back(request.line);
  }
  return out;
}

int FakeEmulator::connections() const {
  return server_.connections();
}

int FakeEmulator::empty_connections() const {
  std::lock_guard lock(mutex_);
  return empty_connections_;
}

// Counts from the start of the fake, PING included, and returns at once if enough requests are
// already there. False means the bound ran out.
bool FakeEmulator::wait_for_requests(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
}

bool FakeEmulator::wait_for_commands(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  // Counts in place because the lock is already held, so command_lines() cannot be called here.
  return changed_.wait_for(lock, bound, [&] {
    std::size_t commands = 0;
    for (const auto& request : requests_) commands += request.line != "PING";
    return commands >= count;
  });
}

bool FakeEmulator::wait_for_empty_connections(int count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return empty_connections_ >= count; });
}

FakeEmulatorProcess::FakeEmulatorProcess(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env,
                                         std::chrono::milliseconds bound) {
  int out[2];
  // Both ends close on exec; only the copy that dup2 puts on descriptor 1 survives into the
  // program.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Built before the fork, so that the child allocates nothing: another thread could have held the
  // allocator's lock at that moment.
  const ExecVectors vectors(fake_emulator_program(), args, env);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execve(vectors.argv()[0], vectors.argv(), vectors.envp());
    ::_exit(127);
  }
  ::close(out[1]);
  pid_ = pid;
  out_fd_ = out[0];
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Collects the output, since "ready\n" may arrive split over two reads.
  while (seen.find("ready\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Running out of time does not throw; ready_ stays false and the caller has to check ready().
    if (left.count() <= 0) return;
    pollfd fd{out_fd_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(out_fd_, buffer, sizeof buffer);
    // End of output before "ready", as when execve fails and the child exits with 127.
    if (got <= 0) return;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ready_ = true;
}

std::optional<int> FakeEmulatorProcess::wait(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (done == static_cast<pid_t>(pid_)) {
      reaped_ = true;
      // A death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(128 + WTERMSIG(status));
    }
    // waitpid also fails once the child has been reaped, so asking again after a result gives
    // none.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The program's output closes when it ends; waiting on it is the bounded wait.
    pollfd fd{out_fd_, POLLIN, 0};
    // Slices of 20 ms bring the loop back to check the status and the deadline.
    if (::poll(&fd, 1, 20) > 0) {
      char buffer[256];
      if (::read(out_fd_, buffer, sizeof buffer) <= 0) {
        // Output closed: the exit follows at once.
        ::waitpid(static_cast<pid_t>(pid_), &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::optional<int>(128 + WTERMSIG(status));
      }
    }
  }
}

FakeEmulatorProcess::~FakeEmulatorProcess() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (pid_ > 0 && !reaped_) {
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

std::filesystem::path fake_emulator_program() {
  const char* dir = std::getenv("TAVRIX_BINARY_DIR");
  // The environment variable wins over the compiled-in directory of the same name.
  const std::filesystem::path root = dir ? std::filesystem::path(dir) : std::filesystem::path(TAVRIX_BINARY_DIR);
  return root / "tests" / "fakes" / "fake_emulator" / "fake_emulator";
}

}  // namespace tavrix::testing
