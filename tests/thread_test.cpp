/*
 * Exercises named threads from spawn to join: the stack size they get, the name the system and the
 * panic report see, the value a body hands back, and how a throwing body differs from a thread
 * that could not start. Probe bodies run on the new thread and return what they measured, so the
 * assertions stay on the test's own thread. Tests that expect a panic install a recorder and
 * capture stderr before spawning, then join before reading either.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/panic.hpp"

namespace tavrix::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Limits the wait for a detached thread, so one that never runs fails the test instead of hanging
// it.
constexpr auto kBound = 10s;
// Far beyond any address space: the system cannot map this stack.
constexpr std::size_t kImpossibleStack = std::size_t{1} << 52;

// Captures what the panic hook receives while alive.
class PanicRecorder {
 public:
  // The hook keeps a pointer to this recorder, so a thread that may panic has to be joined before
  // the recorder goes out of scope.
  PanicRecorder() {
    core::set_panic_hook([this](std::string_view thread, std::string_view message) {
      std::lock_guard lock(mutex_);
      // The views are copied into owned strings because the record is read after the hook has
      // returned.
      panics_.emplace_back(std::string(thread), std::string(message));
    });
  }
  ~PanicRecorder() { core::set_panic_hook({}); }
  std::vector<std::pair<std::string, std::string>> panics() const {
    std::lock_guard lock(mutex_);
    return panics_;
  }

 private:
  // Mutable so that the const reader can lock it; the hook may append from another thread.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> panics_;
};

// Measures the calling thread, so it has to run inside the body under test. EXPECT is used because
// ASSERT cannot return from a function with a value.
std::size_t current_stack_size() {
  pthread_attr_t attr;
  EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

std::string current_os_name() {
  // Zero-filled, so a failed lookup yields an empty name rather than stray bytes.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, RunsTheBodyWithTheRequestedStack) {
  struct Case {
    std::string name;
    std::size_t requested;
    std::size_t at_least;
    std::size_t at_most;
  };
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  // The system may hand back a cached stack somewhat larger than asked, never smaller; the upper
  // bounds of the small rows stay far below the 8 MiB default to show the request was applied.
  const std::vector<Case> cases = {
      {"start-up stack", kStartupStackSize, 8'388'608, 4 * 8'388'608},
      {"small stack", 256 * 1024, 256 * 1024, 1024 * 1024},
      {"larger than the default", 32 * 1024 * 1024, 32 * 1024 * 1024, 4 * 32 * 1024 * 1024},
      {"below the minimum is raised", 1, minimum, 2 * 1024 * 1024},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto size = run_on_thread_and_join("stack-probe", test.requested, [] { return current_stack_size(); });
    ASSERT_TRUE(size.has_value());
    EXPECT_GE(*size, test.at_least);
    EXPECT_LE(*size, test.at_most);
  }
}

// Linux keeps at most 15 bytes of a thread name plus the terminator: "tavrix-startup-thread" has
// 21 bytes and is cut after the second hyphen. The name used for panics keeps its full length.
TEST(Thread, NamesTheThreadForTheOsAndForPanicMessages) {
  struct Case {
    std::string name;
    std::string os_name;
  };
  const std::vector<Case> cases = {
      {"tavrix-main", "tavrix-main"},
      {"tavrix-startup-thread", "tavrix-startup-"},
      // 14 ASCII bytes then a two-byte character: the cut keeps the character out whole.
      {"abcdefghijklmn\xc3\xa9z", "abcdefghijklmn"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto names =
        run_on_thread_and_join(test.name, 0, [] { return std::pair(current_os_name(), core::current_thread_name()); });
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->first, test.os_name);
    EXPECT_EQ(names->second, test.name);
  }
}

TEST(Thread, ReportsAThrowingBodyAsAPanicOfThatThreadAndTheProcessGoesOn) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  auto thread = spawn_named_thread("tavrix-probe", 0, [] { throw std::runtime_error("kaboom"); });
  ASSERT_TRUE(thread.has_value());
  // The join makes sure the body has thrown and been reported before the captured text is read.
  thread->join();
  const auto stderr_text = testing::internal::GetCapturedStderr();
  EXPECT_THAT(stderr_text, HasSubstr("thread 'tavrix-probe' panicked: kaboom\n"));
  EXPECT_EQ(recorder.panics(), (std::vector<std::pair<std::string, std::string>>{{"tavrix-probe", "kaboom"}}));
}

TEST(Thread, HandsBackTheValueOfTheBody) {
  auto number = run_on_thread_and_join("calc", kStartupStackSize, [] { return 42; });
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(*number, 42);

  // A move-only result shows that the value is moved, not copied, on its way to the caller. Below,
  // the first star opens the result and the second the pointer.
  auto owned = run_on_thread_and_join("calc", 0, [] { return std::make_unique<std::string>("moved out"); });
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(**owned, "moved out");

  bool ran = false;
  // A body without a value still yields a result that tells success from failure.
  auto done = run_on_thread_and_join("calc", 0, [&] { ran = true; });
  EXPECT_TRUE(done.has_value());
  EXPECT_TRUE(ran);
}

TEST(Thread, TellsAPanicAtJoinWithItsMessage) {
  PanicRecorder recorder;
  testing::internal::CaptureStderr();
  // The explicit return type keeps this a body that should yield an int; a lambda that only throws
  // would be deduced as void.
  auto result = run_on_thread_and_join("tavrix-setup", kStartupStackSize,
                                       []() -> int { throw std::runtime_error("setup failed"); });
  const auto stderr_text = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ThreadError::Kind::Panicked);
  EXPECT_EQ(result.error().message, "setup failed");
  EXPECT_THAT(stderr_text, HasSubstr("thread 'tavrix-setup' panicked: setup failed\n"));
  EXPECT_EQ(recorder.panics().size(), 1u);
}

// Both entry points get a stack of 2^52 bytes, which is 4 PiB. The plain spawn gives the error
// text alone, while the joining form adds a kind, so callers can tell this from a panic. The flag
// proves neither body ran.
TEST(Thread, TellsAThreadThatCouldNotStartApartFromAPanic) {
  bool ran = false;
  auto spawned = spawn_named_thread("too-big", kImpossibleStack, [&] { ran = true; });
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error(), "Resource temporarily unavailable (os error 11)");

  auto joined = run_on_thread_and_join("too-big", kImpossibleStack, [&] { ran = true; });
  ASSERT_FALSE(joined.has_value());
  EXPECT_EQ(joined.error().kind, ThreadError::Kind::SpawnFailed);
  EXPECT_EQ(joined.error().message, "Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(ran);
}

TEST(Thread, OsErrorTextNamesTheErrorAndItsNumber) {
  struct Case {
    int errnum;
    std::string text;
  };
  const std::vector<Case> cases = {
      {EAGAIN, "Resource temporarily unavailable (os error 11)"},
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(os_error_text(test.errnum), test.text);
  }
}

TEST(Thread, CanBeDetachedMovedAndJoined) {
  std::promise<std::string> detached_ran;
  auto detached_future = detached_ran.get_future();
  auto detached = spawn_named_thread("detached", 0, [&] { detached_ran.set_value(core::current_thread_name()); });
  ASSERT_TRUE(detached.has_value());
  // After this the thread can no longer be joined, so the future is the only way to learn that it
  // ran.
  detached->detach();
  EXPECT_FALSE(detached->joinable());
  ASSERT_EQ(detached_future.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(detached_future.get(), "detached");

  int runs = 0;
  auto first = spawn_named_thread("first", 0, [&] { ++runs; });
  ASSERT_TRUE(first.has_value());
  Thread moved = std::move(*first);
  EXPECT_FALSE(first->joinable());
  EXPECT_TRUE(moved.joinable());
  // The join also orders the increment before the read of the plain int below.
  moved.join();
  EXPECT_FALSE(moved.joinable());
  EXPECT_EQ(runs, 1);

  Thread empty;
  EXPECT_FALSE(empty.joinable());
  // Joining a thread object that holds no thread must return quietly, where std::thread would
  // throw.
  empty.join();
}

}  // namespace
}  // namespace tavrix::platform
