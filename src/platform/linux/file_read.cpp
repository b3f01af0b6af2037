/*
 * Looks up file metadata and reads files through an owned descriptor. An InputFile closes its
 * descriptor when destroyed; a move passes it on and leaves -1 behind, which means there is
 * nothing to close.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/thread.hpp"

namespace tavrix::platform {

Result<FileMetadata> file_metadata(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so the result describes the file a link leads to.
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  FileMetadata out;
  out.length = static_cast<std::uint64_t>(info.st_size);
  out.modified = {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
  out.is_directory = S_ISDIR(info.st_mode);
  return out;
}

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return fail(os_error_text(errno));
  return InputFile(handle);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

// May return fewer bytes than the buffer holds, so callers repeat until it returns 0 at the end of
// the file. An interrupted call is retried.
Result<std::size_t> InputFile::read(std::span<std::byte> buffer) {
  while (true) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

}  // namespace tavrix::platform
