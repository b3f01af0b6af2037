// posix_spawn for the Linux backends of spawn.hpp and elevation.hpp.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrix::platform::linux_spawn {

struct Request {
  std::string program;
  std::vector<std::string> args;  // after argv[0], which is program
  std::string working_dir;        // empty: keep the current one
  bool search_path = false;
};

// Starts the child in a process group of its own with SIGPIPE at its default and no signal
// blocked. Returns 0, or the errno of the failed start (exec errors included).
int start(const Request& request, pid_t& pid);

// Waits for the child's end on a small detached thread, so that no zombie stays behind.
void reap_in_background(pid_t pid);

// Waits for the child's end; 0 and its wait status, or the errno of waitpid.
int wait_for(pid_t pid, int& status);

}  // namespace tavrix::platform::linux_spawn
