#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tavrix::testing {

XvfbServer::XvfbServer(const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // -displayfd writes the display number it picked, then a line feed, to descriptor 3.
    ::dup2(fds[1], 3);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "+extension", "RANDR", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fds[0], POLLIN, 0};
    if (::poll(&wait, 1, 200) <= 0) continue;
    char buffer[16];
    const auto got = ::read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos || number.front() == '\n') return;
  name_ = ":" + number.substr(0, number.find('\n'));
  if (const char* old = std::getenv("DISPLAY")) previous_display_ = old;
  ::setenv("DISPLAY", name_.c_str(), 1);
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
