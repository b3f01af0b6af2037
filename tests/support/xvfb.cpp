#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace tavrix::testing {

namespace {

bool exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// A number far above those that servers choosing their own take (they count up from 0), with
// no lock or socket file.
int unused_display_number(std::mt19937& random) {
  std::uniform_int_distribution<int> pick(1000, 30999);
  for (;;) {
    const int number = pick(random);
    const std::string text = std::to_string(number);
    if (!exists("/tmp/.X" + text + "-lock") && !exists("/tmp/.X11-unix/X" + text)) return number;
  }
}

// What Xvfb wrote to descriptor 3 (-displayfd: the display number and a line feed once it
// accepts clients) until the line, its end or the deadline.
std::string read_said_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string said;
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 200) <= 0) continue;
    char buffer[16];
    const auto got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  return said;
}

}  // namespace

// An explicit number: the server takes its lock file before it makes its sockets, so a number
// another server holds, in any network namespace, makes it end at once, and another is tried.
// A server choosing its own (-displayfd alone) sees only those of its own namespace, and would
// replace another one's socket file.
XvfbServer::XvfbServer(const std::string& screen) {
  std::mt19937 random(std::random_device{}());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int attempt = 0; attempt < 20 && std::chrono::steady_clock::now() < deadline; ++attempt) {
    const std::string number = std::to_string(unused_display_number(random));
    if (start_on(number, screen, deadline)) return;
  }
}

bool XvfbServer::start_on(const std::string& number, const std::string& screen,
                          std::chrono::steady_clock::time_point deadline) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string display = ":" + number;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 3);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-screen", "0", screen.c_str(), "+extension", "RANDR",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return false;
  }
  const std::string said = read_said_line(fds[0], deadline);
  ::close(fds[0]);
  if (said != number + "\n") {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
  }
  name_ = display;
  if (const char* old = std::getenv("DISPLAY")) previous_display_ = old;
  ::setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

XvfbServer::~XvfbServer() {
  if (ready()) {
    if (previous_display_) {
      ::setenv("DISPLAY", previous_display_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

void XvfbServer::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

}  // namespace tavrix::testing
