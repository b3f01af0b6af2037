// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection at a time, every
// connection closed after its answer. The handler sees the parsed request and writes the raw
// answer, so that a test can stop half-way, stall or send anything it likes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrix::testing {

// Accepts loopback connections on a background thread, parses each request, stores a copy and
// passes it to the test's handler with a connection to write on. http_answer builds a complete
// answer for handlers that don't need to craft raw bytes. The handler runs on the server's thread,
// so what it shares with the test needs its own synchronisation, and while it stalls later clients
// wait. The stored requests are guarded by a mutex and can be read while the server runs.
struct HttpRequestSeen {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The name must be given in lower case, since that is how the parser stores it.
  bool has(const std::string& name) const { return headers.contains(name); }
};

class HttpConnection {
 public:
  explicit HttpConnection(int fd) : fd_(fd) {}
  // Writes everything; false once the peer is gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished
      // peer an error return here instead of a SIGPIPE that would end the test process.
      const ssize_t wrote = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (wrote <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
  }

 private:
  int fd_;
};

inline std::string http_answer(int status, std::string_view body,
                               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Test\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // The length is taken from body, so a test that wants a wrong or missing length has to write its
  // answer by hand.
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

class LoopbackHttpServer {
 public:
  using Handler = std::function<void(const HttpRequestSeen& request, HttpConnection& connection)>;

  // Port 0 picks a free one.
  explicit LoopbackHttpServer(Handler handler, int port = 0) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
      ::close(listen_fd_);
      // A destructor doesn't run when its constructor throws, so the socket is closed before this.
      throw std::runtime_error("bind failed on port " + std::to_string(port));
    }
    // With port 0 the kernel chose the number at bind, so it is read back for port() and url().
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last: serve() uses the listening socket and the handler straight away.
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpServer() {
    // The flag is set before the shutdown, so that the accept it wakes finds it and leaves the
    // loop. The socket is closed only after the join, when the thread can no longer use its
    // number. A handler that is still running delays the join until it returns.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<HttpRequestSeen> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static constexpr auto kReadBound = std::chrono::seconds(10);

  void serve() {
    while (!stopping_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      HttpRequestSeen request;
      if (read_request(fd, request)) {
        {
          std::lock_guard lock(mutex_);
          // Stored before the handler runs, so a client that has its answer will find its request
          // in requests(). A request that couldn't be read in full is neither stored nor answered.
          requests_.push_back(request);
        }
        HttpConnection connection(fd);
        handler_(request, connection);
      }
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  }

  // Reads one request, its body included (Content-Length only), within the bound.
  static bool read_request(int fd, HttpRequestSeen& request) {
    std::string data;
    // One deadline covers head and body together: after 9 s of slow input, the next poll waits at
    // most 1 s.
    const auto deadline = std::chrono::steady_clock::now() + kReadBound;
    auto read_more = [&] {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd poll_fd{fd, POLLIN, 0};
      if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[65536];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
      return true;
    };
    std::size_t end = std::string::npos;
    // The head may arrive in several pieces, so the search runs again over everything received so
    // far.
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) return false;
    }
    const std::string head = data.substr(0, end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto space = first.find(' ');
    request.method = first.substr(0, space);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    request.target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      // Only the first colon splits, so a Host value keeps its port.
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A repeated header overwrites the earlier value.
      request.headers[name] = value;
    }
    std::size_t length = 0;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
      length = std::stoul(found->second);
    }
    // Body bytes often arrive along with the head. With a length of 5 and "ab" already here, the
    // loop below reads on until the other 3 have come.
    request.body = data.substr(end + 4);
    while (request.body.size() < length) {
      const std::size_t before = data.size();
      if (!read_more()) return false;
      request.body.append(data.substr(before));
    }
    return true;
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace tavrix::testing
