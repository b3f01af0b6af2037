// Reading files by the OS's own calls: one metadata read for length and last-write time, and
// reads that report the OS error ("Is a directory (os error 21)") instead of a silent end.
// Errors are the file-system form "<system message> (os error N)".
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.hpp"

namespace tavrix::platform {

// A last-write time at the file system's full precision.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

struct FileMetadata {
  std::uint64_t length = 0;
  FileTime modified;
  bool is_directory = false;
};

// Follows symbolic links. One OS call, so length and time belong to the same moment.
Result<FileMetadata> file_metadata(const std::filesystem::path& path);

// A file open for reading, shared with other readers and writers. Move-only.
class InputFile {
 public:
  static Result<InputFile> open(const std::filesystem::path& path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Up to buffer.size() bytes; 0 at the end. An interrupted call is repeated, nothing else.
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor here, a HANDLE on Windows
};

}  // namespace tavrix::platform
