/*
 * Serves a line protocol on a Unix socket: each non-refused line goes to options.on_line and its
 * answer is sent back as one line. start_line_server binds the socket, fills a State and starts
 * one thread on State::loop, which polls a wake pipe, the listener and the clients. That thread
 * alone uses the client list until the destructor has joined it, so there is no lock. on_line runs
 * on this thread too, so a slow answer delays the other clients.
 */
#include "platform/line_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/unix_socket.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

using posix::UniqueFd;

// A client that stops reading its answers is dropped after this long.
constexpr timeval kSendLimit{2, 0};

bool send_line(int fd, std::string text) {
  text += '\n';
  return unix_socket::send_all(fd, text);
}

struct Client {
  UniqueFd fd;
  // Received bytes that do not yet form a complete line.
  std::string pending;
};

}  // namespace

// The thread works through a raw pointer to this object, so it must stay at its address until the
// thread is joined.
struct LineServer::State {
  std::filesystem::path path;
  LineServerOptions options;
  UniqueFd listener;
  UniqueFd wake_read;
  UniqueFd wake_write;
  Thread thread;
  std::vector<Client> clients;

  void accept_client() {
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd.get() < 0) return;
    const auto peer = unix_socket::peer_of(fd.get());
    // Returning drops the connection, since fd closes itself: a peer of another user, or one
    // beyond max_clients, gets no answer.
    if (!peer || peer->uid != ::getuid() || clients.size() >= options.max_clients) return;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &kSendLimit, sizeof kSendLimit);
    clients.push_back({std::move(fd), {}});
  }

  // Reads what the client sent and answers its complete lines; false once it is to be dropped.
  bool serve(Client& client) {
    char buffer[4096];
    // One recv for each poll event: the socket is blocking, so a second call could stall the loop.
    const ssize_t got = ::recv(client.fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    client.pending.append(buffer, static_cast<std::size_t>(got));
    // One read may bring several lines or part of one: "a\nb\nc" answers a and b and leaves c
    // pending.
    for (auto end = client.pending.find('\n'); end != std::string::npos; end = client.pending.find('\n')) {
      std::string line = client.pending.substr(0, end);
      client.pending.erase(0, end + 1);
      // Measured before a final carriage return is removed, so that character counts towards the
      // limit.
      if (line.size() > options.max_line) {
        send_line(client.fd.get(), options.too_long_answer);
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string answer;
      // If the guarded call returns without setting the answer, the client gets an empty line and
      // its requests and answers stay in step.
      core::run_guarded(core::current_thread_name(), [&] { answer = options.on_line(line); });
      if (!send_line(client.fd.get(), std::move(answer))) return false;
    }
    // Limits an unfinished line as well; otherwise a client that sends no newline could make
    // pending grow without end.
    if (client.pending.size() > options.max_line) {
      send_line(client.fd.get(), options.too_long_answer);
      return false;
    }
    return true;
  }

  void loop() {
    for (;;) {
      // Entry 0 is the wake pipe, 1 the listener, and client i sits at i + 2. The list is rebuilt
      // on each pass because clients come and go.
      std::vector<pollfd> fds{{wake_read.get(), POLLIN, 0}, {listener.get(), POLLIN, 0}};
      for (const auto& client : clients) fds.push_back({client.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Any event on the pipe ends the loop; the byte itself is never read.
      if (fds[0].revents != 0) return;
      // Clients first: accepting may add to the list the poll entries were built from.
      std::vector<Client> kept;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        // Hang-ups and errors also set revents, and serve learns of them through recv.
        const bool keep = fds[i + 2].revents == 0 || serve(clients[i]);
        if (keep) kept.push_back(std::move(clients[i]));
      }
      clients = std::move(kept);
      if (fds[1].revents != 0) accept_client();
    }
  }
};

LineServer::LineServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The order matters: wake the thread, join it, and only then release the clients and the listener
// that it was using.
LineServer::~LineServer() {
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(state_->wake_write.get(), &byte, 1);
  if (state_->thread.joinable()) state_->thread.join();
  state_->clients.clear();
  state_->listener.close();
  ::unlink(state_->path.c_str());
}

const std::filesystem::path& LineServer::path() const {
  return state_->path;
}

Result<std::unique_ptr<LineServer>> start_line_server(std::filesystem::path path, LineServerOptions options) {
  const auto address = unix_socket::address_of(path.string());
  if (!address) return fail("cannot serve " + path.string() + ": " + os_error_text(address.error()));
  // Only a socket file is replaced; anything else in its place is left alone and refused.
  struct stat existing {};
  // bind fails on a name that exists, so a socket file already there has to go first.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return fail("cannot serve " + path.string() + ": a file of another kind is there");
    ::unlink(path.c_str());
  }
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return fail("cannot create a socket: " + os_error_text(errno));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("cannot bind " + path.string() + ": " + os_error_text(errno));
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(listener.get(), 8) != 0) {
    // Saved because unlink may overwrite errno before the message is built.
    const int listen_errno = errno;
    ::unlink(path.c_str());
    return fail("cannot listen on " + path.string() + ": " + os_error_text(listen_errno));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const int pipe_errno = errno;
    ::unlink(path.c_str());
    return fail("cannot create a pipe: " + os_error_text(pipe_errno));
  }

  auto state = std::make_unique<LineServer::State>();
  state->path = std::move(path);
  state->listener = std::move(listener);
  state->wake_read = UniqueFd(wake[0]);
  state->wake_write = UniqueFd(wake[1]);
  // Copied out before options is moved into the state on the next line.
  auto name = options.thread_name;
  state->options = std::move(options);
  // Stays valid when the unique_ptr is moved into the LineServer, because the State itself does
  // not move.
  auto* raw = state.get();
  auto thread = spawn_named_thread(std::move(name), 0, [raw] { raw->loop(); });
  if (!thread) {
    ::unlink(raw->path.c_str());
    return fail("cannot start the server of " + raw->path.string() + ": " + thread.error());
  }
  // Set while the loop may already be running, which is fine because the loop does not use this
  // field.
  raw->thread = std::move(*thread);
  return std::make_unique<LineServer>(std::move(state));
}

}  // namespace tavrix::platform
