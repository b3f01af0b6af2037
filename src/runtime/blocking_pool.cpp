/*
 * Runs blocking jobs on threads started on demand up to a cap, which end after a spell without
 * work. Submitted jobs enter one queue, and a thread drains it before it waits. The queue and the
 * counts change only under mutex_, which is released while a job runs or a thread is being
 * started. Jobs that will not run are returned rather than called, so that the caller can hand
 * them their error once the lock is free.
 */
#include <string>
#include <utility>

#include "core/panic.hpp"
#include "runtime/pools.hpp"

namespace tavrix::runtime::detail {
namespace {

// Takes the job by value so its captures are destroyed before the pool's lock is taken again.
void run_job_here(BlockingJob job) {
  core::run_guarded(kBlockingThreadName, [&] { job(std::nullopt); });
}

std::vector<Refusal> refuse_all(std::deque<BlockingJob>& jobs, const JoinError& error) {
  std::vector<Refusal> refused;
  refused.reserve(jobs.size());
  for (auto& job : jobs) refused.push_back(Refusal{std::move(job), error});
  jobs.clear();
  return refused;
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads), idle_timeout_(idle_timeout) {}

std::vector<Refusal> BlockingPool::submit(BlockingJob job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    std::vector<Refusal> refused;
    refused.push_back(Refusal{std::move(job), JoinError{JoinError::Kind::Cancelled, {}}});
    return refused;
  }
  queue_.push_back(std::move(job));
  stats_cv_.notify_all();
  // The waiter is claimed here, not when it wakes: with one idle thread, two quick submissions see
  // idle_ as 1 and then 0, so the second does not rely on the same waiter.
  if (idle_ > 0) {
    --idle_;
    ++notified_;
    work_cv_.notify_one();
    return {};
  }
  if (threads_ < max_threads_) return start_thread(lock);
  return {};
}

std::vector<Refusal> BlockingPool::start_thread(std::unique_lock<std::mutex>& lock) {
  // Counted before the lock is dropped, so that submissions arriving meanwhile cannot start
  // threads beyond max_threads_.
  ++threads_;
  lock.unlock();
  const bool started = start_pool_thread(kBlockingThreadName, [self = shared_from_this()] { self->loop(); });
  lock.lock();
  if (started) return {};
  --threads_;
  stats_cv_.notify_all();
  // Busy threads will take the queue later; with none alive nothing ever would.
  if (threads_ > 0) return {};
  return refuse_all(queue_, JoinError{JoinError::Kind::Panicked, "OS can't spawn a blocking thread"});
}

std::vector<Refusal> BlockingPool::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  work_cv_.notify_all();
  stats_cv_.notify_all();
  return refuse_all(queue_, JoinError{JoinError::Kind::Cancelled, {}});
}

BlockingStats BlockingPool::stats_locked() const {
  return BlockingStats{threads_, idle_, queue_.size()};
}

BlockingStats BlockingPool::stats() const {
  std::lock_guard lock(mutex_);
  return stats_locked();
}

// The predicate runs with mutex_ held, so it must not call back into the pool.
bool BlockingPool::wait_stats(const std::function<bool(const BlockingStats&)>& done, Clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return stats_cv_.wait_until(lock, deadline, [&] { return done(stats_locked()); });
}

void BlockingPool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      run_front(lock);
      continue;
    }
    // A claimed thread may find the queue already emptied by a busy one; it then goes back to
    // waiting.
    if (stopping_ || !wait_for_work(lock)) break;
  }
  --threads_;
  stats_cv_.notify_all();
}

void BlockingPool::run_front(std::unique_lock<std::mutex>& lock) {
  auto job = std::move(queue_.front());
  queue_.pop_front();
  stats_cv_.notify_all();
  lock.unlock();
  run_job_here(std::move(job));
  lock.lock();
}

// True when woken for work; false when the idle time ran out or the pool stopped.
bool BlockingPool::wait_for_work(std::unique_lock<std::mutex>& lock) {
  ++idle_;
  stats_cv_.notify_all();
  // Fixed once, so that wake-ups bringing no work do not prolong the idle time.
  const auto deadline = Clock::now() + idle_timeout_;
  for (;;) {
    const bool timed_out = work_cv_.wait_until(lock, deadline) == std::cv_status::timeout;
    // A submission that counted on this thread wins over the idle time running out.
    if (notified_ > 0) {
      --notified_;
      return true;
    }
    if (stopping_ || timed_out) {
      --idle_;
      stats_cv_.notify_all();
      return false;
    }
  }
}

}  // namespace tavrix::runtime::detail
