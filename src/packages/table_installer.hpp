// Table installation: relative names from outside, the install folders of a command, the
// installation of a signed table package and the removal of a table's files.
// Every relative name that comes from outside (package manifests, the page's installed-file
// lists, Zentolo archive entries) passes validate_relative_filename or normalize_relative_path
// before it is joined to a folder, and is joined with install_path. Names are judged by
// Windows path rules on every OS. Plain functions, no shared state, no logging.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/result.hpp"
#include "packages/install_folders.hpp"
#include "packages/zip_archive.hpp"

namespace tavrix::table_installer {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::table_installer";
// The start of every error about a Zentolo archive entry.
inline constexpr std::string_view kZentoloPrefix = "archive Zentolo : ";

// The tables folder, the ROMs folder and the optional Zentolo folder of one command or launch.
struct InstallDirs {
  std::filesystem::path tables_dir;                  // as vpxTablesDir holds it
  std::filesystem::path roms_dir;                    // as vpxRomsDir holds it
  std::optional<std::filesystem::path> zentolo_dir;  // from vpxBaseDir; not tested for existence
};

// A normalised relative path: its components, none empty, "." or "..".
struct RelativePath {
  std::vector<std::string> components;

  // The components joined with backslashes (the form names take in messages and indexes).
  std::string text() const;
  // base joined with every component.
  std::filesystem::path join_to(const std::filesystem::path& base) const;
  bool empty() const { return components.empty(); }
  friend bool operator==(const RelativePath&, const RelativePath&) = default;
};

// Refuses an empty (after Unicode trim), absolute or traversing name:
// "Invalid filename (empty)", "Invalid filename (absolute path): <name>",
// "Invalid filename (path traversal): <name>".
Status validate_relative_filename(std::string_view name);

// A manifest uuid names an archive entry and the installer's temporary file beside the target,
// so it must be one plain name: validate_relative_filename, then no separator, no colon, no
// U+0000, and not "." or "..": "Invalid uuid (not a plain file name): <uuid>".
Status validate_entry_uuid(std::string_view uuid);

// For Zentolo archive entries and the Zentolo NVRAM path: backslashes read as '/', then
// validated, then refused when it holds a colon; errors start with "archive Zentolo : ".
// The result may be empty (for "." or "./.").
Result<RelativePath> normalize_relative_path(std::string_view raw);

// A stored entry name as text: UTF-8 as it is, anything else decoded as code page 437.
std::string decode_entry_name(std::string_view raw);

// The name of an archive entry by decode_entry_name, or
// "archive Zentolo : nom d'entrée illisible : <reader text>".
Result<std::string> zentolo_entry_name(const zip::Archive& archive, std::uint64_t index);

// tables and roms unchanged; the Zentolo folder is "Zentolo" inside the trimmed base path when
// it is a folder, else inside its parent (none for a blank base, a root or a bare prefix).
InstallDirs install_dirs_from_args(std::string_view tables_dir, std::string_view roms_dir,
                                   std::optional<std::string_view> base_path);

// VPX/tables -> tables folder, PINMAME/roms -> ROMs folder, ZENTOLO/root -> the Zentolo
// folder's "roms" (the Zentolo folder must exist). Exact, case-sensitive words.
Result<std::filesystem::path> resolve_install_dir(const InstallDirs& dirs, std::string_view software,
                                                  std::string_view subset);

// The Zentolo folder, which must be an existing folder.
Result<std::filesystem::path> zentolo_root_dir(const InstallDirs& dirs);

// folder joined with a validated relative name, split at either separator: installer,
// verification and uninstaller build the same path (and MD5 cache key) for the same file.
std::filesystem::path install_path(const std::filesystem::path& folder, std::string_view relative_name);

// Receives the installation's whole percentages (0..100), each once, rising; called on the
// installing thread.
using ProgressCallback = std::function<void(std::uint32_t percent)>;
// Receives a text for the player while the work waits (for a folder another one holds).
using NoticeCallback = std::function<void(const std::string& text)>;

// Where a file named from outside may land, one rule for every installer and the uninstaller:
// target, with every link on its way resolved, lies inside folder, itself resolved (users link
// their tables folder to another drive). A dangling link at the target counts as outside, since
// writing through it would create a file wherever it points.
bool lands_inside(const std::filesystem::path& folder, const std::filesystem::path& target);

// Whether every component of path and path as a whole fit the limits of the file system that
// holds folder.
bool fits_system_limits(const std::filesystem::path& folder, const std::filesystem::path& path);

// target (folder joined with name) fits the system's limits and lands inside folder:
// "Invalid filename (too long): <name>", "Invalid filename (path traversal): <name>".
Status check_landing(const std::filesystem::path& folder, const std::filesystem::path& target, std::string_view name);

// Installs the entries of the package that files lists into their folders, all or nothing:
// every file goes to a temporary ".<uuid>.part" in its target folder, hashed while written and
// checked against its MD5; a ZENTOLO/root archive is also unpacked under the Zentolo folder
// through ".<name>.part" files; only when everything was written and checked are the temporary
// files renamed into place, each older file kept aside (".<uuid>.old", ".<name>.old") until all
// are in, and put back when a later rename fails; then the digests go in the MD5 cache. Every
// file is on the disk before its rename, and its folder after. The folders are locked
// (LockedFolders, waiting as told) from before the first write to the end, and the older files
// kept aside are recorded first, so that a later installation mends one stopped on the way.
// Before anything is written, every name must fit the system's limits and land inside its
// folder (check_landing; ZENTOLO files inside the Zentolo folder), an encrypted entry refuses
// the package, and so do names that would share a temporary or final path (compared without
// regard to letter case). On failure no temporary file stays and every target holds what it held.
Status install_table_package(const zip::Archive& archive, const std::vector<command_args::ManifestFileEntry>& files,
                             const InstallDirs& dirs, const ProgressCallback& progress, const FolderWait& wait = {});

// Checks the folders and the package, verifies its signature with the key, decodes the manifest,
// installs it and deletes the package (a failed deletion is only logged). The package stays
// where it is after any failure.
Result<command_args::PackageManifest> install_table_file(std::string_view table_path, const InstallDirs& dirs,
                                                         const ProgressCallback& progress,
                                                         std::string_view public_key_pem, const FolderWait& wait = {});
// The same with the built-in package key.
Result<command_args::PackageManifest> install_table_file(std::string_view table_path, const InstallDirs& dirs,
                                                         const ProgressCallback& progress, const FolderWait& wait = {});

// Command install_table (blocking pool): the installed manifest with camelCase keys. A wait for
// a folder that another installation or uninstallation holds is told through on_notice.
Result<nlohmann::ordered_json> install_table(ProgressCallback on_progress, NoticeCallback on_notice,
                                             std::string table_path, std::string tables_dir, std::string roms_dir,
                                             std::optional<std::string> base_dir);

// Deletes every listed file that is there (purging its MD5 cache entry first, there or not) and
// goes on after a failure; the failures come back together:
// "Impossible de supprimer certains fichiers (VPX est-il encore ouvert ?) :\n<one per line>".
// Folders stay, and so does what was unpacked from a Zentolo archive. The folders are locked as
// an installation locks them, for the whole deletion.
Status uninstall_table_files(const std::vector<command_args::InstalledFileEntry>& files, const InstallDirs& dirs,
                             const FolderWait& wait = {});

// Command uninstall_table (blocking pool): null, or the failure text.
Result<nlohmann::ordered_json> uninstall_table(std::vector<command_args::InstalledFileEntry> files,
                                               std::string tables_dir, std::string roms_dir,
                                               std::optional<std::string> base_dir);

}  // namespace tavrix::table_installer
