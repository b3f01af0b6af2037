/*
 * Puts the worker and blocking pools behind Runtime, and holds the shared steps of starting a pool
 * thread and turning a job's exception into a JoinError. Blocking jobs that a pool refuses come
 * back here and are called with their error on the submitting or stopping thread. Shutdown stops
 * both pools before it waits for either; threads still busy after that keep their pool alive
 * through shared ownership.
 */
#include "runtime/runtime.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/panic.hpp"
#include "runtime/pools.hpp"

namespace tavrix::runtime {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

ThreadStartHook& start_hook() {
  static ThreadStartHook hook;
  return hook;
}

void call_start_hook(std::string_view name) {
  ThreadStartHook hook;
  {
    // Copied under the lock but called outside it, so that a slow hook holds up no other thread
    // and a hook may itself set a new one.
    std::lock_guard lock(hook_mutex());
    hook = start_hook();
  }
  if (hook) hook(name);
}

void deliver(detail::Refusal& refusal) {
  // Guarded one by one, so that a job throwing on its refusal does not keep the later ones from
  // getting theirs.
  core::run_guarded(core::current_thread_name(), [&] { refusal.job(std::move(refusal.error)); });
}

void deliver_all(std::vector<detail::Refusal> refused) {
  for (auto& refusal : refused) deliver(refusal);
}

}  // namespace

std::string JoinError::text() const {
  if (kind == Kind::Cancelled) return "job cancelled";
  return "job panicked: " + message;
}

std::size_t default_worker_threads() {
  // hardware_concurrency() may answer 0 when the count is unknown: 0 or 2 gives 4, while 16 gives
  // 16.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

void set_thread_start_hook(ThreadStartHook hook) {
  std::lock_guard lock(hook_mutex());
  start_hook() = std::move(hook);
}

namespace detail {

bool start_pool_thread(std::string_view name, std::function<void()> loop) {
  try {
    std::thread([thread_name = std::string(name), body = std::move(loop)] {
      core::set_current_thread_name(thread_name);
      core::run_guarded(thread_name, [&] {
        call_start_hook(thread_name);
        body();
      });
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<JoinError> run_catching(const std::function<void()>& job) {
  try {
    job();
    return std::nullopt;
  } catch (...) {
    auto message = core::current_exception_text();
    core::report_panic(core::current_thread_name(), message);
    return JoinError{JoinError::Kind::Panicked, std::move(message)};
  }
}

}  // namespace detail

struct Runtime::State {
  std::shared_ptr<detail::WorkerPool> workers;
  std::shared_ptr<detail::BlockingPool> blocking;
};

Runtime::Runtime(Limits limits)
    : state_(std::make_unique<State>(
          State{std::make_shared<detail::WorkerPool>(),
                std::make_shared<detail::BlockingPool>(std::max<std::size_t>(1, limits.max_blocking_threads),
                                                       limits.blocking_idle_timeout)})) {
  // At least one thread, since with none the queued tasks would never run.
  state_->workers->start(std::max<std::size_t>(1, limits.worker_threads));
}

Runtime::~Runtime() {
  // A zero wait: jobs still running carry on in their detached threads.
  shutdown(std::chrono::milliseconds(0));
}

void Runtime::spawn(std::function<void()> task) {
  state_->workers->push(task);
}

void Runtime::submit_blocking(detail::BlockingJob job) {
  deliver_all(state_->blocking->submit(std::move(job)));
}

void Runtime::shutdown(std::chrono::milliseconds wait) {
  // One deadline bounds both waits: of 500 ms, workers that take 300 leave at most 200 for the
  // blocking threads.
  const auto deadline = detail::Clock::now() + wait;
  state_->workers->stop();
  deliver_all(state_->blocking->stop());
  state_->workers->wait_until(deadline);
  state_->blocking->wait_stats([](const BlockingStats& stats) { return stats.threads == 0; }, deadline);
}

std::size_t Runtime::worker_threads() const {
  return state_->workers->threads();
}

BlockingStats Runtime::blocking_stats() const {
  return state_->blocking->stats();
}

bool Runtime::wait_blocking_stats(const std::function<bool(const BlockingStats&)>& done,
                                  std::chrono::milliseconds bound) const {
  return state_->blocking->wait_stats(done, detail::Clock::now() + bound);
}

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

}  // namespace tavrix::runtime
