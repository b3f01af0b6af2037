#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/thread.hpp"

namespace tavrix::platform {

std::string exec_self(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Descriptors are opened close-on-exec, so the new copy inherits no lock or socket.
  execv("/proc/self/exe", argv.data());
  return os_error_text(errno);
}

}  // namespace tavrix::platform
