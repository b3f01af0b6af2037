// What the emulator-pipe suites share: clocks they steer, a log and an application that
// record, and a fixture with its own runtime folder (where the pipe's socket lives).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "fakes/fake_emulator/fake_emulator.hpp"
#include "session/vpm_pipe.hpp"
#include "support/process.hpp"
#include "support/recording_app.hpp"

namespace tavrix::testing {

using namespace std::chrono_literals;

// Virtual time: sleeping moves it on at once; each now() may also move it by a step.
class ManualClock final : public play::VpmClock {
 public:
  explicit ManualClock(std::chrono::nanoseconds step_per_now = {}) : step_(step_per_now) {}

  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    const auto current = now_;
    now_ += step_;
    return current;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    now_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::chrono::nanoseconds elapsed() const {
    std::lock_guard lock(mutex_);
    return now_ - std::chrono::steady_clock::time_point{};
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds step_;
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

// Real time, counting the sleeps so a test can wait for a number of relay ticks.
class CountingClock final : public play::VpmClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration > 0ns) std::this_thread::sleep_for(duration);
    std::lock_guard lock(mutex_);
    ++sleeps_;
    changed_.notify_all();
  }
  int sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  bool wait_for_sleeps(int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return sleeps_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
};

struct LogLine {
  log::Level level;
  std::string text;
};

class LogRecorder {
 public:
  void add(log::Level level, std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(text)});
    changed_.notify_all();
  }
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines at Info and above, as the product's log level writes them.
  std::vector<std::string> written() {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.level != log::Level::Debug && line.level != log::Level::Trace) out.push_back(line.text);
    }
    return out;
  }
  bool wait_for_text(std::string_view text, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] {
      for (const auto& line : lines_) {
        if (line.text == text) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LogLine> lines_;
};

// Timing for tests: the same rules with limits in milliseconds.
inline play::VpmTiming fast_timing() {
  play::VpmTiming timing;
  timing.open_pause = 5ms;
  timing.greeting_deadline = 1s;
  timing.greeting_read_limit = 500ms;
  timing.gameinfo_deadline = 1s;
  timing.gameinfo_line_limit = 300ms;
  timing.gameinfo_pause = 20ms;
  timing.probe_limit = 2s;
  timing.relay_tick = 30ms;
  // A snapshot that answers is never late, however loaded the machine; the timeout's own test
  // sets a short limit.
  timing.relay_request_limit = 10s;
  return timing;
}

// A runtime folder of its own, so the pipe's socket is this test's.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp_.path() / "run");
    std::filesystem::permissions(temp_.path() / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (temp_.path() / "run").c_str(), 1);
    ::unsetenv("VPM_COMM_ENCODING");
  }
  void TearDown() override { ::unsetenv("VPM_COMM_ENCODING"); }

  std::filesystem::path socket_path() const { return temp_.path() / "run" / "VPM_COMM"; }

  static void use_encoding(FakeEncoding encoding) {
    if (encoding == FakeEncoding::utf16) {
      ::setenv("VPM_COMM_ENCODING", "utf16", 1);
    } else {
      ::unsetenv("VPM_COMM_ENCODING");
    }
  }

  // Fast limits, real clock, recorded log and streams, no game session, a window that is there.
  play::VpmContext context() {
    play::VpmContext context = play::default_vpm_context();
    context.timing = fast_timing();
    context.session_child_pid = [] { return std::optional<std::int64_t>(); };
    context.window_exists = [](std::string_view) { return true; };
    context.err = &err_;
    context.out = &out_;
    context.log = [this](log::Level level, std::string_view text) { log_.add(level, text); };
    return context;
  }

  TempDir temp_;
  std::ostringstream err_;
  std::ostringstream out_;
  LogRecorder log_;
};

inline const char* encoding_name(FakeEncoding encoding) {
  return encoding == FakeEncoding::utf8 ? "utf8" : "utf16";
}

}  // namespace tavrix::testing
