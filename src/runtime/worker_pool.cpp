/*
 * Runs queued tasks in arrival order on a set of threads that share one queue under one mutex.
 * push wakes one waiting thread, stop drops what is still queued and wakes them all, and
 * wait_until learns of the end through the thread count. start needs the pool to be owned by a
 * shared_ptr already.
 */
#include <utility>

#include "core/panic.hpp"
#include "runtime/pools.hpp"

namespace tavrix::runtime::detail {
namespace {

// Takes the task by value so its captures are destroyed before the pool's lock is taken again.
void run_task(std::function<void()> task) {
  core::run_guarded(kWorkerThreadName, task);
}

}  // namespace

void WorkerPool::start(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    {
      // Counted before the thread exists, so its own decrement at the end of loop cannot come
      // first.
      std::lock_guard lock(mutex_);
      ++threads_;
    }
    if (start_pool_thread(kWorkerThreadName, [self = shared_from_this()] { self->loop(); })) continue;
    std::lock_guard lock(mutex_);
    --threads_;
  }
}

bool WorkerPool::push(std::function<void()>& task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
  }
  work_cv_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The tasks leave the lock's scope and are destroyed after it, so their destructors may call
    // the pool.
    dropped.swap(queue_);
  }
  work_cv_.notify_all();
}

bool WorkerPool::wait_until(Clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  return exit_cv_.wait_until(lock, deadline, [&] { return threads_ == 0; });
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(std::move(task));
    lock.lock();
  }
  --threads_;
  exit_cv_.notify_all();
}

}  // namespace tavrix::runtime::detail
