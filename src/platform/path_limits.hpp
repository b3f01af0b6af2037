// The lengths a file system allows for one name and for a whole path, so that names from
// outside can be judged before anything is written.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tavrix::platform {

struct PathLimits {
  std::size_t name_bytes = 0;  // the longest component
  std::size_t path_bytes = 0;  // the longest path a call takes
};

// The limits of the file system that holds folder (or its nearest existing folder above it);
// the system's general limits when it cannot tell.
PathLimits path_limits(const std::filesystem::path& folder);

// Every component of path, and path as a whole, within the limits.
bool fits_path_limits(const std::filesystem::path& path, const PathLimits& limits);

}  // namespace tavrix::platform
