// Pre-launch verification of a table's installed files against their recorded MD5.
// Installed files are digested through the process MD5 cache, so an unchanged file costs one
// metadata read. What was unpacked from an installed Zentolo archive is compared with the
// archive's listing, which ZentoloArchiveIndex keeps per archive MD5 for the whole process, so
// an archive is decompressed and hashed at most once. Thread-safe; the index's lock is never
// held while a file or an archive is read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "packages/table_installer.hpp"

namespace tavrix::play_verify {

// Passes when every file of the table (and its Zentolo archive index) matches; else the first
// problem's text, as the page shows it.
Status verify_installed_files(const std::vector<command_args::InstalledFileEntry>& files, std::string_view rom_code,
                              const table_installer::InstallDirs& dirs);

// The entries of the page's JSON text, or "Invalid manifest files JSON: <reader text>".
Result<std::vector<command_args::InstalledFileEntry>> parse_manifest_files(std::string_view json_text);

// The file entries of one archive, in archive order: normalised relative path (backslashes)
// and the digest of the decompressed content.
struct ArchiveMember {
  std::string path;
  std::string digest;
  friend bool operator==(const ArchiveMember&, const ArchiveMember&) = default;
};
using ArchiveListing = std::vector<ArchiveMember>;

// Archive MD5 (trimmed, lower case) -> listing. Grows only; a failure inside its lock leaves
// it unusable for good (lookups miss, stores do nothing).
class ZentoloArchiveIndex {
 public:
  // Runs inside the lock just before each store; lets tests make a store fail.
  using StoreHook = std::function<void(const std::string& key)>;

  ZentoloArchiveIndex() = default;
  explicit ZentoloArchiveIndex(StoreHook before_store) : before_store_(std::move(before_store)) {}
  ZentoloArchiveIndex(const ZentoloArchiveIndex&) = delete;
  ZentoloArchiveIndex& operator=(const ZentoloArchiveIndex&) = delete;

  std::optional<ArchiveListing> lookup(const std::string& key);
  void store(const std::string& key, const ArchiveListing& listing);
  bool usable() const { return !listings_.is_poisoned(); }

 private:
  core::Guarded<std::unordered_map<std::string, ArchiveListing>> listings_;
  StoreHook before_store_;
};

// The one index of the process.
ZentoloArchiveIndex& process_zentolo_archive_index();

// Compares every file of the archive's listing (gbnv.txt aside) with the file unpacked under
// zentolo_dir; the listing comes from the index or, on a miss, from reading the archive.
Status verify_zentolo_archive_files(const std::filesystem::path& archive, std::string_view expected_md5,
                                    const std::filesystem::path& zentolo_dir, std::string_view label,
                                    ZentoloArchiveIndex& index = process_zentolo_archive_index());

// Command verify_table_play_files_command (blocking pool): null when every check passes, else
// the message text as a JSON string.
Result<nlohmann::ordered_json> verify_table_play_files_command(std::string manifest_files_json, std::string rom_name,
                                                               std::string tables_dir, std::string roms_dir,
                                                               std::optional<std::string> base_dir);

}  // namespace tavrix::play_verify
