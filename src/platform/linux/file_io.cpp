/*
 * Reads and writes whole files, and offers the single steps of a careful replacement: flushing a
 * file or its folder, inspecting an entry without following links, and renaming without
 * overwriting. Reading goes through InputFile, the rest straight to system calls. Failures come
 * back as the system's error text, except in flush_folder, which reports nothing.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "platform/file_read.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return fail(std::move(file.error()));
  std::string bytes;
  std::array<std::byte, 65536> buffer;
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return fail(std::move(got.error()));
    // A read of zero bytes is the end of the file; short reads before it are simply appended.
    if (*got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes, bool flush_to_disk) {
  posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (const int errnum = posix::write_all(fd.get(), bytes)) return fail(os_error_text(errnum));
  if (flush_to_disk && ::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  // Closed by hand because some file systems report a failed write only at close, and the
  // destructor could not return that error.
  if (const int errnum = fd.close()) return fail(os_error_text(errnum));
  return {};
}

Status flush_to_disk(std::FILE* file) {
  // Covers only what has reached the descriptor; bytes still in stdio's buffer need an fflush by
  // the caller first.
  if (::fsync(::fileno(file)) != 0) return fail(os_error_text(errno));
  return {};
}

void flush_folder(const std::filesystem::path& folder) {
  posix::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

Result<std::optional<EntryState>> entry_state(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes a symbolic link itself, so a link is reported as not regular. Absence is an
  // empty result, not an error.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(os_error_text(errno));
  }
  return EntryState{S_ISREG(info.st_mode), info.st_uid == ::geteuid(), static_cast<std::uint64_t>(info.st_nlink),
                    static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// True when renamed, false when the new name already exists; other failures are errors.
Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return fail(os_error_text(errno));
  // A file system without RENAME_NOREPLACE: a hard link fails just as atomically on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return fail(os_error_text(errno));
  }
  ::unlink(from.c_str());
  return true;
}

std::string invalid_name_text() {
  return os_error_text(EINVAL);
}

}  // namespace tavrix::platform
