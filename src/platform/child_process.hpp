// Child processes that the program watches and ends itself (VPX and its process tree).
// A child starts in a process group of its own, which stands for its process tree. It is
// reaped only by reap() or when its last owner lets it go, so its pid stays reserved while
// anyone may still signal it. Every member is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

struct ChildLaunch {
  std::filesystem::path program;      // made absolute against the current folder
  std::vector<std::string> args;      // after the program itself
  std::filesystem::path working_dir;  // empty: the current one
  // Set on top of this process's environment (replacing a variable of the same name).
  std::vector<std::pair<std::string, std::string>> extra_env;
};

class ChildProcess {
 public:
  // Starts the child; fails with "<system text> (os error N)".
  static Result<std::shared_ptr<ChildProcess>> spawn(const ChildLaunch& launch);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::int64_t pid() const { return pid_; }
  // False once the child has exited, or when the system cannot tell.
  bool running() const;
  // Blocks until the child has exited, without reaping it.
  Status wait_exited() const;
  // True when the child has exited within limit.
  bool wait_exited_for(std::chrono::milliseconds limit) const;
  // Ends the child alone at once (SIGKILL).
  Status terminate() const;
  // Ends the child's process group: TERM, up to grace for the child and the rest of its group
  // to go, then KILL; answers once they have gone (or after a short wait past the KILL).
  // Fails when no process of the group could be signalled.
  Status end_process_tree(std::chrono::milliseconds grace) const;
  // Collects the exit status, blocking until the child has exited and every end_process_tree
  // under way is done; afterwards the pid may be reused and nothing is signalled any more.
  void reap();

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  ChildProcess(Key, std::int64_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

 private:
  std::int64_t pid_;
  int pidfd_;  // -1 when the system has no process descriptors
  mutable std::mutex mutex_;
  mutable std::condition_variable tree_ended_;
  mutable int tree_ends_ = 0;  // end_process_tree calls under way; reap() waits for them
  bool reaped_ = false;
};

}  // namespace tavrix::platform
