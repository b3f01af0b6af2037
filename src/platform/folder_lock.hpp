// An exclusive lock on a folder among this user's processes (and threads), for work that writes,
// renames and deletes fixed names inside it. The lock is a file in a folder of the user's own,
// named after the locked folder's identity on its file system, so no other account can take it
// and every path to one folder (links, bind mounts) meets the same lock. Released with the
// object or the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace tavrix::platform {

// Which folder a path leads to, whatever the path.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // "<device>-<inode>" in hexadecimal: a file name.
  std::string key() const;
  friend auto operator<=>(const FolderIdentity&, const FolderIdentity&) = default;
};

// Follows links; fails with the system's text.
Result<FolderIdentity> folder_identity(const std::filesystem::path& folder);

// How long acquire waits for another holder.
struct LockWait {
  // After this long, on_waiting is called once.
  std::chrono::milliseconds notice_after{3000};
  // After this long, acquire gives up.
  std::chrono::milliseconds give_up_after{120000};
  std::function<void()> on_waiting;
};

struct LockError {
  bool timed_out = false;  // else the lock file could not be opened or locked
  std::string text;        // the system's text when not timed out
};

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Locks the folder whose identity is given, through the file <key>.lock in lock_dir (a
  // folder of this user's alone), waiting as told while another holder has it.
  static std::expected<FolderLock, LockError> acquire(const std::filesystem::path& lock_dir,
                                                      const FolderIdentity& folder, const LockWait& wait);

 private:
  explicit FolderLock(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace tavrix::platform
