/*
 * Exercises the blocking pool, the worker pool, shutdown and the thread start hook of the runtime
 * with real threads. The tests steer those threads with small helpers: a Gate holds a job inside
 * its body, a Rendezvous proves that several jobs are inside together, and Deliveries gathers the
 * answers along with the thread that brought them. Jobs and answers hold references to a test's
 * locals, so a test has to see its answers before it returns. The panic hook and the start hook
 * are set for the whole process, so scope objects install them and take them out again.
 */
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/panic.hpp"

namespace tavrix::runtime {
namespace {

using namespace std::chrono_literals;

// Upper limit for a wait on another thread. A condition that comes true ends the wait early, so
// the full ten seconds are spent only when something hangs.
constexpr auto kBound = 10s;

// Captures what the panic hook receives while alive.
class PanicRecorder {
 public:
  // The hook holds `this`, so the recorder has to stay in place until its destructor replaces the
  // hook. The views are copied into strings because they need not outlive the call, and the lock
  // is needed because pool threads report while the test thread may be reading.
  PanicRecorder() {
    core::set_panic_hook([this](std::string_view thread, std::string_view message) {
      std::lock_guard lock(mutex_);
      panics_.emplace_back(std::string(thread), std::string(message));
    });
  }
  // The tests declare the recorder ahead of the Runtime, so the runtime object is destroyed first
  // and the hook is taken out after it.
  ~PanicRecorder() { core::set_panic_hook({}); }
  std::vector<std::pair<std::string, std::string>> panics() const {
    std::lock_guard lock(mutex_);
    return panics_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> panics_;
};

// Stays shut until opened; waiters give up after a bound.
class Gate {
 public:
  // The flag changes under the mutex, so a waiter cannot check it, miss the change and then sleep
  // through the notification. Nothing shuts the gate again: a wait that begins later returns at
  // once.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // False means the bound ran out. The jobs below ignore the result, so after a timeout they go on
  // and return their value.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kBound, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts arrivals; arrive_and_wait is true once `expected` callers are inside at the same time.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  // The count only grows, and a caller leaves only when it is complete or the bound has run out.
  // With 20 expected, the first 19 sleep and the twentieth arrival releases them all; if just 19
  // threads can run at once, they time out and get false.
  bool arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, kBound, [&] { return arrived_ >= expected_; });
  }
  // Lets the test thread watch for the arrivals without being counted as one.
  bool wait_all_arrived() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kBound, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const int expected_;
  int arrived_ = 0;
};

// Collects every on_done delivery with the name of the thread it ran on.
template <class T>
class Deliveries {
 public:
  struct Delivery {
    std::expected<T, JoinError> result;
    std::string thread;
  };

  // The callable points at this collector, which therefore has to outlive the jobs it is given to.
  // The thread name is read inside the call, so it names the thread that delivers the answer,
  // whichever thread ran the job.
  std::function<void(std::expected<T, JoinError>)> sink() {
    return [this](std::expected<T, JoinError> result) {
      std::lock_guard lock(mutex_);
      items_.push_back(Delivery{std::move(result), core::current_thread_name()});
      cv_.notify_all();
    };
  }
  // Satisfied by more deliveries than asked for, so a test that means "exactly once" also has to
  // check the size.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kBound, [&] { return items_.size() >= count; });
  }
  // Copies under the lock, so callers can index and iterate freely. The order is that of the
  // deliveries, not of the submissions.
  std::vector<Delivery> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivery> items_;
};

// The blocking cap of 64 lies well above the 20 jobs of the largest test that keeps it, so
// queueing shows up only where a test lowers the cap.
Limits small_limits() {
  Limits limits;
  limits.worker_threads = 2;
  limits.max_blocking_threads = 64;
  return limits;
}

// A panic without a message keeps the colon and the blank after it, while a cancelled job has no
// message part at all.
TEST(JoinError, TextNamesHowTheJobEnded) {
  struct Case {
    JoinError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{JoinError::Kind::Panicked, "disk on fire"}, "job panicked: disk on fire"},
      {{JoinError::Kind::Panicked, ""}, "job panicked: "},
      {{JoinError::Kind::Cancelled, ""}, "job cancelled"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(test.error.text(), test.text);
  }
}

