// The guard: flock on <folder>/<identifier>.lock, a Unix stream socket <folder>/<identifier>.sock
// (the folder: user_runtime_dir) served by a thread of its own. A later copy writes one message line and reads "ok" or
// "refused".
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/panic.hpp"
#include "platform/folders.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using unix_socket::send_all;

// Both answers end in a newline because hand_over reads until it finds one, then compares the
// whole text with kAccepted, newline included.
constexpr std::string_view kAccepted = "ok\n";
constexpr std::string_view kRefused = "refused\n";

// Owns one descriptor and closes it on destruction. A move leaves -1 behind, so two objects never
// close the same number.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Time left for poll, rounded down to whole milliseconds: 1.9 ms gives 1. A deadline that has
// passed gives 0, since poll takes a negative timeout as "wait without end".
int millis_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminating null has to fit too. With the 108 bytes Linux gives sun_path, a path of 107
  // bytes passes and one of 108 is refused.
  if (text.size() >= sizeof address.sun_path) return fail("the socket path " + text + " is too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The kernel supplies the peer's uid, so the client cannot choose it in its message. A failed
// query counts as another user.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::getuid();
}

}  // namespace

// Shared by the guard's owner and the listener thread. The thread uses the listener, wake_read,
// on_message and limits, so release() joins it before closing any descriptor.
struct InstanceGuard::State {
  fs::path lock_path;
  fs::path socket_path;
  Fd lock;
  Fd listener;
  Fd wake_read;
  Fd wake_write;
  OnMessage on_message;
  InstanceLimits limits;
  Thread thread;
  std::mutex release_mutex;
  bool released = false;

  // Serves one connection; false when the guard is being released.
  bool serve(int client) {
    // A connection from another user is dropped with no answer and without reading from it. The
    // listener goes on with the next one.
    if (!same_user(client)) return true;
    const auto deadline = Clock::now() + limits.exchange_for;
    std::string received;
    bool complete = false;
    // The size test still allows a read at exactly max_message bytes, because the newline may come
    // next. With a limit of 10, a line of 10 bytes and its newline make 11 and pass; 11 bytes
    // without a newline end the loop and are refused.
    while (!complete && received.size() <= limits.max_message) {
      pollfd fds[2] = {{client, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, millis_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      // Checked before the timeout and the client's data, so a release interrupts an exchange at
      // once. The client then sees the connection close without an answer, which hand_over reports
      // as not accepted.
      if (fds[1].revents != 0) return false;
      if (ready <= 0) break;
      char buffer[4096];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      complete = received.find('\n') != std::string::npos;
    }
    const auto end = received.find('\n');
    // One line within the limit and nothing after it.
    Result<InstanceMessage> message = fail("incomplete message");
    if (complete && end <= limits.max_message && end + 1 == received.size()) {
      message = decode_instance_message(std::string_view(received).substr(0, end));
    }
    // The answer goes out before the handler runs, so the other copy does not wait for on_message.
    // "ok" therefore means that the message was understood, not that it was acted on.
    send_all(client, message ? kAccepted : kRefused);
    if (message && on_message) core::run_guarded(core::current_thread_name(), [&] { on_message(std::move(*message)); });
    return true;
  }

  void listen_loop() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      // Clients are served one at a time on this thread, on_message included. Others wait in the
      // listen queue meanwhile.
      if (!serve(client.get())) return;
    }
  }
};

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceGuard::~InstanceGuard() {
  release();
}

const fs::path& InstanceGuard::lock_path() const {
  return state_->lock_path;
}
const fs::path& InstanceGuard::socket_path() const {
  return state_->socket_path;
}

// Wakes the listener, joins it, then removes the socket and gives up the lock. Later calls do
// nothing, and a concurrent call waits on the mutex until the first has finished. It must not be
// called from on_message, which runs on the very thread joined here.
void InstanceGuard::release() {
  std::lock_guard lock(state_->release_mutex);
  if (state_->released) return;
  state_->released = true;
  if (state_->wake_write) {
    const char byte = 1;
    // Nobody reads this byte, so the pipe stays readable and each later poll sees it, whether the
    // thread is in serve or in listen_loop.
    [[maybe_unused]] const auto ignored = ::write(state_->wake_write.get(), &byte, 1);
  }
  if (state_->thread.joinable()) state_->thread.join();
  state_->listener.reset();
  // The socket goes before the lock: a new copy never finds our lock free and our socket alive.
  ::unlink(state_->socket_path.c_str());
  state_->lock.reset();
  state_->wake_read.reset();
  state_->wake_write.reset();
}

