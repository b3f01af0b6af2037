// The worker pool (task commands) and the elastic blocking pool (blocking commands).
// Every member of Runtime is thread-safe and may be called from any thread, pool threads included.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrix::runtime {

inline constexpr std::string_view kWorkerThreadName = "tavrix-worker";
inline constexpr std::string_view kBlockingThreadName = "tavrix-blocking";

struct JoinError {
  enum class Kind { Panicked, Cancelled };
  Kind kind = Kind::Panicked;
  std::string message;  // the exception text of a panicked job; empty when cancelled

  // "job panicked: <message>" or "job cancelled"
  std::string text() const;
};

// max(4, hardware threads)
std::size_t default_worker_threads();

struct Limits {
  std::size_t worker_threads = default_worker_threads();
  // Past this many blocking threads, new jobs wait in a queue.
  std::size_t max_blocking_threads = 512;
  // A blocking thread with nothing to do for this long ends.
  std::chrono::milliseconds blocking_idle_timeout = std::chrono::seconds(10);
};

struct BlockingStats {
  std::size_t threads = 0;  // alive, busy or idle
  std::size_t idle = 0;     // waiting for a job
  std::size_t queued = 0;   // waiting for a thread
};

// Called first on every pool thread with its name; start-up wires the OS thread naming here.
using ThreadStartHook = std::function<void(std::string_view name)>;
void set_thread_start_hook(ThreadStartHook hook);

namespace detail {

// Runs on a blocking thread with nullopt, or once with the reason it will never run.
using BlockingJob = std::function<void(std::optional<JoinError> refused)>;

// Runs job; an escaping exception is reported as a panic of this thread and returned.
std::optional<JoinError> run_catching(const std::function<void()>& job);

template <class T>
std::expected<T, JoinError> run_job(std::function<T()>& job) {
  if constexpr (std::is_void_v<T>) {
    if (auto error = run_catching(job)) return std::unexpected(std::move(*error));
    return {};
  } else {
    std::optional<T> value;
    if (auto error = run_catching([&] { value.emplace(job()); })) return std::unexpected(std::move(*error));
    return std::move(*value);
  }
}

}  // namespace detail

class Runtime {
 public:
  explicit Runtime(Limits limits = {});
  // Shuts down without waiting for running jobs.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs task on a worker. An escaping exception is reported as a panic; the worker lives on.
  // After shutdown the task is dropped.
  void spawn(std::function<void()> task);

  // Runs job on a blocking thread, then on_done exactly once on that same thread with its value,
  // or with JoinError Panicked (the job threw) or Cancelled (shut down before it started; then
  // on_done runs on the thread that shut down, or on the caller when submitted after shutdown).
  // T defaults to void: spawn_blocking(job, on_done) or spawn_blocking<Value>(job, on_done).
  template <class T = void>
  void spawn_blocking(std::type_identity_t<std::function<T()>> job,
                      std::type_identity_t<std::function<void(std::expected<T, JoinError>)>> on_done) {
    submit_blocking([job = std::move(job), on_done = std::move(on_done)](std::optional<JoinError> refused) mutable {
      auto result =
          refused ? std::expected<T, JoinError>(std::unexpected(std::move(*refused))) : detail::run_job<T>(job);
      if (on_done) on_done(std::move(result));
    });
  }

  // Stops accepting work, drops queued tasks, cancels queued blocking jobs and waits at most
  // `wait` for running ones to end; past that they are left running. A second call only waits.
  // Called from a pool thread it waits the whole bound, since that thread is still running.
  void shutdown(std::chrono::milliseconds wait);

  std::size_t worker_threads() const;
  BlockingStats blocking_stats() const;
  // Waits until done(stats) holds for the blocking pool; false when `bound` passed first.
  bool wait_blocking_stats(const std::function<bool(const BlockingStats&)>& done,
                           std::chrono::milliseconds bound) const;

 private:
  void submit_blocking(detail::BlockingJob job);

  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide runtime, created with the default limits on first use.
Runtime& runtime();

}  // namespace tavrix::runtime