// Each job waits inside for the other nineteen, so they can answer true only if all twenty run at
// once, ten times the number of workers. With fewer threads the rendezvous would time out and the
// answers would be false.
TEST(Runtime, BlockingJobsRunInParallelFarBeyondTheWorkerCount) {
  Runtime rt(small_limits());
  constexpr int kJobs = 20;
  Rendezvous all_inside(kJobs);
  Deliveries<bool> deliveries;
  for (int i = 0; i < kJobs; ++i) {
    rt.spawn_blocking<bool>([&] { return all_inside.arrive_and_wait(); }, deliveries.sink());
  }
  ASSERT_TRUE(deliveries.wait_for(kJobs));
  for (const auto& delivery : deliveries.items()) {
    ASSERT_TRUE(delivery.result.has_value());
    EXPECT_TRUE(*delivery.result);
    EXPECT_EQ(delivery.thread, "tavrix-blocking");
  }
  EXPECT_EQ(rt.worker_threads(), 2u);
  // Threads whose job has ended are still counted here, because they stay idle for a while instead
  // of ending with the job.
  EXPECT_EQ(rt.blocking_stats().threads, static_cast<std::size_t>(kJobs));
}

// Covers both forms of the call: with a type argument the answer carries a value, without one it
// is an expected<void>. The two answers need separate collectors because their types differ.
TEST(Runtime, BlockingJobAnswersItsValueOnTheBlockingThread) {
  Runtime rt(small_limits());
  Deliveries<std::string> values;
  Deliveries<void> done;
  rt.spawn_blocking<std::string>([] { return core::current_thread_name(); }, values.sink());
  rt.spawn_blocking([] {}, done.sink());
  ASSERT_TRUE(values.wait_for(1));
  ASSERT_TRUE(done.wait_for(1));
  ASSERT_TRUE(values.items()[0].result.has_value());
  EXPECT_EQ(*values.items()[0].result, "tavrix-blocking");
  EXPECT_EQ(values.items()[0].thread, "tavrix-blocking");
  EXPECT_TRUE(done.items()[0].result.has_value());
}

TEST(Runtime, AThrowingJobAnswersPanickedWithItsMessageExactlyOnce) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  Runtime rt(small_limits());
  Deliveries<int> deliveries;
  rt.spawn_blocking<int>([]() -> int { throw std::runtime_error("disk on fire"); }, deliveries.sink());
  ASSERT_TRUE(deliveries.wait_for(1));
  // Letting the pool finish before looking gives a second delivery or a late report the time to
  // appear, so the size of one checked below means exactly one answer.
  rt.shutdown(kBound);
  const auto stderr_text = testing::internal::GetCapturedStderr();

  const auto items = deliveries.items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_FALSE(items[0].result.has_value());
  EXPECT_EQ(items[0].result.error().kind, JoinError::Kind::Panicked);
  EXPECT_EQ(items[0].result.error().message, "disk on fire");
  EXPECT_EQ(items[0].result.error().text(), "job panicked: disk on fire");
  EXPECT_EQ(items[0].thread, "tavrix-blocking");
  EXPECT_EQ(recorder.panics(), (std::vector<std::pair<std::string, std::string>>{{"tavrix-blocking", "disk on fire"}}));
  // The hook gets the thread name and the bare message, while stderr gets one composed line. The
  // line is searched for, not compared, so other output does not matter.
  EXPECT_NE(stderr_text.find("thread 'tavrix-blocking' panicked: disk on fire\n"), std::string::npos);
}

// Here the job succeeds and its answer throws. If that exception were handled like one from the
// job, the answer would be called again with a panic; the count of one rules this out. The second
// job shows that the pool still runs jobs afterwards.
TEST(Runtime, AThrowingAnswerIsReportedAndNeverDeliveredTwice) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  Runtime rt(small_limits());
  std::atomic<int> answers{0};
  std::promise<void> next_ran;
  rt.spawn_blocking<int>([] { return 1; },
                         [&](std::expected<int, JoinError>) {
                           ++answers;
                           throw std::runtime_error("answer failed");
                         });
  rt.spawn_blocking([] {}, [&](std::expected<void, JoinError>) { next_ran.set_value(); });
  ASSERT_EQ(next_ran.get_future().wait_for(kBound), std::future_status::ready);
  rt.shutdown(kBound);
  // The text is not needed, but the call ends the capture and gives stderr back to the tests that
  // follow.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_EQ(recorder.panics(),
            (std::vector<std::pair<std::string, std::string>>{{"tavrix-blocking", "answer failed"}}));
}