std::string encode_instance_message(const InstanceMessage& message) {
  nlohmann::ordered_json doc;
  doc["args"] = message.args;
  doc["cwd"] = message.cwd;
  // An indent of -1 keeps the document on one line and JSON escapes newlines inside strings, so
  // the newline added here is the only one and can end the message. With the replace handler,
  // bytes that are not UTF-8 become replacement characters instead of making dump throw.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Result<InstanceMessage> decode_instance_message(std::string_view line) {
  // Exceptions are turned off, so malformed text comes back as a discarded value. The line must
  // arrive without its newline requirement in mind: serve passes just the part before it. Keys
  // other than args and cwd are ignored.
  const auto doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded()) return fail("not JSON");
  if (!doc.is_object()) return fail("not an object");
  const auto args = doc.find("args");
  if (args == doc.end() || !args->is_array() || args->empty()) return fail("args is not a non-empty list");
  InstanceMessage message;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return fail("an argument is not a text");
    message.args.push_back(arg.get<std::string>());
  }
  const auto cwd = doc.find("cwd");
  if (cwd == doc.end() || !cwd->is_string()) return fail("cwd is not a text");
  message.cwd = cwd->get<std::string>();
  return message;
}

namespace {

// Must be called with the flock already held in lock, for it deletes whatever socket file is
// there. On failure the lock closes with its owner, and another copy can then become the first.
Result<std::unique_ptr<InstanceGuard>> become_first(fs::path lock_path, fs::path socket_path, Fd lock,
                                                    InstanceGuard::OnMessage on_message, InstanceLimits limits) {
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());
  // A socket file left by a copy that crashed: its lock died with it.
  ::unlink(socket_path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return fail("cannot create a socket: " + os_error_text(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("cannot bind " + socket_path.string() + ": " + os_error_text(errno));
  }
  ::chmod(socket_path.c_str(), 0600);
  // From here clients can connect even though the thread is not running yet; they wait in this
  // queue until it accepts them.
  if (::listen(listener.get(), 16) != 0)
    return fail("cannot listen on " + socket_path.string() + ": " + os_error_text(errno));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail("cannot create a pipe: " + os_error_text(errno));

  auto state = std::make_unique<InstanceGuard::State>();
  state->lock_path = std::move(lock_path);
  state->socket_path = std::move(socket_path);
  state->lock = std::move(lock);
  state->listener = std::move(listener);
  state->wake_read = Fd(wake[0]);
  state->wake_write = Fd(wake[1]);
  state->on_message = std::move(on_message);
  state->limits = limits;
  // The thread keeps this plain pointer. It stays good because only the unique_ptr moves into the
  // guard, not the State, and the guard's destructor joins the thread before the State is freed.
  // Every field the loop reads is set before the thread starts.
  auto* raw = state.get();
  auto thread = spawn_named_thread("tavrix-instance", 0, [raw] { raw->listen_loop(); });
  if (!thread) {
    ::unlink(raw->socket_path.c_str());
    return fail("cannot start the single-instance listener: " + thread.error());
  }
  raw->thread = std::move(*thread);
  return std::make_unique<InstanceGuard>(std::move(state));
}

// Connected to the first copy: hand the message over and read its answer.
Forwarded hand_over(int fd, const InstanceMessage& mine, InstanceLimits limits) {
  // Splits the milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 us. The limit
  // holds for each send or receive call, not for the exchange as a whole.
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limits.exchange_for.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((limits.exchange_for.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (!send_all(fd, encode_instance_message(mine))) return Forwarded{false};
  std::string answer;
  char buffer[64];
  while (answer.size() < sizeof buffer) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer.find('\n') != std::string::npos) break;
  }
  // Only the exact accepted text counts. A refusal, a timeout, an early close or extra bytes all
  // give false.
  return Forwarded{answer == kAccepted};
}

}  // namespace

// Each round first tries to become the first copy and, if the lock is taken, tries to reach its
// holder. Trying both again lets this copy take over when the holder ends in the meantime.
Result<InstanceOutcome> acquire_single_instance(std::string_view identifier, const InstanceMessage& mine,
                                                InstanceGuard::OnMessage on_message, InstanceLimits limits) {
  auto folder = user_runtime_dir();
  if (!folder) return fail(folder.error());
  fs::path lock_path = *folder / (std::string(identifier) + ".lock");
  fs::path socket_path = *folder / (std::string(identifier) + ".sock");
  // Checked before the lock file is opened, so a path that is too long fails without creating
  // anything.
  auto address = socket_address(socket_path);
  if (!address) return fail(address.error());
  // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The file
  // itself is never deleted: flock belongs to the open file, and after a deletion two copies could
  // each lock a different file of the same name.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail("cannot open " + lock_path.string() + ": " + os_error_text(errno));

  const auto deadline = Clock::now() + limits.connect_for;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto guard =
          become_first(std::move(lock_path), std::move(socket_path), std::move(lock), std::move(on_message), limits);
      if (!guard) return fail(guard.error());
      return InstanceOutcome(std::move(*guard));
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      return fail("cannot lock " + lock_path.string() + ": " + os_error_text(errno));
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client) return fail("cannot create a socket: " + os_error_text(errno));
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      return InstanceOutcome(hand_over(client.get(), mine, limits));
    }
    // The first copy may hold the lock and not listen yet, or be ending.
    if (Clock::now() >= deadline) {
      return fail("another copy holds " + lock_path.string() + " but does not answer on " + socket_path.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tavrix::platform
