// Whole-file reads and writes with the system's error texts ("<message> (os error N)").
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// Puts what was written to the open file on the disk (for a file renamed into place next).
Status flush_to_disk(std::FILE* file);

// Puts the folder's entries on the disk: a rename inside it survives a crash of the system.
// Errors are ignored, as a folder some file systems cannot flush still holds the names.
void flush_folder(const std::filesystem::path& folder);

// What stands at a name, links not followed.
struct EntryState {
  bool is_regular = false;
  bool owned_by_user = false;  // by the process's effective user
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
// Nothing when no entry has that name; the system's text when it cannot be read.
Result<std::optional<EntryState>> entry_state(const std::filesystem::path& path);

// The system's text for a name no file can have (one holding U+0000).
std::string invalid_name_text();

}  // namespace tavrix::platform