TEST(Runtime, JobsBeyondTheCapWaitInTheQueue) {
  Limits limits = small_limits();
  limits.max_blocking_threads = 2;
  Runtime rt(limits);
  Gate gate;
  Rendezvous both_running(2);
  Deliveries<int> deliveries;
  for (int i = 0; i < 2; ++i) {
    rt.spawn_blocking<int>(
        [&, i] {
          both_running.arrive_and_wait();
          gate.wait();
          return i;
        },
        deliveries.sink());
  }
  // Both threads have to be taken before the third job is submitted. Otherwise one of the first
  // two could still be in the queue and be counted there.
  ASSERT_TRUE(both_running.wait_all_arrived());
  std::atomic<bool> third_started{false};
  rt.spawn_blocking<int>(
      [&] {
        third_started = true;
        return 2;
      },
      deliveries.sink());
  // The counts are steady at this point: both threads are held at the gate, so the third job
  // cannot leave the queue until it opens.
  const auto stats = rt.blocking_stats();
  EXPECT_EQ(stats.threads, 2u);
  EXPECT_EQ(stats.queued, 1u);
  EXPECT_FALSE(third_started.load());
  gate.open();
  ASSERT_TRUE(deliveries.wait_for(3));
  EXPECT_TRUE(third_started.load());
  EXPECT_EQ(rt.blocking_stats().threads, 2u);
}

TEST(Runtime, ShutdownCancelsQueuedJobsAndRefusesNewOnes) {
  Limits limits = small_limits();
  // A single thread keeps the two later jobs in the queue behind the one that is held.
  limits.max_blocking_threads = 1;
  Runtime rt(limits);
  Gate gate;
  std::promise<void> started;
  Deliveries<int> running;
  rt.spawn_blocking<int>(
      [&] {
        started.set_value();
        gate.wait();
        return 7;
      },
      running.sink());
  // Without this wait the first job could still be queued when shutdown begins, and it would be
  // cancelled with the others.
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  Deliveries<int> queued;
  rt.spawn_blocking<int>([] { return 1; }, queued.sink());
  rt.spawn_blocking<int>([] { return 2; }, queued.sink());

  rt.shutdown(0ms);
  // Cancelled jobs are answered before shutdown returns, on the thread that shut down.
  auto cancelled = queued.items();
  ASSERT_EQ(cancelled.size(), 2u);
  for (const auto& delivery : cancelled) {
    ASSERT_FALSE(delivery.result.has_value());
    EXPECT_EQ(delivery.result.error().kind, JoinError::Kind::Cancelled);
    EXPECT_EQ(delivery.result.error().text(), "job cancelled");
    EXPECT_EQ(delivery.thread, core::current_thread_name());
  }

  Deliveries<int> late;
  // A job submitted after shutdown is answered as cancelled before the call returns, which is why
  // the answer is read below without a wait.
  rt.spawn_blocking<int>([] { return 3; }, late.sink());
  ASSERT_EQ(late.items().size(), 1u);
  EXPECT_EQ(late.items()[0].result.error().text(), "job cancelled");

  // The job that was already running still finishes and answers with its value.
  EXPECT_TRUE(running.items().empty());
  gate.open();
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(running.items()[0].result.value(), 7);
}

TEST(Runtime, ShutdownWaitsForARunningJobWithinItsBound) {
  Limits limits = small_limits();
  limits.max_blocking_threads = 1;
  Runtime rt(limits);
  Gate gate;
  std::promise<void> started;
  std::atomic<bool> running_answered{false};
  rt.spawn_blocking<int>(
      [&] {
        started.set_value();
        gate.wait();
        return 1;
      },
      [&](std::expected<int, JoinError>) { running_answered = true; });
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  // Opens the gate only once shutdown has begun: from the answer of the job it cancels.
  rt.spawn_blocking<int>([] { return 2; }, [&](std::expected<int, JoinError>) { gate.open(); });

  // Shutdown cancels the queued job, whose answer opens the gate; the held job then returns and is
  // answered, and its thread ends. All of this fits in the bound, so the flag and the thread count
  // are checked without a further wait.
  rt.shutdown(kBound);
  EXPECT_TRUE(running_answered.load());
  EXPECT_EQ(rt.blocking_stats().threads, 0u);
}

