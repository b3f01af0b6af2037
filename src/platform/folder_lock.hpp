// An exclusive lock on a folder among the processes (and threads) that ask for one, for work
// that writes and renames fixed names inside it. Released with the object or the process.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace tavrix::platform {

class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Waits while another holder has the folder. Fails with the system's text when the folder
  // cannot be opened or locked.
  static Result<FolderLock> acquire(const std::filesystem::path& folder);

 private:
  explicit FolderLock(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

}  // namespace tavrix::platform
