// Files that are replaced whole: a reader sees the old content or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

// Writes bytes to a private temporary file beside path, flushes it to disk and renames it over
// path (creating the parent folders). The file is readable by the user only. On failure path
// is unchanged and no temporary file stays behind; the text is "cannot write <path>: <cause>".
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tavrix::platform
