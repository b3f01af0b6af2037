/*
 * Asks the file system that holds a folder how many bytes a name and a whole path may have, and
 * checks paths against those two numbers. The check works on the text alone and touches no disk.
 */
#include "platform/path_limits.hpp"

#include <unistd.h>

#include <climits>
#include <string_view>
#include <system_error>

namespace tavrix::platform {
namespace {

// pathconf answers -1 both on failure and for "no limit", so either one takes the fallback.
std::size_t limit_or(long value, std::size_t fallback) {
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace

PathLimits path_limits(const std::filesystem::path& folder) {
  PathLimits limits{NAME_MAX, PATH_MAX - 1};
  // A folder still to be created lies on the file system of the folder above it.
  std::filesystem::path probe = folder.empty() ? std::filesystem::path(".") : folder;
  std::error_code error;
  while (!std::filesystem::is_directory(probe, error) && probe.has_relative_path()) {
    probe = probe.parent_path();
    if (probe.empty()) probe = ".";
  }
  // PATH_MAX counts the terminating NUL.
  limits.name_bytes = limit_or(::pathconf(probe.c_str(), _PC_NAME_MAX), limits.name_bytes);
  limits.path_bytes = limit_or(::pathconf(probe.c_str(), _PC_PATH_MAX), PATH_MAX) - 1;
  return limits;
}

bool fits_path_limits(const std::filesystem::path& path, const PathLimits& limits) {
  const std::string_view text = path.native();
  if (text.size() > limits.path_bytes) return false;
  std::size_t start = 0;
  // With <= the part after the last slash is checked too: for "a/bc" the parts start at 0 and 2,
  // then start becomes 5 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (end - start > limits.name_bytes) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace tavrix::platform
