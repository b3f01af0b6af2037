// A VPX process whose end the test controls: killed or told to, it ends; it may also be made
// to refuse to die, or its tree kill or terminate to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "session/vpx_session.hpp"

namespace tavrix::testing {

class ScriptedVpx final : public session::VpxProcess {
 public:
  explicit ScriptedVpx(std::uint32_t pid = 5150) : pid_(pid) {}
  std::uint32_t pid() const override { return pid_; }
  bool running() const override {
    std::lock_guard lock(mutex_);
    return alive_;
  }
  Status wait_exited() override {
    std::unique_lock lock(mutex_);
    // Waits without a limit: if no test step ends the process, this does not return.
    changed_.wait(lock, [&] { return !alive_; });
    return {};
  }
  bool wait_exited_for(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !alive_; });
  }
  Status end_process_tree() override {
    std::lock_guard lock(mutex_);
    ++tree_kills_;
    if (tree_fails_) return fail("No such process (os error 3)");
    // With survives_ set the kill reports success while alive_ stays true, so the caller learns
    // the truth only by waiting. With tree_fails_ set the call fails and the process lives on.
    if (!survives_) end_locked();
    return {};
  }
  Status end_leftover_tree() override {
    std::lock_guard lock(mutex_);
    // The call is counted and nothing more: alive_ stays as it is.
    ++leftover_ends_;
    return {};
  }
  Status terminate() override {
    std::lock_guard lock(mutex_);
    ++terminations_;
    if (terminate_fails_) return fail("Operation not permitted (os error 1)");
    if (!survives_) end_locked();
    return {};
  }
  void release() override {
    std::lock_guard lock(mutex_);
    ++releases_;
  }

  void exit_now() {
    std::lock_guard lock(mutex_);
    // Ends the process whatever survives_ says.
    end_locked();
  }
  // Replaces all three switches together. A process that has ended stays ended, since nothing sets
  // alive_ back to true.
  void set(bool tree_fails, bool terminate_fails, bool survives) {
    std::lock_guard lock(mutex_);
    tree_fails_ = tree_fails;
    terminate_fails_ = terminate_fails;
    survives_ = survives;
  }
  int tree_kills() const {
    std::lock_guard lock(mutex_);
    return tree_kills_;
  }
  int leftover_ends() const {
    std::lock_guard lock(mutex_);
    return leftover_ends_;
  }
  int terminations() const {
    std::lock_guard lock(mutex_);
    return terminations_;
  }
  int releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
  }

 private:
  // The caller holds mutex_, which is not recursive, so this must not lock it again. Changing
  // alive_ under it keeps a waiter from missing the wake-up.
  void end_locked() {
    alive_ = false;
    changed_.notify_all();
  }
  std::uint32_t pid_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool alive_ = true;
  bool tree_fails_ = false;
  bool terminate_fails_ = false;
  bool survives_ = false;
  int tree_kills_ = 0;
  int leftover_ends_ = 0;
  int terminations_ = 0;
  int releases_ = 0;
};

}  // namespace tavrix::testing
