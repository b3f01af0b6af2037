// The folders a table installation or uninstallation works in: each locked against every other
// installation and uninstallation of this user's, and the record of the older files an
// installation keeps aside while it puts new ones in place, so that only those are ever put
// back or removed by a later one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/folder_lock.hpp"

namespace tavrix::table_installer {

// How long an installation or uninstallation waits for a folder that another one holds.
struct FolderWait {
  // After this long, on_waiting gets a text saying what the wait is for, once.
  std::chrono::milliseconds notice_after{3000};
  // After this long, the work is given up with a text that says why.
  std::chrono::milliseconds give_up_after{120000};
  std::function<void(const std::string& text)> on_waiting;
};

// "En attente : une autre installation ou désinstallation utilise <folder>…"
std::string folder_wait_text(const std::filesystem::path& folder);

// An older file given a second name while a new one takes its place.
struct Backup {
  std::filesystem::path folder;  // the locked folder it lies in
  std::filesystem::path final_path;
  std::filesystem::path backup_path;
  std::uint64_t device = 0;  // of the older file
  std::uint64_t inode = 0;
};

class LockedFolders {
 public:
  // Locks every folder that exists (each once, whatever path leads to it, in one order for
  // every caller) and settles what the record of each names: an older file whose new one is
  // missing is put back, every other is removed; only a regular file of this user's with one
  // link, of the inode recorded, is ever put back. A name not in a record is never touched.
  static Result<LockedFolders> lock(const std::vector<std::filesystem::path>& folders, const FolderWait& wait);

  // Writes down the backups about to be made, in the record of their folder, before any is.
  Status record(const std::vector<Backup>& backups);
  // The backups were put back or removed: the records go.
  void forget();

 private:
  struct Held {
    std::filesystem::path folder;
    platform::FolderIdentity identity;
    platform::FolderLock lock;
  };
  std::filesystem::path record_path(const Held& held) const;
  const Held* holder_of(const std::filesystem::path& folder) const;

  std::filesystem::path state_dir_;
  std::vector<Held> held_;
};

}  // namespace tavrix::table_installer
