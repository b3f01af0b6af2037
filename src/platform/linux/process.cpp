#include "platform/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_io.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

// The parent's process id in a /proc/<pid>/stat text, or -1.
std::int64_t parent_in_stat(std::string_view text) {
  // The command name in parentheses may itself hold blanks and parentheses.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos || close + 4 > text.size()) return -1;
  std::string_view rest = text.substr(close + 4);  // ") S " then the parent
  std::int64_t parent = -1;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  return error == std::errc() ? parent : -1;
}

void wait_in_background(pid_t pid) {
  auto waiter = spawn_named_thread("child-reaper", 64 * 1024, [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  });
  if (waiter) waiter->detach();
}

}  // namespace

std::size_t collect_inherited_children() {
  const auto self = static_cast<std::int64_t>(::getpid());
  std::size_t found = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::int64_t pid = 0;
    const auto [last, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (bad != std::errc() || last != name.data() + name.size()) continue;
    const auto stat = read_file_bytes(it->path() / "stat");
    if (!stat || parent_in_stat(*stat) != self) continue;
    wait_in_background(static_cast<pid_t>(pid));
    ++found;
  }
  return found;
}

std::string exec_self(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Descriptors are opened close-on-exec, so the new copy inherits no lock or socket.
  execv("/proc/self/exe", argv.data());
  return os_error_text(errno);
}

}  // namespace tavrix::platform
