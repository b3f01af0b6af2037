/*
 * Reads version information out of a PE file without any Windows call. version_block wraps the
 * file in a FileSource, from which core::pe extracts the version block; the two public functions
 * then each take one value from that block. Errors reach the caller as core::SystemError, with
 * errno values translated to Win32 codes on the way.
 */
#include "platform/file_version.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/win32_errno.hpp"

namespace tavrix::platform {
namespace {

// Owns the descriptor and is not copyable, so it is closed once. The constructor keeps a failure
// in error_, which has to be checked before size or read is used.
class FileSource final : public core::pe::ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path)
      : fd_(path.native().find('\0') == std::string::npos ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1) {
    if (fd_ < 0) {
      // A name holding U+0000 would open a shorter name.
      error_ = path.native().find('\0') == std::string::npos ? errno : EINVAL;
      return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      error_ = errno;
    } else if (S_ISDIR(info.st_mode)) {
      // A folder can be opened for reading without an error, so it has to be refused here.
      error_ = EISDIR;
    } else {
      size_ = static_cast<std::uint64_t>(info.st_size);
    }
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int error() const { return error_; }
  std::uint64_t size() const override { return size_; }

  // Fills the whole span or returns false. If 64 bytes are wanted at offset 100 and 40 arrive, the
  // next call asks for 24 at offset 140. pread leaves the file position alone, so reads may come
  // in any order.
  bool read(std::uint64_t offset, std::span<unsigned char> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended before the span was full, which counts as a failure like an
      // error does.
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  int error_ = 0;
  std::uint64_t size_ = 0;
};

std::expected<std::vector<unsigned char>, core::SystemError> version_block(const std::filesystem::path& path) {
  const FileSource source(path);
  if (source.error() != 0) {
    return std::unexpected(core::system_error_from_win32(linux_errors::win32_from_errno(source.error())));
  }
  auto block = core::pe::read_version_block(source);
  // The parser's errors are already Win32 codes, so they skip the errno translation used above.
  if (!block) return std::unexpected(core::system_error_from_win32(block.error()));
  return std::move(*block);
}

}  // namespace

std::expected<FileVersion, core::SystemError> fixed_file_version(const std::filesystem::path& path) {
  auto block = version_block(path);
  if (!block) return std::unexpected(std::move(block.error()));
  auto version = core::pe::fixed_file_version(*block);
  if (!version) return std::unexpected(core::system_error_from_win32(version.error()));
  return *version;
}

std::expected<std::string, core::SystemError> file_version_string(const std::filesystem::path& path) {
  auto block = version_block(path);
  if (!block) return std::unexpected(std::move(block.error()));
  auto text = core::pe::product_version(*block);
  if (!text) return std::unexpected(core::system_error_from_win32(text.error()));
  return std::move(*text);
}

}  // namespace tavrix::platform
