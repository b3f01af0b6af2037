// Internals of the runtime: the two pools behind Runtime. Not for use outside src/runtime.
// Pool threads are detached and share ownership of their pool, so a pool outlives a Runtime
// whose shutdown left jobs running.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace tavrix::runtime::detail {

using Clock = std::chrono::steady_clock;

// Starts a detached thread that names itself, runs the start hook, then loop. False when the
// system refused the thread.
bool start_pool_thread(std::string_view name, std::function<void()> loop);

class WorkerPool : public std::enable_shared_from_this<WorkerPool> {
 public:
  void start(std::size_t count);
  // False once stopped: the task was not queued.
  bool push(std::function<void()>& task);
  // Stops the threads after their current task; queued tasks are dropped.
  void stop();
  bool wait_until(Clock::time_point deadline) const;
  std::size_t threads() const;

 private:
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  mutable std::condition_variable exit_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  bool stopping_ = false;
};

// A job that will never run and the reason to hand to it.
struct Refusal {
  BlockingJob job;
  JoinError error;
};

class BlockingPool : public std::enable_shared_from_this<BlockingPool> {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);

  // Queues job, starting a thread when none is idle and the cap allows. Returns the jobs that
  // must be refused (after stop, or when no thread could be started); the caller delivers them
  // outside the pool's lock.
  std::vector<Refusal> submit(BlockingJob job);
  // Stops accepting jobs and hands back the queued ones, cancelled.
  std::vector<Refusal> stop();
  BlockingStats stats() const;
  bool wait_stats(const std::function<bool(const BlockingStats&)>& done, Clock::time_point deadline) const;

 private:
  BlockingStats stats_locked() const;
  void loop();
  void run_front(std::unique_lock<std::mutex>& lock);
  bool wait_for_work(std::unique_lock<std::mutex>& lock);
  std::vector<Refusal> start_thread(std::unique_lock<std::mutex>& lock);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  // Signalled whenever the counts in BlockingStats change.
  mutable std::condition_variable stats_cv_;
  std::deque<BlockingJob> queue_;
  std::size_t threads_ = 0;
  // Threads waiting for work that no submission has claimed yet.
  std::size_t idle_ = 0;
  // Wake-ups handed out by submit and not yet taken by a waiting thread.
  std::size_t notified_ = 0;
  bool stopping_ = false;
};

}  // namespace tavrix::runtime::detail
