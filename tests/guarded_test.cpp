/*
 * Exercises a wrapper that hands out its value only through a guard and marks itself poisoned when
 * an exception leaves a critical section. A helper throws while its guard is alive to produce that
 * mark, and the tests then look at what lock, try_lock and lock_ignoring_poison give back. The
 * mark outlives the thread that caused it and stays after an access that ignores it. Where
 * contention matters, two promises fix the order between the holding thread and the test.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrix::core {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// Throws while guard is still in scope, so unwinding destroys the guard and poisons value. The 99
// written just before is not rolled back, so later readers that ignore the mark see it.
void fail_inside(Guarded<int>& value) {
  auto guard = value.lock();
  ASSERT_TRUE(guard.has_value());
  **guard = 99;
  throw std::runtime_error("half done");
}

// Takes and releases the lock from a destructor while an exception unwinds past it.
struct TouchOnUnwind {
  Guarded<int>& value;
  ~TouchOnUnwind() { ++*value.lock_ignoring_poison(); }
};

TEST(Guarded, GivesTheDataOnlyThroughTheLock) {
  Guarded<std::vector<int>> numbers(std::vector<int>{1, 2});
  {
    auto guard = numbers.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->push_back(3);
  }
  auto guard = numbers.lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(**guard, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(numbers.is_poisoned());
}

TEST(Guarded, PoisonsOnlyWhenAnExceptionEscapesTheCriticalSection) {
  struct Case {
    std::string name;
    std::function<void(Guarded<int>&)> act;
    bool poisoned;
  };
  const std::vector<Case> cases = {
      {"exception escapes the section",
       [](Guarded<int>& value) { EXPECT_THROW(fail_inside(value), std::runtime_error); }, true},
      {"exception caught inside the section",
       [](Guarded<int>& value) {
         auto guard = value.lock();
         try {
           throw std::runtime_error("handled");
         } catch (const std::runtime_error&) {
         }
       },
       false},
      {"lock taken and released while another exception unwinds",
       [](Guarded<int>& value) {
         try {
           // touch is destroyed while the exception unwinds, but its own critical section starts
           // and ends normally within that destructor. A guard that merely asked whether some
           // exception is in flight would poison value here.
           TouchOnUnwind touch{value};
           throw std::runtime_error("elsewhere");
         } catch (const std::runtime_error&) {
         }
       },
       false},
      {"section ends normally", [](Guarded<int>& value) { **value.lock() = 3; }, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Guarded<int> value(1);
    test.act(value);
    EXPECT_EQ(value.is_poisoned(), test.poisoned);
    EXPECT_EQ(value.lock().has_value(), !test.poisoned);
  }
}

TEST(Guarded, StaysPoisonedWithTheExactTextForEveryLaterLock) {
  Guarded<int> value(1);
  std::thread failing([&] {
    try {
      fail_inside(value);
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto guard = value.lock();
    ASSERT_FALSE(guard.has_value());
    EXPECT_EQ(guard.error().text(), "poisoned lock: another task failed inside");
  }
  auto tried = value.try_lock();
  ASSERT_FALSE(tried.has_value());
  EXPECT_TRUE(tried.error().poisoned());
  EXPECT_EQ(tried.error().text(), "poisoned lock: another task failed inside");
  EXPECT_EQ("VPX session lock poisoned: " + value.lock().error().text(),
            "VPX session lock poisoned: poisoned lock: another task failed inside");
}

TEST(Guarded, TryLockWouldBlockWhileAnotherThreadHoldsTheLock) {
  Guarded<int> value(5);
  std::promise<void> held;
  std::promise<void> release;
  auto held_future = held.get_future();
  auto release_future = release.get_future();
  std::thread holder([&] {
    auto guard = value.lock();
    // Set only once the lock is taken, so the main thread's try_lock is sure to find it busy. The
    // guard then lives until release is set or kBound passes.
    held.set_value();
    release_future.wait_for(kBound);
  });
  ASSERT_EQ(held_future.wait_for(kBound), std::future_status::ready);

  auto tried = value.try_lock();
  ASSERT_FALSE(tried.has_value());
  EXPECT_TRUE(tried.error().would_block());
  EXPECT_FALSE(tried.error().poisoned());
  EXPECT_EQ(tried.error().text(), kWouldBlockText);
  EXPECT_FALSE(value.is_poisoned());

  release.set_value();
  holder.join();
  auto free_now = value.try_lock();
  ASSERT_TRUE(free_now.has_value());
  EXPECT_EQ(**free_now, 5);
}

TEST(Guarded, LockIgnoringPoisonReachesTheDataAndKeepsTheMark) {
  Guarded<int> value(1);
  EXPECT_THROW(fail_inside(value), std::runtime_error);
  ASSERT_TRUE(value.is_poisoned());
  {
    auto guard = value.lock_ignoring_poison();
    // The half-done write from fail_inside is what a reader finds.
    EXPECT_EQ(*guard, 99);
    *guard = 7;
  }
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_EQ(*value.lock_ignoring_poison(), 7);
}

}  // namespace
}  // namespace tavrix::core
