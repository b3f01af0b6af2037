// Children this process did not start itself, as after it replaced itself with a new run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.hpp"

namespace tavrix {
namespace {

// Whether the process is gone from /proc (collected), within a bound.
bool collected_within(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::filesystem::path entry = "/proc/" + std::to_string(pid);
  while (std::filesystem::exists(entry)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(InheritedChildren, EachOneIsCollectedWhenItEnds) {
  // A pipe holds the second child until the collection has started, so that it ends later.
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  const pid_t later = ::fork();
  ASSERT_GE(later, 0);
  if (later == 0) {
    char byte = 0;
    ::close(hold[1]);
    (void)::read(hold[0], &byte, 1);
    ::_exit(3);
  }
  ::close(hold[0]);
  // The first child is a zombie now: nothing here waits for it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);

  EXPECT_EQ(platform::collect_inherited_children(), 2u);
  EXPECT_TRUE(collected_within(ended, std::chrono::seconds(10)));
  ::close(hold[1]);
  EXPECT_TRUE(collected_within(later, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavrix
