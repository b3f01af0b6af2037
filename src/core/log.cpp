#include "core/log.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/debug_text.hpp"

namespace tavrix::log {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct FileSink {
  std::filesystem::path path;
  std::uint64_t max_size = 40000;
  std::uint64_t size = 0;
  FileHandle file;
};

struct Logger {
  // Covers formatting and both sinks, so lines from different threads never interleave.
  std::mutex mutex;
  // Read without the lock so that dropped records cost one load.
  std::atomic<int> level{static_cast<int>(Level::Info)};
  std::function<std::chrono::system_clock::time_point()> now;
  std::optional<FileSink> file;
};

Logger& logger() {
  static Logger instance;
  return instance;
}

std::string errno_text(int code) {
  return std::error_code(code, std::generic_category()).message();
}

Result<FileHandle> open_append(const std::filesystem::path& path) {
  std::error_code error;
  const bool created = !std::filesystem::exists(std::filesystem::symlink_status(path, error));
  errno = 0;
  FileHandle file(std::fopen(path.c_str(), "ab"));
  if (!file) return fail(fmt::format("cannot open the log file {}: {}", path.string(), errno_text(errno)));
  // A new log file is the user's only; it is still empty, in a folder that is theirs.
  if (created) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
  }
  return file;
}

void write_file(FileSink& sink, std::string_view record) {
  if (sink.size > 0 && sink.size + record.size() > sink.max_size) {
    // One file only: past the limit the old lines go and a fresh file starts.
    sink.file.reset();
    std::error_code ignored;
    std::filesystem::remove(sink.path, ignored);
    auto reopened = open_append(sink.path);
    sink.size = 0;
    if (!reopened) return;
    sink.file = std::move(*reopened);
  }
  if (!sink.file) {
    // A previous restart failed to open the file; try again so logging heals by itself.
    auto reopened = open_append(sink.path);
    if (!reopened) return;
    sink.file = std::move(*reopened);
  }
  std::size_t written = std::fwrite(record.data(), 1, record.size(), sink.file.get());
  std::fflush(sink.file.get());
  sink.size += written;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message) {
  // fmt::localtime is the thread-safe form of std::localtime.
  std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(when));
  // Targets and messages carry outside text (the page's, names of files): one record, one line.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, level_name(level),
                     core::escape_control_characters(target), core::escape_control_characters(message));
}

Status init(LoggerConfig config) {
  Logger& state = logger();
  std::lock_guard lock(state.mutex);
  state.level.store(static_cast<int>(config.level));
  state.now = std::move(config.now);
  if (state.file && state.file->file) std::fflush(state.file->file.get());
  state.file.reset();
  if (!config.file) return {};

  const FileSinkConfig& wanted = *config.file;
  std::error_code error;
  std::filesystem::create_directories(wanted.folder, error);
  if (error) return fail(fmt::format("cannot create the log folder {}: {}", wanted.folder.string(), error.message()));

  FileSink sink;
  sink.path = wanted.folder / (wanted.base_name + ".log");
  sink.max_size = wanted.max_file_size;
  auto opened = open_append(sink.path);
  if (!opened) return fail(opened.error());
  sink.file = std::move(*opened);
  std::uint64_t existing = std::filesystem::file_size(sink.path, error);
  sink.size = error ? 0 : existing;
  state.file = std::move(sink);
  return {};
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger& state = logger();
  if (static_cast<int>(level) > state.level.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(state.mutex);
  auto when = state.now ? state.now() : std::chrono::system_clock::now();
  std::string record = format_line(when, level, target, message);
  record += '\n';
  std::fwrite(record.data(), 1, record.size(), stdout);
  std::fflush(stdout);
  if (state.file) write_file(*state.file, record);
}

void flush() {
  Logger& state = logger();
  std::lock_guard lock(state.mutex);
  std::fflush(stdout);
  if (state.file && state.file->file) std::fflush(state.file->file.get());
}

}  // namespace tavrix::log