TEST(Runtime, ShutdownLeavesAJobRunningPastItsBound) {
  Runtime rt(small_limits());
  Gate gate;
  std::promise<void> started;
  Deliveries<int> deliveries;
  rt.spawn_blocking<int>(
      [&] {
        started.set_value();
        gate.wait();
        return 5;
      },
      deliveries.sink());
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);

  // The gate is shut for the whole 20 ms, so shutdown gives up on the job. The thread stays in the
  // count, and its answer still arrives once the gate opens.
  rt.shutdown(20ms);
  EXPECT_TRUE(deliveries.items().empty());
  EXPECT_EQ(rt.blocking_stats().threads, 1u);
  gate.open();
  ASSERT_TRUE(deliveries.wait_for(1));
  EXPECT_EQ(deliveries.items()[0].result.value(), 5);
}

TEST(Runtime, IdleBlockingThreadsRetireAndNewOnesStartOnDemand) {
  Limits limits = small_limits();
  limits.blocking_idle_timeout = 50ms;
  Runtime rt(limits);
  Rendezvous three(3);
  Deliveries<bool> deliveries;
  for (int i = 0; i < 3; ++i) rt.spawn_blocking<bool>([&] { return three.arrive_and_wait(); }, deliveries.sink());
  ASSERT_TRUE(deliveries.wait_for(3));

  EXPECT_TRUE(rt.wait_blocking_stats([](const BlockingStats& stats) { return stats.threads == 0; }, kBound));
  rt.spawn_blocking<bool>([] { return true; }, deliveries.sink());
  ASSERT_TRUE(deliveries.wait_for(4));
  // The first three answers were in before the threads retired, so index 3 is the answer of the
  // job that needed a new thread.
  EXPECT_TRUE(deliveries.items()[3].result.value());
}

TEST(Runtime, AnIdleThreadIsReusedBeforeANewOneStarts) {
  Runtime rt(small_limits());
  Deliveries<int> deliveries;
  for (int i = 0; i < 5; ++i) {
    rt.spawn_blocking<int>([i] { return i; }, deliveries.sink());
    ASSERT_TRUE(deliveries.wait_for(static_cast<std::size_t>(i) + 1));
    // The answer is delivered before its thread becomes idle. Without this second wait the next
    // job could find no idle thread and start another one, which would spoil the final count of
    // one.
    ASSERT_TRUE(rt.wait_blocking_stats([](const BlockingStats& stats) { return stats.idle == 1; }, kBound));
  }
  EXPECT_EQ(rt.blocking_stats().threads, 1u);
}

TEST(Runtime, EveryJobIsAnsweredExactlyOnceAcrossAShutdown) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  Limits limits = small_limits();
  limits.max_blocking_threads = 4;
  Runtime rt(limits);
  constexpr int kSubmitters = 4;
  constexpr int kPerSubmitter = 50;
  constexpr int kJobs = kSubmitters * kPerSubmitter;
  std::array<std::atomic<int>, kJobs> answers{};
  std::atomic<int> total{0};
  std::mutex mutex;
  std::condition_variable all_answered;
  std::promise<void> half_submitted;
  auto half_future = half_submitted.get_future();
  std::atomic<int> submitted{0};

  std::vector<std::thread> submitters;
  for (int s = 0; s < kSubmitters; ++s) {
    submitters.emplace_back([&, s] {
      for (int j = 0; j < kPerSubmitter; ++j) {
        // Gives the 200 jobs the ids 0 to 199, for example 3 * 50 + 49 = 199 for the last one.
        // Every tenth id throws, so 20 of the jobs panic if they get to run.
        const int id = s * kPerSubmitter + j;
        rt.spawn_blocking<int>(
            [id]() -> int {
              if (id % 10 == 0) throw std::runtime_error("job " + std::to_string(id));
              return id;
            },
            [&, id](std::expected<int, JoinError>) {
              ++answers[static_cast<std::size_t>(id)];
              // The total grows under the mutex that the final wait uses, so its last notification
              // cannot fall between that wait's check and its sleep.
              std::lock_guard lock(mutex);
              if (++total == kJobs) all_answered.notify_all();
            });
        // The counter is atomic and one thread alone sees the value 100, so the promise is set
        // once.
        if (++submitted == kJobs / 2) half_submitted.set_value();
      }
    });
  }
  ASSERT_EQ(half_future.wait_for(kBound), std::future_status::ready);
  // Shutdown starts while the submitters may still be at work, so a job can end with a value, a
  // panic or a cancellation, whether it was running, queued or submitted late.
  rt.shutdown(kBound);
  for (auto& submitter : submitters) submitter.join();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_answered.wait_for(lock, kBound, [&] { return total.load() == kJobs; }));
  }
  testing::internal::GetCapturedStderr();
  // The total alone would not do: one job answered twice and another not at all would also add up
  // to 200.
  for (int id = 0; id < kJobs; ++id) EXPECT_EQ(answers[static_cast<std::size_t>(id)].load(), 1) << "job " << id;
}

