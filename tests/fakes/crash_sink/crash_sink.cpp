// A crash-report sink on 127.0.0.1 for tests: accepts envelope POSTs over HTTP, or HTTPS with
// --cert/--key, saves each body under --dir and reports each request as one JSON line on stdout.
//
//   tavrix_crash_sink --dir DIR [--cert PEM --key PEM] [--port N] [--status CODE]
//
// First line: {"listening":PORT}. Then per request:
//   {"method":..,"path":..,"content_type":..,"auth":..,"user_agent":..,"file":..,"bytes":N}
// and per failed TLS handshake: {"tls_error":".."}. Ends when its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

// Port 0 lets the system choose a free port, and the status goes into the reply to any request
// served. The certificate and key are given together or not at all.
struct Args {
  std::string dir;
  std::string cert;
  std::string key;
  int port = 0;
  int status = 200;
};

// Sole owner of a descriptor. Copying is disabled because two owners would close the same number
// twice, and -1 from a failed call is left alone.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// Bytes that are not valid UTF-8, which a header may carry, are replaced instead of making dump()
// throw. std::endl flushes, so a test reading through a pipe sees the line at once.
void emit(const nlohmann::json& line) {
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Reports the oldest queued error and drops the rest, so a later handshake does not report
// leftovers. The queue can be empty, for instance when the peer just hangs up, and then a fixed
// text is used.
std::string ssl_error_text() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "handshake failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// One connection, plain or TLS.
class Connection {
 public:
  // Borrows both handles and closes neither. A null ssl selects plain socket calls.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  // End of stream, errors and timeouts all come back as 0, so callers have one condition for
  // stopping.
  long read_some(char* buffer, std::size_t size) {
    if (ssl_) {
      int got = SSL_read(ssl_, buffer, static_cast<int>(size));
      return got > 0 ? got : 0;
    }
    ssize_t got = ::recv(fd_, buffer, size, 0);
    return got > 0 ? got : 0;
  }

  void write_all(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      // MSG_NOSIGNAL covers only the plain branch. SSL_write has no such flag and relies on main()
      // ignoring SIGPIPE.
      long put = ssl_ ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                      : ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Handles one request per connection. If the client stops before the blank line that ends the
// headers, there is no file, reply or report, and the counter keeps its value.
void serve(Connection& connection, const Args& args, int& counter) {
  std::string data;
  char buffer[16384];
  std::size_t header_end = std::string::npos;
  // The search covers all data so far, since the four-byte terminator may be split between two
  // reads.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    long got = connection.read_some(buffer, sizeof buffer);
    if (got <= 0) return;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  std::string head = data.substr(0, header_end);
  std::string body = data.substr(header_end + 4);

  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t first_space = request_line.find(' ');
  std::size_t second_space = request_line.find(' ', first_space + 1);
  std::string method = request_line.substr(0, first_space);
  // For "POST /x HTTP/1.1" the spaces are at 4 and 7, so the path starts at 5 and is 7 - 4 - 1 = 2
  // characters long.
  std::string path = request_line.substr(first_space + 1, second_space - first_space - 1);

  std::map<std::string, std::string> headers;
  std::size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // Names are stored in lower case, so lookups work however the client spelled them. A
      // repeated header keeps its last value.
      headers[lower(line.substr(0, colon))] = value;
    }
    at = end + 2;
  }
  std::size_t length = headers.contains("content-length") ? std::stoul(headers["content-length"]) : 0;
  while (body.size() < length) {
    long got = connection.read_some(buffer, sizeof buffer);
    // A body cut short is still saved, answered and reported, and the reported byte count is what
    // really arrived.
    if (got <= 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
  }

  std::string file = args.dir + "/" + std::to_string(++counter) + ".envelope";
  {
    // The inner block closes the file before the reply is sent, so a client that has its answer
    // can count on the file being written out.
    std::ofstream out(file, std::ios::binary);
    out << body;
  }

  std::string answer = "{}";
  std::string reason = args.status == 200 ? "OK" : "Error";
  connection.write_all("HTTP/1.1 " + std::to_string(args.status) + " " + reason +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.size()) +
                       "\r\nConnection: close\r\n\r\n" + answer);

  // Reported after answering, so a reader of this line knows the client had its reply.
  emit({{"method", method},
        {"path", path},
        {"content_type", headers["content-type"]},
        {"auth", headers["x-sentry-auth"]},
        {"user_agent", headers["user-agent"]},
        {"file", file},
        {"bytes", body.size()}});
}

std::optional<Args> parse_args(int argc, char** argv) {
  Args args;
  // Options are read in pairs, and a last name without a value is ignored: "--dir out --port"
  // leaves the port at 0. An unknown name in a pair rejects the whole command line.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--dir")
      args.dir = value;
    else if (name == "--cert")
      args.cert = value;
    else if (name == "--key")
      args.key = value;
    else if (name == "--port")
      args.port = std::atoi(value.c_str());
    else if (name == "--status")
      args.status = std::atoi(value.c_str());
    else
      return std::nullopt;
  }
  // The comparison is true when just one of certificate and key was given.
  if (args.dir.empty() || args.cert.empty() != args.key.empty()) return std::nullopt;
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Args> args = parse_args(argc, argv);
  if (!args) {
    std::cerr << "usage: tavrix_crash_sink --dir DIR [--cert PEM --key PEM] [--port N] [--status CODE]\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // Stays null without a certificate, and the accept loop takes that as plain HTTP.
  std::unique_ptr<SSL_CTX, SslCtxFree> tls;
  if (!args->cert.empty()) {
    tls.reset(SSL_CTX_new(TLS_server_method()));
    if (!tls || SSL_CTX_use_certificate_chain_file(tls.get(), args->cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls.get(), args->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::cerr << "cannot load the certificate: " << ssl_error_text() << "\n";
      return 2;
    }
  }

  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int yes = 1;
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(args->port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // getsockname() overwrites the address with the port really bound, which is how a request for
  // port 0 ends up as a usable number in the first output line. That line comes after listen(), so
  // a client may connect as soon as it reads it.
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.fd, 16) != 0 || ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::cerr << "cannot listen: " << std::strerror(errno) << "\n";
    return 2;
  }
  emit({{"listening", ntohs(address.sin_port)}});

  int counter = 0;
  for (;;) {
    pollfd fds[2] = {{listener.fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // Tests for any event, because a closed pipe may report only POLLHUP. A read of 0 means the
    // input has closed and ends the sink, while a byte that arrives is thrown away.
    if (fds[1].revents != 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) return 0;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    Fd client(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.fd < 0) continue;
    // A client that connects and goes quiet must not stall the sink.
    timeval limit{5, 0};
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (tls) {
      // Declared after the client descriptor and so destroyed before it, while the socket is still
      // open. SSL_set_fd() leaves closing the socket to Fd.
      std::unique_ptr<SSL, SslFree> ssl(SSL_new(tls.get()));
      SSL_set_fd(ssl.get(), client.fd);
      // A failed handshake is reported and ends only this connection. It uses up no file number.
      if (SSL_accept(ssl.get()) != 1) {
        emit({{"tls_error", ssl_error_text()}});
        continue;
      }
      Connection connection(client.fd, ssl.get());
      serve(connection, *args, counter);
      SSL_shutdown(ssl.get());
    } else {
      Connection connection(client.fd, nullptr);
      serve(connection, *args, counter);
    }
  }
}
