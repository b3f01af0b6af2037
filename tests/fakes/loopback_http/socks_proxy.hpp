// A SOCKS5 proxy on 127.0.0.1 for tests that records the address each client hands it and
// refuses every connection. One thread; each client is served to its request, then closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::testing {

// Plays the proxy's side of a SOCKS5 exchange just far enough to learn where a client wants to go.
// For each client the thread reads the greeting, accepts it without a login, reads the request,
// records its destination and replies with a refusal. A test points its client at port() and then
// compares handed() with what it expected, for instance to see whether a name was passed on
// unresolved.
class SocksRecorder {
 public:
  SocksRecorder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so bind picks a free one and getsockname reports it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SocksRecorder() {
    // Set before the shutdown, which wakes a waiting accept so the loop can end. A client being
    // served is finished first.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  SocksRecorder(const SocksRecorder&) = delete;
  SocksRecorder& operator=(const SocksRecorder&) = delete;

  int port() const { return port_; }
  // "address:port" as each client asked for it: an IPv4 address, or a name handed as it is.
  std::vector<std::string> handed() const {
    std::lock_guard lock(mutex_);
    return handed_;
  }

 private:
  // Loops because recv may return fewer bytes than asked for; false means the client closed or
  // failed early. There is no time limit, so a client has to send its bytes or hang up.
  static bool read_exact(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(into);
    while (size > 0) {
      const ssize_t got = ::recv(fd, bytes, size, 0);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void serve() {
    while (!stop_) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    unsigned char head[2];
    unsigned char methods[255];
    // The second byte is the number of methods that follow, at most 255, so they fit the buffer.
    if (!read_exact(client, head, 2) || !read_exact(client, methods, head[1])) return;
    const unsigned char no_login[] = {5, 0};
    if (::send(client, no_login, sizeof no_login, MSG_NOSIGNAL) != 2) return;
    unsigned char request[4];
    if (!read_exact(client, request, 4)) return;
    std::string address;
    // The address type decides how many bytes follow: 4 for IPv4, a length byte and that many
    // characters for a name, otherwise 16 for IPv6.
    if (request[3] == 1) {
      unsigned char v4[4];
      char text[INET_ADDRSTRLEN] = {};
      if (!read_exact(client, v4, 4) || !::inet_ntop(AF_INET, v4, text, sizeof text)) return;
      address = text;
    } else if (request[3] == 3) {
      unsigned char length = 0;
      if (!read_exact(client, &length, 1)) return;
      address.resize(length);
      if (!read_exact(client, address.data(), length)) return;
    } else {
      unsigned char v6[16];
      char text[INET6_ADDRSTRLEN] = {};
      if (!read_exact(client, v6, 16) || !::inet_ntop(AF_INET6, v6, text, sizeof text)) return;
      // Brackets keep the address's own colons apart from the port, as in "[::1]:443".
      address = "[" + std::string(text) + "]";
    }
    unsigned char port[2];
    if (!read_exact(client, port, 2)) return;
    {
      std::lock_guard lock(mutex_);
      // The port comes high byte first: 1 and 187 give 256 + 187 = 443. It is recorded before the
      // refusal is sent, so a client that has seen the refusal is already in handed().
      handed_.push_back(address + ":" + std::to_string(port[0] << 8 | port[1]));
    }
    const unsigned char refused[] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
    (void)::send(client, refused, sizeof refused, MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> handed_;
  std::thread thread_;
};

}  // namespace tavrix::testing
