// The socket plumbing the fake servers share: a Unix stream socket bound at a path, a
// thread accepting on it, one thread per connection, and a stop that ends them all.
// Header-only, since the fakes' libraries and programs link no test support.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrix::testing {

// A socket bound at path (a file left there is replaced), not yet listening; throws on failure.
inline int bound_unix_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  ::unlink(text.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error("cannot bind " + text + ": " + std::strerror(error));
  }
  return fd;
}

// Writes every byte; false once the peer is gone. Never raises SIGPIPE.
inline bool send_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Listens at path and runs serve(fd, connection) on a thread of its own for each accepted
// connection (connection counts from 1). The descriptor stays the server's: it is closed
// after serve returns and stop has run.
class UnixSocketServer {
 public:
  using Serve = std::function<void(int fd, int connection)>;

  UnixSocketServer(std::filesystem::path path, int backlog, Serve serve)
      : path_(std::move(path)), serve_(std::move(serve)) {
    listen_fd_ = bound_unix_socket(path_);
    if (::listen(listen_fd_, backlog) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
      const int error = errno;
      ::close(listen_fd_);
      throw std::runtime_error("cannot listen on " + path_.string() + ": " + std::strerror(error));
    }
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~UnixSocketServer() { stop(); }
  UnixSocketServer(const UnixSocketServer&) = delete;
  UnixSocketServer& operator=(const UnixSocketServer&) = delete;

  // Stops listening, removes the socket file, ends every connection (their readers see the
  // end of the stream) and waits for their threads. Only the first call does anything.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_[1], &wake, 1);
    if (acceptor_.joinable()) acceptor_.join();
    ::close(listen_fd_);
    ::unlink(path_.c_str());
    std::vector<std::unique_ptr<Client>> clients;
    {
      std::lock_guard lock(mutex_);
      clients.swap(clients_);
    }
    for (auto& client : clients) ::shutdown(client->fd, SHUT_RDWR);
    for (auto& client : clients) {
      if (client->thread.joinable()) client->thread.join();
      ::close(client->fd);
    }
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  // Ends every open connection and goes on listening.
  void hang_up_all() {
    std::lock_guard lock(mutex_);
    for (auto& client : clients_) ::shutdown(client->fd, SHUT_RDWR);
  }

  const std::filesystem::path& path() const { return path_; }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Readable once stop has begun; a connection's thread may poll it beside its socket.
  int stop_fd() const { return wake_[0]; }

 private:
  struct Client {
    int fd = -1;
    std::thread thread;
  };

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      const int connection = ++connections_;
      auto client = std::make_unique<Client>();
      client->fd = fd;
      client->thread = std::thread([this, fd, connection] { serve_(fd, connection); });
      clients_.push_back(std::move(client));
    }
  }

  std::filesystem::path path_;
  Serve serve_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Client>> clients_;
  int connections_ = 0;
};

}  // namespace tavrix::testing
