// The posix_spawn set-up that every child of this program gets.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrix::platform::linux_spawn {

// Starts program with argv (argv[0] included) and envp, in working_dir (empty: the current
// one) and in a process group of its own, with SIGPIPE at its default and no signal blocked;
// search_path looks a bare name up on PATH. Returns 0 or the errno of the failed start (exec
// errors included).
int start_in_own_group(const std::string& program, std::vector<std::string> argv, const std::string& working_dir,
                       bool search_path, char* const* envp, pid_t& pid);

}  // namespace tavrix::platform::linux_spawn
