/*
 * Gives one holder at a time the use of a folder, across processes, through flock on a file in a
 * separate lock directory. The file's name comes from the folder's device and inode, so callers
 * first get a FolderIdentity and then call acquire. Destroying the FolderLock closes the
 * descriptor, which releases the lock; the file itself stays.
 */
#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{20};

}  // namespace

std::string FolderIdentity::key() const {
  // Device 0x801 and inode 255 give "801-ff". The longest key, two numbers of 16 digits, a hyphen
  // and the final zero, takes 34 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%llx-%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(inode));
  return text;
}

Result<FolderIdentity> folder_identity(const std::filesystem::path& folder) {
  struct stat info {};
  // Follows links, so different paths to one folder yield the same identity and thus the same
  // lock.
  if (::stat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<FolderLock, LockError> FolderLock::acquire(const std::filesystem::path& lock_dir,
                                                         const FolderIdentity& folder, const LockWait& wait) {
  const std::filesystem::path file = lock_dir / (folder.key() + ".lock");
  // Each open is a lock of its own, so two threads of one process exclude each other too. Open
  // for writing: where flock is carried by byte-range locks (NFS), those need it.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(LockError{false, os_error_text(errno)});
  // Owns the descriptor from here on, so the error returns below close it.
  FolderLock lock(fd);
  const auto start = std::chrono::steady_clock::now();
  bool noticed = false;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(LockError{false, os_error_text(errno)});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The flag is true for running out of time and false for a system failure, which carries a
    // text instead.
    if (waited >= wait.give_up_after) return std::unexpected(LockError{true, {}});
    if (!noticed && waited >= wait.notice_after) {
      noticed = true;
      if (wait.on_waiting) wait.on_waiting();
    }
    // Never sleeps past the limit: with 50 ms allowed and 40 ms gone it sleeps 10, not 20, then
    // tries once more.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryEvery, wait.give_up_after - waited));
  }
  return lock;
}

}  // namespace tavrix::platform
