// Whole-file reads and writes with the system's error texts ("<message> (os error N)").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

// The file's bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes; with flush_to_disk the data is on the
// disk before this returns (for a file that is renamed into place next).
Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool flush_to_disk);

// Renames from to to unless to exists at that moment: true when renamed, false when to was
// already there (from is left as it was).
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's text for a name no file can have (one holding U+0000).
std::string invalid_name_text();

}  // namespace tavrix::platform
