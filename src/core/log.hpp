// The process logger: standard output, then tavrix.log in the log folder.
// Line: [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message   (local time); control characters in
// the target and the message are escaped (core::escape_control_characters), so a record is
// always one line.
// Thread-safe; records below the configured level are dropped before formatting.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE"
std::string_view level_name(Level level);

struct FileSinkConfig {
  std::filesystem::path folder;         // created with its parents
  std::string base_name = "tavrix";     // the file is <base_name>.log
  std::uint64_t max_file_size = 40000;  // a file holding data is started anew past this
};

struct LoggerConfig {
  Level level = Level::Info;
  std::optional<FileSinkConfig> file;
  // Local time source, for tests; defaults to the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
};

// Sets the level and opens the file sink; an error names the folder or file that failed.
Status init(LoggerConfig config);

// Writes one record to standard output, then the file. Before init only standard output is used.
void write(Level level, std::string_view target, std::string_view message);

// The formatted line without its line end, for tests and the page's forwarded lines.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message);

inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  write(Level::Debug, target, message);
}

// Flushes both sinks (before a fatal or requested exit).
void flush();

}  // namespace tavrix::log