TEST(Runtime, AWorkerSurvivesAThrowingTask) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  Limits limits = small_limits();
  limits.worker_threads = 1;
  Runtime rt(limits);
  std::promise<std::string> next;
  rt.spawn([] { throw std::runtime_error("task failed"); });
  rt.spawn([&] { next.set_value(core::current_thread_name()); });
  auto next_future = next.get_future();
  ASSERT_EQ(next_future.wait_for(kBound), std::future_status::ready);
  // With one worker taking its tasks in order, the first task's panic has been reported by the
  // time the second has answered, so the text and the hook's record can be read without another
  // wait.
  const auto stderr_text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(next_future.get(), "tavrix-worker");
  EXPECT_EQ(rt.worker_threads(), 1u);
  EXPECT_EQ(recorder.panics(), (std::vector<std::pair<std::string, std::string>>{{"tavrix-worker", "task failed"}}));
  EXPECT_NE(stderr_text.find("thread 'tavrix-worker' panicked: task failed\n"), std::string::npos);
}

TEST(Runtime, WorkersRunTasksConcurrentlyUpToThePoolSize) {
  Limits limits = small_limits();
  limits.worker_threads = 4;
  Runtime rt(limits);
  Rendezvous all_inside(4);
  std::array<std::promise<bool>, 4> results;
  // Each task waits for the other three, so true needs four workers at once. `result` refers to
  // the array element itself, so the captured reference stays good after the loop moves on.
  for (auto& result : results) rt.spawn([&] { result.set_value(all_inside.arrive_and_wait()); });
  for (auto& result : results) {
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(future.get());
  }
}

// Names seen by the thread start hook; shared with the hook because a thread of an earlier
// test's runtime may still be starting and call it late.
struct StartedNames {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> names;

  // Reads the list without locking; the caller has to hold the mutex.
  std::ptrdiff_t seen(std::string_view name) const { return std::count(names.begin(), names.end(), name); }
};

class StartHookScope {
 public:
  explicit StartHookScope(std::shared_ptr<StartedNames> started) {
    set_thread_start_hook([started](std::string_view name) {
      std::lock_guard lock(started->mutex);
      started->names.emplace_back(name);
      started->cv.notify_all();
    });
  }
  ~StartHookScope() { set_thread_start_hook({}); }
};

TEST(Runtime, EveryPoolThreadRunsTheStartHookWithItsName) {
  auto started = std::make_shared<StartedNames>();
  // Set before the Runtime is built, so that its workers find the hook when they start.
  StartHookScope scope(started);
  Limits limits = small_limits();
  limits.worker_threads = 2;
  Runtime rt(limits);
  Deliveries<void> done;
  // Blocking threads start on demand, so it takes a job to make one run the hook.
  rt.spawn_blocking([] {}, done.sink());
  ASSERT_TRUE(done.wait_for(1));

  std::unique_lock lock(started->mutex);
  // At least, not exactly: the late threads of earlier tests count too.
  ASSERT_TRUE(started->cv.wait_for(
      lock, kBound, [&] { return started->seen("tavrix-worker") >= 2 && started->seen("tavrix-blocking") >= 1; }));
  // The two counts add up to the whole list, so no thread reported any other name.
  EXPECT_EQ(started->seen("tavrix-worker") + started->seen("tavrix-blocking"),
            static_cast<std::ptrdiff_t>(started->names.size()));
}

TEST(Runtime, TheProcessRuntimeIsOneInstanceWithTheDefaultLimits) {
  Runtime& first = runtime();
  EXPECT_EQ(&first, &runtime());
  EXPECT_EQ(first.worker_threads(), default_worker_threads());
  EXPECT_GE(default_worker_threads(), 4u);
  std::promise<int> answer;
  // An error would arrive as -1 and fail the comparison with 11, instead of throwing inside the
  // answer.
  first.spawn_blocking<int>([] { return 11; },
                            [&](std::expected<int, JoinError> result) { answer.set_value(result.value_or(-1)); });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(future.get(), 11);
}

}  // namespace
}  // namespace tavrix::runtime
