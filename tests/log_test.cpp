/*
 * Exercises the logger from the text of one line up to eight threads writing at once. The format
 * tests call format_line directly, while the fixture tests install a configuration with init, log
 * through the free functions, and compare captured standard output and tavrix.log byte for byte.
 * That comparison works because the clock is fixed and the time zone is UTC. The logger's
 * configuration, the TZ variable and standard output belong to the whole process, so each test has
 * to set what it relies on, and the fixture puts a default configuration back before it deletes
 * its folder.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrix::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// 2026-03-01 21:05:09 UTC
const system_clock::time_point kFixedTime = sys_days{2026y / March / 1} + 21h + 5min + 9s;

// Changing the variable alone may not reach the C library's cached zone, so tzset makes it read TZ
// again. Both calls act on the whole process, so no other thread may be formatting times
// meanwhile.
void set_time_zone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// A missing file reads as an empty string, the same as an empty one, so a test that must tell them
// apart needs a separate check.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The line end closes a line and does not open another: "a\nb\n" gives two entries, and so does
// "a\nb".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    set_time_zone("UTC");
    std::random_device device;
    // The random suffix keeps runs on the same machine out of each other's folders.
    folder_ = fs::temp_directory_path() / ("tavrix-log-test-" + std::to_string(device()));
    fs::create_directories(folder_);
  }

  void TearDown() override {
    // Replaces the test's configuration before its folder goes, so that later records are not
    // aimed at a deleted path or stamped by a clock that belonged to the test.
    ASSERT_TRUE(init(LoggerConfig{}).has_value());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Each record gets the time kFixedTime, which makes whole lines predictable. The limit is in
  // bytes, and tests that need a restart sooner or not at all pass their own.
  LoggerConfig config_for(const fs::path& folder, std::uint64_t max_size = 40000) {
    LoggerConfig config;
    config.file = FileSinkConfig{folder, "tavrix", max_size};
    config.now = [] { return kFixedTime; };
    return config;
  }

  fs::path folder_;
};

TEST(LogFormat, LinesShowLocalTimeLevelTargetAndMessage) {
  struct Case {
    const char* zone;
    system_clock::time_point when;
    Level level;
    std::string target;
    std::string message;
    std::string expected;
  };
  // POSIX zone strings count westward, so "UTC-2" is two hours ahead of UTC and turns 21:05:09
  // into 23:05:09, while "UTC+5" is five hours behind and moves 03:00 on 1 January back to 22:00
  // on 31 December. The last case has 999 ms, which are cut off and not rounded up to second 04.
  // Its empty message still leaves the space after the target.
  const std::vector<Case> cases = {
      {"UTC", kFixedTime, Level::Warn, "tavrix_desktop_lib", "main window still hidden after 5 s, showing it",
       "[2026-03-01][21:05:09][WARN][tavrix_desktop_lib] main window still hidden after 5 s, showing it"},
      {"UTC-2", kFixedTime, Level::Error, "tavrix_desktop_lib::play", "[play] gone",
       "[2026-03-01][23:05:09][ERROR][tavrix_desktop_lib::play] [play] gone"},
      {"UTC-3", kFixedTime, Level::Info, "t", "next day", "[2026-03-02][00:05:09][INFO][t] next day"},
      {"UTC+5", sys_days{2026y / January / 1} + 3h, Level::Debug, "t", "last year",
       "[2025-12-31][22:00:00][DEBUG][t] last year"},
      {"UTC", sys_days{2026y / July / 4} + 1h + 2min + 3s + 999ms, Level::Trace, "t", "",
       "[2026-07-04][01:02:03][TRACE][t] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    set_time_zone(c.zone);
    EXPECT_EQ(format_line(c.when, c.level, c.target, c.message), c.expected);
  }
  // The zone outlives this test, so it is put back for whichever test runs next in the process.
  set_time_zone("UTC");
}

TEST(LogFormat, OutsideTextInTargetOrMessageCannotStartAnotherLine) {
  set_time_zone("UTC");
  struct Case {
    std::string target;
    std::string message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"webview", "done\n[2026-03-01][21:05:09][ERROR][tavrix_desktop_lib] forged",
       R"([2026-03-01][21:05:09][INFO][webview] done\n[2026-03-01][21:05:09][ERROR][tavrix_desktop_lib] forged)"},
      {"web\r\nview", "m", R"([2026-03-01][21:05:09][INFO][web\r\nview] m)"},
      {"t", "[bridge] refused media file /m/a\rb\x1b[2K\xC2\x85.png",
       R"([2026-03-01][21:05:09][INFO][t] [bridge] refused media file /m/a\rb\u{1b}[2K\u{85}.png)"},
      {"t", "C:\\Tables\\\"x\"\tend", R"([2026-03-01][21:05:09][INFO][t] C:\Tables\"x"\tend)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_line(kFixedTime, Level::Info, c.target, c.message), c.expected);
  }
}

TEST_F(LogTest, AForgedLineStaysInsideItsRecordAndCountsEscaped) {
  ASSERT_TRUE(init(config_for(folder_)).has_value());
  testing::internal::CaptureStdout();
  info("webview", "a\nb");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string record = "[2026-03-01][21:05:09][INFO][webview] a\\nb\n";
  EXPECT_EQ(out, record);
  EXPECT_EQ(read_file(folder_ / "tavrix.log"), record);

  // The size rule measures the line as written: 39,964 bytes and the 37 bytes of the escaped
  // record pass 40,000 (the 35 bytes of the raw record would not).
  write_bytes(folder_ / "tavrix.log", std::string(39964, 'x'));
  ASSERT_TRUE(init(config_for(folder_)).has_value());
  testing::internal::CaptureStdout();
  info("w", "\n\n");
  (void)testing::internal::GetCapturedStdout();
  // By escaped size the total is 39,964 + 37 = 40,001, one byte over, so the old content is gone.
  // Measured raw it would be 39,999 and the x's would still be there.
  EXPECT_EQ(read_file(folder_ / "tavrix.log"), "[2026-03-01][21:05:09][INFO][w] \\n\\n\n");
}

TEST_F(LogTest, ANewLogFileIsTheUsersOnly) {
  // The mask keeps the nine read, write and execute bits and drops set-id and sticky bits from the
  // comparison.
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
  ASSERT_TRUE(init(config_for(folder_, 200)).has_value());
  testing::internal::CaptureStdout();
  info("mode", "first");
  EXPECT_EQ(mode(folder_ / "tavrix.log"), owner_only);
  // Started anew past the limit: a new file, still the user's only.
  info("mode", std::string(200, 'n'));
  // The record before this one takes 236 bytes: 35 of prefix, 200 letters and the line end. It is
  // already past the limit of 200 by itself, so this 41-byte record starts the file anew once
  // more, which is why a single line is left at the end.
  info("mode", "after");
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(mode(folder_ / "tavrix.log"), owner_only);
  EXPECT_EQ(split_lines(read_file(folder_ / "tavrix.log")).size(), 1u);

  // An existing file keeps the mode the user gave it.
  const fs::path kept = folder_ / "kept";
  fs::create_directories(kept);
  write_bytes(kept / "tavrix.log", "");
  // Mode 0740 differs from the 0600 of a new file, so a change made by init would show.
  fs::permissions(kept / "tavrix.log", fs::perms::owner_all | fs::perms::group_read);
  ASSERT_TRUE(init(config_for(kept)).has_value());
  EXPECT_EQ(mode(kept / "tavrix.log"), fs::perms::owner_all | fs::perms::group_read);
}

TEST_F(LogTest, DropsRecordsBelowTheLevelBeforeFormattingAndWritesBothSinks) {
  struct Case {
    std::optional<Level> level;  // nullopt: the default
    std::vector<std::string> expected_levels;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"ERROR", "WARN", "INFO"}},
      {Level::Debug, {"ERROR", "WARN", "INFO", "DEBUG"}},
      {Level::Error, {"ERROR"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    // None of these folders exist yet, so init has to create the whole chain.
    fs::path folder = folder_ / std::to_string(index++) / "nested" / "logs";
    LoggerConfig config = config_for(folder);
    if (c.level) config.level = *c.level;
    // Counts how often the logger asks for the time. A dropped record must not ask at all, which
    // shows that the level is checked before any formatting. The clock refers to this local
    // variable, so nothing may be logged between the end of a round and the next init.
    int clock_reads = 0;
    config.now = [&clock_reads] {
      ++clock_reads;
      return kFixedTime;
    };
    ASSERT_TRUE(init(config).has_value());

    testing::internal::CaptureStdout();
    error("sinks", "an error");
    warn("sinks", "a warning");
    info("sinks", "some info");
    debug("sinks", "a debug line");
    // Trace lies below each level tried here, so this line is expected in none of the outputs.
    write(Level::Trace, "sinks", "a trace line");
    flush();
    std::string out = testing::internal::GetCapturedStdout();

    std::string expected;
    for (const std::string& name : c.expected_levels) {
      std::string message = name == "ERROR"  ? "an error"
                            : name == "WARN" ? "a warning"
                            : name == "INFO" ? "some info"
                                             : "a debug line";
      expected += "[2026-03-01][21:05:09][" + name + "][sinks] " + message + "\n";
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(read_file(folder / "tavrix.log"), expected);
    // One reading per written record also shows that both sinks share one formatted line and do
    // not each take the time.
    EXPECT_EQ(clock_reads, static_cast<int>(c.expected_levels.size()));
  }
  EXPECT_EQ(LoggerConfig{}.level, Level::Info);
}

TEST_F(LogTest, StartsTheFileAnewWhenARecordWouldPassTheLimit) {
  struct Case {
    std::string name;
    std::optional<std::size_t> initial;  // bytes already in tavrix.log; nullopt: no file
    std::vector<std::size_t> records;    // full record sizes, line end included
    bool keeps_initial;
    std::size_t first_kept_record;
  };
  // A record fits while the current size plus its own is at most 40,000: 39,900 + 100 fits and
  // 39,901 + 100 does not. An empty file takes a record of any size tried here, since starting
  // anew would gain nothing. In the last case 39,000 grows to 39,500 and then to exactly 40,000,
  // so the third record is the one that restarts the file.
  const std::vector<Case> cases = {
      {"a full-size file takes a record that fits exactly", 39900, {100}, true, 0},
      {"one byte too many starts a new file", 39901, {100}, false, 0},
      {"a nearly full file starts anew", 39990, {100}, false, 0},
      {"an empty file takes an oversized record", 0, {40500}, true, 0},
      {"the record after an oversized one starts anew", 0, {40500, 50}, false, 1},
      {"no file yet", std::nullopt, {100, 200}, true, 0},
      {"one byte plus a record filling the rest", 1, {39999}, true, 0},
      {"one byte plus a full-size record", 1, {40000}, false, 0},
      {"growing past the limit in one run", 39000, {500, 500, 500}, false, 2},
  };
  const std::string prefix = format_line(kFixedTime, Level::Info, "size", "");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = folder_ / std::to_string(index++);
    fs::create_directories(folder);
    std::string initial = c.initial ? std::string(*c.initial, 'x') : std::string();
    if (c.initial) write_bytes(folder / "tavrix.log", initial);
    ASSERT_TRUE(init(config_for(folder)).has_value());

    std::vector<std::string> records;
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      // The prefix is 35 bytes long and the line end is one, so a record of 100 bytes needs a
      // message of 64. No size in the table may be below 36, or the subtraction would wrap around.
      // Each record has its own letter, which tells the survivors apart.
      std::string message(c.records[i] - prefix.size() - 1, static_cast<char>('a' + i));
      records.push_back(prefix + message + "\n");
      ASSERT_EQ(records.back().size(), c.records[i]);
      info("size", message);
    }
    (void)testing::internal::GetCapturedStdout();

    std::string expected = c.keeps_initial ? initial : std::string();
    for (std::size_t i = c.first_kept_record; i < records.size(); ++i) expected += records[i];
    std::string actual = read_file(folder / "tavrix.log");
    EXPECT_EQ(actual.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing strings of some 40,000 bytes;
    // the size check above gives the useful numbers.
    EXPECT_TRUE(actual == expected);
    // A restart leaves one file behind, with no renamed older log beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(LogTest, InitFailsWhenTheFolderCannotBeCreated) {
  fs::path blocker = folder_ / "blocker";
  write_bytes(blocker, "a regular file");
  // A folder below a regular file cannot be created by any account, root included, so the failure
  // does not depend on permissions.
  fs::path folder = blocker / "logs";

  Status status = init(config_for(folder));
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "cannot create the log folder " + folder.string() + ": " +
                                std::make_error_code(std::errc::not_a_directory).message());

  // The failed init must still have put the configuration's clock in force, since the line carries
  // kFixedTime.
  testing::internal::CaptureStdout();
  info("after", "still on standard output");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[2026-03-01][21:05:09][INFO][after] still on standard output\n");
}

TEST_F(LogTest, AFailingFileWriteIsIgnoredAndStandardOutputStillGetsTheLine) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  // On Linux /dev/full can be opened but answers each write with "no space left", so init succeeds
  // and the failure comes with the records.
  fs::create_symlink("/dev/full", folder_ / "tavrix.log");
  ASSERT_TRUE(init(config_for(folder_)).has_value());

  testing::internal::CaptureStdout();
  info("full", "first");
  error("full", "second");
  flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[2026-03-01][21:05:09][INFO][full] first\n[2026-03-01][21:05:09][ERROR][full] second\n");
}

TEST_F(LogTest, ConcurrentWritersProduceWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  // The 2,000 lines of about 204 bytes come to some 400 kB. That would pass the default limit and
  // restart the file, so the limit is raised to keep all of them for counting.
  ASSERT_TRUE(init(config_for(folder_, 64 * 1024 * 1024)).has_value());
  const std::string padding(150, 'p');

  testing::internal::CaptureStdout();
  {
    std::vector<std::jthread> writers;
    std::latch start(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        // Holds each thread until all eight have arrived, so their writes overlap instead of
        // running one after another.
        start.arrive_and_wait();
        for (int line = 0; line < kLines; ++line)
          info("race", "thread " + std::to_string(t) + " line " + std::to_string(line) + " " + padding);
      });
    }
  }
  // The threads were joined at the end of the block above, so no record is still on its way when
  // the capture ends.
  std::string out = testing::internal::GetCapturedStdout();

  // The whole line has to match, including all 150 padding letters, so two records mixed together
  // or one cut short fails.
  const std::regex shape(R"(\[2026-03-01\]\[21:05:09\]\[INFO\]\[race\] thread (\d+) line (\d+) p{150})");
  for (const std::string& text : {out, read_file(folder_ / "tavrix.log")}) {
    std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
      int thread = std::stoi(match[1]);
      // Checked before the number is used as an index into next.
      ASSERT_LT(thread, kThreads);
      // Lines of different threads may interleave, but those of one thread must appear in the
      // order it wrote them, without gaps or repeats.
      EXPECT_EQ(std::stoi(match[2]), next[thread]++);
    }
  }
}

}  // namespace
}  // namespace tavrix::log
