// The process helpers the suites share read /proc while the threads and processes they look at
// come and go; each answers as a value.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_vpx/fake_vpx_support.hpp"
#include "platform/thread.hpp"
#include "support/process.hpp"

namespace tavrix::testing {
namespace {

using namespace std::chrono_literals;

// Threads start and end without a pause while the listing reads their names: one that ends
// between the listing and the read of its name is left out, and no read throws.
TEST(ProcessSupport, ThreadsEndingWhileTheirNamesAreReadAreLeftOut) {
  platform::name_current_thread("support-lister");
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int i = 0; i < 4; ++i) {
    churners.emplace_back([&] {
      while (!stop) std::thread([] { ::usleep(50); }).join();
    });
  }
  int listed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> names;
    EXPECT_NO_THROW(names = thread_names(::getpid()));
    if (std::find(names.begin(), names.end(), "support-lister") != names.end()) ++listed;
    EXPECT_NO_THROW((void)has_thread(::getpid(), "support-lister"));
  }
  stop = true;
  for (auto& churner : churners) churner.join();
  EXPECT_EQ(listed, 20000);
}

// A process collected while its entry is read is gone, never an exception.
TEST(ProcessSupport, AProcessCollectedWhileItIsReadIsGone) {
  for (int round = 0; round < 200; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    std::atomic<bool> collected{false};
    std::thread reaper([&] {
      int status = 0;
      ::waitpid(child, &status, 0);
      collected = true;
    });
    while (!collected) {
      EXPECT_NO_THROW((void)thread_names(child));
      EXPECT_NO_THROW((void)process_gone(child, 0ms));
    }
    reaper.join();
    EXPECT_TRUE(thread_names(child).empty());
    EXPECT_TRUE(process_gone(child, 0ms));
  }
}

}  // namespace
}  // namespace tavrix::testing
