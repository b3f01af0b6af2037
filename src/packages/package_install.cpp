// Installing table packages into their folders and uninstalling their files.
#include "packages/table_installer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/log.hpp"
#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "package_key.hpp"
#include "packages/file_hash.hpp"
#include "packages/install_folders.hpp"
#include "packages/signature.hpp"
#include "platform/file_io.hpp"
#include "platform/file_read.hpp"
#include "platform/text_case.hpp"
#include "platform/thread.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;
using command_args::InstalledFileEntry;
using command_args::ManifestFileEntry;

constexpr std::size_t kCopyBlock = 1'048'576;
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::string shown(const fs::path& path) {
  return core::path_to_utf8(path);
}

std::string errno_text(int number) {
  return platform::os_error_text(number);
}

std::string ascii_lower_trimmed(std::string_view text) {
  std::string out(core::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_zentolo_archive(std::string_view software, std::string_view subset) {
  return software == "ZENTOLO" && subset == "root";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMaxU64 - b ? kMaxU64 : a + b;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileClose>;

struct StagedFile {
  fs::path temp_path;
  fs::path final_path;
  fs::path backup_path;  // a second name of the older file while the others are put in place
  std::string digest;
  fs::path landing;  // the locked folder it lies in
};

// ".<name>.part" and ".<name>.old" beside each other in folder.
fs::path temp_path_in(const fs::path& folder, const std::string& name) {
  return folder / core::path_from_utf8("." + name + ".part");
}
fs::path backup_path_in(const fs::path& folder, const std::string& name) {
  return folder / core::path_from_utf8("." + name + ".old");
}

// Deletes every temporary file of an installation that did not complete, ignoring errors.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() {
    if (committed) return;
    std::error_code ignored;
    if (current_temp) fs::remove(*current_temp, ignored);
    for (const StagedFile& file : staged) fs::remove(file.temp_path, ignored);
  }

  std::vector<StagedFile> staged;
  std::optional<fs::path> current_temp;
  bool committed = false;
};

// Every temporary, backup and final path of one installation, so that no two staged files can
// ever write, rename or replace the same file. Compared without regard to letter case, as the
// Windows file systems compare names; a final path may not be a folder of another one either.
// Paths come here only once they fit the system's limits.
class PathClaims {
 public:
  // False when the path (or, for a final path, one of its folders) is already taken.
  bool claim_temp(const fs::path& path) { return claims_.emplace(key(path), Use::File).second; }
  bool claim_final(const fs::path& path) {
    const std::string own = key(path);
    if (claims_.contains(own)) return false;
    // The folders above, deepest first, are the key's prefixes up to a separator. The folders
    // above one already claimed as a folder were claimed with it, so the walk stops there.
    std::vector<std::size_t> new_folders;
    for (std::size_t cut = own.rfind('/'); cut != std::string::npos && cut > 0; cut = own.rfind('/', cut - 1)) {
      const auto found = claims_.find(own.substr(0, cut));
      if (found != claims_.end()) {
        if (found->second == Use::File) return false;
        break;
      }
      new_folders.push_back(cut);
    }
    claims_.emplace(own, Use::File);
    for (const std::size_t cut : new_folders) claims_.emplace(own.substr(0, cut), Use::Folder);
    return true;
  }

 private:
  enum class Use { File, Folder };
  static std::string key(const fs::path& path) {
    return platform::to_lower_unicode(core::path_to_utf8(path.lexically_normal()));
  }
  std::unordered_map<std::string, Use> claims_;
};

struct PlannedFile {
  const ManifestFileEntry* entry = nullptr;
  std::uint64_t index = 0;  // of the archive entry
  fs::path folder;
  fs::path landing;  // the folder the file must stay inside
  fs::path final_path;
  fs::path temp_path;
  fs::path backup_path;
  std::string label;
};

class Progress {
 public:
  Progress(std::uint64_t total, const ProgressCallback& send) : total_(total), send_(send) {}

  void add(std::uint64_t bytes) {
    written_ = saturating_add(written_, bytes);
    std::uint64_t percent = 100;
    if (total_ != 0) {
      const std::uint64_t scaled = written_ > kMaxU64 / 100 ? kMaxU64 : written_ * 100;
      percent = std::min<std::uint64_t>(100, scaled / total_);
    }
    report(static_cast<std::uint32_t>(percent));
  }
  void report(std::uint32_t percent) {
    if (sent_ && *sent_ == percent) return;
    sent_ = percent;
    if (send_) send_(percent);
  }

 private:
  std::uint64_t total_;
  std::uint64_t written_ = 0;
  std::optional<std::uint32_t> sent_;
  const ProgressCallback& send_;
};

// The texts of one copy's failures.
struct CopyTexts {
  std::string read_prefix;   // followed by the reader's error text
  std::string write_prefix;  // followed by the system's error text
};

// Copies the stream into the open file through one 1 MiB buffer (each read fills what is left
// of it, each write empties it) while hashing; reads go on until the reader reports its end, so
// a damaged entry fails on its last read. on_chunk sees the length of every non-empty read.
Result<std::string> copy_hashed(core::ByteReader& reader, std::FILE* out, const CopyTexts& texts,
                                const std::function<void(std::size_t)>& on_chunk) {
  std::vector<std::byte> buffer(kCopyBlock);
  std::size_t filled = 0;
  file_hash::Md5Stream md5;
  const auto drain = [&]() -> Status {
    if (filled == 0) return {};
    errno = 0;
    if (std::fwrite(buffer.data(), 1, filled, out) != filled) {
      return fail(texts.write_prefix + errno_text(errno != 0 ? errno : EIO));
    }
    filled = 0;
    return {};
  };
  while (true) {
    auto got = reader.read(std::span<std::byte>(buffer).subspan(filled));
    if (!got) return fail(texts.read_prefix + got.error());
    if (*got == 0) break;
    md5.update(buffer.data() + filled, *got);
    filled += *got;
    if (on_chunk) on_chunk(*got);
    if (filled == buffer.size()) {
      if (auto drained = drain(); !drained) return fail(std::move(drained.error()));
    }
  }
  if (auto drained = drain(); !drained) return fail(std::move(drained.error()));
  return md5.finish();
}

// Creates the file anew. An entry already at the path (left by an installation that was
// stopped: the folder lock keeps out a running one, or planted) is removed first and the file
// is created exclusively, so the bytes never go through a link planted there.
Result<OwnedFile> create_temp_file(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
  errno = 0;
  OwnedFile file(std::fopen(path.c_str(), "wbx"));
  if (!file) return fail(errno_text(errno != 0 ? errno : EIO));
  // Our own buffer does the buffering.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// Puts the bytes on the disk before the file is closed: a crash of the system after the
// rename must not leave the name with none.
Status close_file(OwnedFile file, const std::string& write_prefix) {
  if (auto flushed = platform::flush_to_disk(file.get()); !flushed) return fail(write_prefix + flushed.error());
  errno = 0;
  if (std::fclose(file.release()) != 0) return fail(write_prefix + errno_text(errno != 0 ? errno : EIO));
  return {};
}

Status create_parent_folders(const fs::path& path) {
  const fs::path parent = path.parent_path();
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return fail("impossible de créer le répertoire " + shown(parent) + " : " + errno_text(error.value()));
  return {};
}

struct ZentoloEntry {
  std::uint64_t index = 0;
  RelativePath relative;
  fs::path destination;
  fs::path temp_path;
  fs::path backup_path;
};

// Unpacks the archive just staged at archive_temp under the Zentolo folder. Every entry's
// paths are planned and claimed before the first one is written.
Status unpack_zentolo_archive(const fs::path& archive_temp, const InstallDirs& dirs, StagedFiles& guard,
                              PathClaims& claims) {
  auto root = zentolo_root_dir(dirs);
  if (!root) return fail(std::move(root.error()));
  auto archive = zip::Archive::open(archive_temp);
  if (!archive) {
    if (archive.error().kind == zip::ZipError::Kind::Io)
      return fail(shown(archive_temp) + " : " + archive.error().text);
    return fail("archive Zentolo invalide : " + archive.error().text);
  }
  const auto unreadable = [](std::uint64_t index, const std::string& text) {
    return fail(std::string(kZentoloPrefix) + "entrée " + std::to_string(index) + " illisible : " + text);
  };
  std::vector<ZentoloEntry> planned;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto raw = archive->raw_name(i);
    if (!raw) return unreadable(i, raw.error().text);
    if (!raw->empty() && (raw->back() == '/' || raw->back() == '\\')) continue;
    auto name = zentolo_entry_name(*archive, i);
    if (!name) return fail(std::move(name.error()));
    auto relative = normalize_relative_path(*name);
    if (!relative) return fail(std::move(relative.error()));
    // "." and the like would make the Zentolo folder itself the destination.
    if (relative->empty()) return fail(std::string(kZentoloPrefix) + "chemin invalide " + *name);
    ZentoloEntry entry{i, std::move(*relative), {}, {}, {}};
    entry.destination = entry.relative.join_to(*root);
    const fs::path parent = entry.destination.parent_path();
    entry.temp_path = temp_path_in(parent, entry.relative.components.back());
    entry.backup_path = backup_path_in(parent, entry.relative.components.back());
    if (auto lands = check_landing(*root, entry.destination, *name); !lands) {
      return fail(std::string(kZentoloPrefix) + lands.error());
    }
    if (!fits_system_limits(*root, entry.temp_path)) {
      return fail(std::string(kZentoloPrefix) + "Invalid filename (too long): " + *name);
    }
    auto info = archive->entry_info(i);
    if (!info) return unreadable(i, info.error().text);
    if (info->encrypted)
      return fail(std::string(kZentoloPrefix) + "entrée " + *name + " chiffrée (non prise en charge)");
    if (!claims.claim_final(entry.destination) || !claims.claim_temp(entry.temp_path) ||
        !claims.claim_temp(entry.backup_path)) {
      return fail(std::string(kZentoloPrefix) + "conflit de noms : " + *name + " (" + shown(entry.destination) + ")");
    }
    planned.push_back(std::move(entry));
  }
  for (const ZentoloEntry& entry : planned) {
    auto reader = archive->open_entry(entry.index);
    if (!reader) return unreadable(entry.index, reader.error().text);
    if (auto created = create_parent_folders(entry.destination); !created) return created;
    guard.current_temp = entry.temp_path;
    const std::string write_prefix = "écriture de " + shown(entry.temp_path) + " : ";
    auto file = create_temp_file(entry.temp_path);
    if (!file) return fail(write_prefix + file.error());
    auto digest = copy_hashed(
        **reader, file->get(),
        {std::string(kZentoloPrefix) + "lecture de " + entry.relative.text() + " : ", write_prefix}, nullptr);
    if (!digest) return fail(std::move(digest.error()));
    if (auto closed = close_file(std::move(*file), write_prefix); !closed) return closed;
    guard.current_temp.reset();
    guard.staged.push_back({entry.temp_path, entry.destination, entry.backup_path, std::move(*digest), *root});
  }
  return {};
}

// The folder a file must land in: its own, or for a Zentolo file the Zentolo folder (its roms
// folder need not exist yet).
Result<fs::path> landing_folder(std::string_view software, const InstallDirs& dirs, const fs::path& folder) {
  if (software == "ZENTOLO") return zentolo_root_dir(dirs);
  return folder;
}

std::string install_failure(const fs::path& final_path, int number) {
  return "impossible d’installer " + shown(final_path) +
         " (fichier utilisé par une autre application ?) : " + errno_text(number);
}

// What became of the file that stood at a final path.
enum class Older {
  None,        // there was none
  Linked,      // it has a second name as well
  MovedAside,  // it has only the second name (a file system without hard links)
};

// The older file of every staged file, each to be kept under its backup name while the new
// ones go in. Whatever stands at a backup name now is no file of this installation's (the
// leftovers of earlier ones were settled when the folders were locked) and is removed, so a
// planted entry is never taken for the older file; where that fails, nothing has moved yet.
Result<std::vector<Backup>> plan_backups(const std::vector<StagedFile>& staged) {
  std::vector<Backup> backups;
  for (const StagedFile& file : staged) {
    auto older = platform::entry_state(file.final_path);
    if (!older) return fail(install_failure(file.final_path, EIO) + " (" + older.error() + ")");
    if (!*older) continue;
    std::error_code error;
    fs::remove(file.backup_path, error);
    if (error) return fail(install_failure(file.backup_path, error.value()));
    backups.push_back({file.landing, file.final_path, file.backup_path, (*older)->device, (*older)->inode});
  }
  return backups;
}

// Renames the staged file over the final path in one step, so that the name always holds the
// older file or the new one. The older file is first given a second name to come back from: a
// hard link, or where the file system has none, a rename (the name is then empty for a moment;
// a stop there is mended by the next installation from the record).
Result<Older> move_into_place(const StagedFile& staged) {
  std::error_code error;
  const fs::file_status existing = fs::symlink_status(staged.final_path, error);
  // A folder at a file's path is not replaced: it is no older version of the file.
  if (fs::is_directory(existing)) return fail(install_failure(staged.final_path, EISDIR));
  Older older = Older::None;
  if (fs::exists(existing)) {
    older = Older::Linked;
    fs::create_hard_link(staged.final_path, staged.backup_path, error);
    if (error) {
      older = Older::MovedAside;
      fs::rename(staged.final_path, staged.backup_path, error);
      if (error) return fail(install_failure(staged.final_path, error.value()));
    }
  }
  fs::rename(staged.temp_path, staged.final_path, error);
  if (error) {
    std::error_code ignored;
    if (older == Older::Linked) fs::remove(staged.backup_path, ignored);
    if (older == Older::MovedAside) fs::rename(staged.backup_path, staged.final_path, ignored);
    return fail(install_failure(staged.final_path, error.value()));
  }
  return older;
}

// The folders whose names changed, each once: flushed so that the renames survive a crash.
void flush_folders_of(const std::vector<StagedFile>& staged) {
  std::vector<fs::path> folders;
  for (const StagedFile& file : staged) {
    for (const fs::path& folder : {file.final_path.parent_path(), file.temp_path.parent_path()}) {
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
  }
  for (const fs::path& folder : folders) platform::flush_folder(folder);
}

// The rename pass: every staged file in place in the order it was written, or, when one cannot
// be, every one moved so far taken back out and its older file put back, so that the folders
// hold what they held before. The older files are written down before the first one moves, so
// an installation stopped on the way is mended by the next one; they are deleted, and digests
// stored, only once all are in.
Status commit_staged(StagedFiles& guard, LockedFolders& folders) {
  auto backups = plan_backups(guard.staged);
  if (!backups) return fail(std::move(backups.error()));
  if (auto recorded = folders.record(*backups); !recorded) {
    return fail("impossible d’installer : " + recorded.error());
  }
  std::vector<std::pair<const StagedFile*, Older>> moved;
  for (const StagedFile& staged : guard.staged) {
    auto older = move_into_place(staged);
    if (!older) {
      for (auto undo = moved.rbegin(); undo != moved.rend(); ++undo) {
        std::error_code ignored;
        if (undo->second == Older::None) {
          fs::remove(undo->first->final_path, ignored);
        } else {
          fs::rename(undo->first->backup_path, undo->first->final_path, ignored);
        }
      }
      flush_folders_of(guard.staged);
      folders.forget();
      return fail(std::move(older.error()));
    }
    moved.emplace_back(&staged, *older);
  }
  guard.committed = true;
  for (const auto& [staged, older] : moved) {
    std::error_code ignored;
    if (older != Older::None) fs::remove(staged->backup_path, ignored);
    file_hash::refresh_md5_cache_entry(staged->final_path, staged->digest);
  }
  flush_folders_of(guard.staged);
  folders.forget();
  return {};
}

// The folders every installation and uninstallation locks: all of the set-up's, so that two of
// them run one after the other and each settles what any stopped one left in the records.
std::vector<fs::path> install_folders(const InstallDirs& dirs) {
  std::vector<fs::path> folders = {dirs.tables_dir, dirs.roms_dir};
  if (dirs.zentolo_dir) folders.push_back(*dirs.zentolo_dir);
  return folders;
}

// Locks the set-up's folders and every folder the files land in; a folder a file needs that is
// still missing (the Zentolo folder) is made first.
Result<LockedFolders> lock_landing_folders(const std::vector<PlannedFile>& plan, const InstallDirs& dirs,
                                           const FolderWait& wait) {
  std::vector<fs::path> folders = install_folders(dirs);
  for (const PlannedFile& file : plan) {
    std::error_code error;
    fs::create_directories(file.landing, error);
    if (error || !fs::is_directory(file.landing, error)) {
      const int number = error ? error.value() : ENOTDIR;
      return fail("impossible de créer le répertoire " + shown(file.landing) + " : " + errno_text(number));
    }
    folders.push_back(file.landing);
  }
  return LockedFolders::lock(folders, wait);
}

}  // namespace

Status install_table_package(const zip::Archive& archive, const std::vector<ManifestFileEntry>& files,
                             const InstallDirs& dirs, const ProgressCallback& progress, const FolderWait& wait) {
  // Pass 1: plan, nothing written.
  std::vector<PlannedFile> plan;
  PathClaims claims;
  std::uint64_t total_bytes = 0;
  for (const ManifestFileEntry& entry : files) {
    if (auto valid = validate_relative_filename(entry.original_filename); !valid) return valid;
    // The OS would read the name only up to a U+0000.
    if (core::holds_nul(entry.original_filename)) return fail(platform::invalid_name_text());
    if (auto valid = validate_entry_uuid(entry.uuid); !valid) return valid;
    auto folder = resolve_install_dir(dirs, entry.software, entry.subset);
    if (!folder) return fail(std::move(folder.error()));
    auto landing = landing_folder(entry.software, dirs, *folder);
    if (!landing) return fail(std::move(landing.error()));
    PlannedFile planned{&entry,
                        0,
                        *folder,
                        *landing,
                        install_path(*folder, entry.original_filename),
                        temp_path_in(*folder, entry.uuid),
                        backup_path_in(*folder, entry.uuid),
                        entry.original_filename + " (entrée " + entry.uuid + ")"};
    if (auto lands = check_landing(*landing, planned.final_path, entry.original_filename); !lands) return lands;
    if (!fits_system_limits(*landing, planned.temp_path)) return fail("Invalid uuid (too long): " + entry.uuid);
    auto index = archive.locate(entry.uuid);
    const auto missing = [&](const std::string& text) {
      return fail("entrée ZIP « " + entry.uuid + " » introuvable : " + text);
    };
    if (!index) return missing(index.error().text);
    planned.index = *index;
    auto info = archive.entry_info(*index);
    if (!info) return missing(info.error().text);
    if (info->encrypted) return fail("entrée ZIP « " + entry.uuid + " » chiffrée (non prise en charge)");
    total_bytes = saturating_add(total_bytes, info->size);
    if (!claims.claim_final(planned.final_path) || !claims.claim_temp(planned.temp_path) ||
        !claims.claim_temp(planned.backup_path)) {
      return fail("conflit de noms dans le package : " + planned.label + " (" + shown(planned.final_path) + ", " +
                  shown(planned.temp_path) + ")");
    }
    plan.push_back(std::move(planned));
  }
  Progress percent(total_bytes, progress);
  if (plan.empty()) {
    percent.report(100);
    return {};
  }

  auto locked = lock_landing_folders(plan, dirs, wait);
  if (!locked) return fail(std::move(locked.error()));

  // Pass 2: write and check every file next to its target.
  StagedFiles guard;
  for (const PlannedFile& file : plan) {
    if (auto created = create_parent_folders(file.final_path); !created) return created;
    guard.current_temp = file.temp_path;
    auto reader = archive.open_entry(file.index);
    if (!reader) return fail("entrée ZIP « " + file.entry->uuid + " » introuvable : " + reader.error().text);
    auto out = create_temp_file(file.temp_path);
    if (!out) return fail("impossible d’écrire le fichier temporaire " + shown(file.temp_path) + " : " + out.error());
    const std::string write_prefix = "écriture de " + shown(file.temp_path) + " : ";
    auto digest = copy_hashed(**reader, out->get(), {"lecture de " + file.label + " dans le package : ", write_prefix},
                              [&](std::size_t chunk) { percent.add(chunk); });
    if (!digest) return fail(std::move(digest.error()));
    if (auto closed = close_file(std::move(*out), write_prefix); !closed) return closed;
    const std::string expected = ascii_lower_trimmed(file.entry->md5);
    if (*digest != expected) {
      return fail("MD5 incorrect pour " + file.label + " : manifeste = " + expected + ", calculé = " + *digest);
    }
    guard.current_temp.reset();
    guard.staged.push_back({file.temp_path, file.final_path, file.backup_path, std::move(*digest), file.landing});
    if (is_zentolo_archive(file.entry->software, file.entry->subset)) {
      if (auto unpacked = unpack_zentolo_archive(file.temp_path, dirs, guard, claims); !unpacked) return unpacked;
    }
  }

  // Pass 3: everything in place, or nothing.
  return commit_staged(guard, *locked);
}

Result<command_args::PackageManifest> install_table_file(std::string_view table_path, const InstallDirs& dirs,
                                                         const ProgressCallback& progress,
                                                         std::string_view public_key_pem, const FolderWait& wait) {
  const auto exists = [](const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
  };
  // A U+0000 would make every call below read a shorter path than the one given.
  for (const fs::path& given : {dirs.tables_dir, dirs.roms_dir, core::path_from_utf8(table_path)}) {
    if (core::holds_nul(given.native())) return fail(platform::invalid_name_text());
  }
  if (!exists(dirs.tables_dir)) return fail("VPX Tables directory not found: " + shown(dirs.tables_dir));
  if (!exists(dirs.roms_dir)) return fail("VPX ROMs directory not found: " + shown(dirs.roms_dir));
  const fs::path package = core::path_from_utf8(table_path);
  if (!exists(package)) return fail("Table file not found: " + std::string(table_path));
  command_args::PackageManifest manifest;
  {
    auto archive = zip::Archive::open(package);
    if (!archive) {
      if (archive.error().kind == zip::ZipError::Kind::Io)
        return fail("ouverture du package : " + archive.error().text);
      return fail("archive ZIP invalide : " + archive.error().text);
    }
    auto bytes = signature::verify_package_signature(*archive, public_key_pem);
    if (!bytes) return fail("signature du package : " + bytes.error().text());
    auto decoded = command_args::decode_package_manifest(*bytes);
    if (!decoded) return fail("manifest.json invalide : " + decoded.error());
    manifest = std::move(*decoded);
    if (auto installed = install_table_package(*archive, manifest.files, dirs, progress, wait); !installed) {
      return fail(std::move(installed.error()));
    }
  }
  // The archive is closed by now: Windows cannot delete an open file.
  std::error_code error;
  if (!fs::remove(package, error) || error) {
    const int number = error ? error.value() : ENOENT;
    log::warn(kLogTarget,
              "install_table: impossible de supprimer le package " + shown(package) + " : " + errno_text(number));
  }
  return manifest;
}

Result<command_args::PackageManifest> install_table_file(std::string_view table_path, const InstallDirs& dirs,
                                                         const ProgressCallback& progress, const FolderWait& wait) {
  return install_table_file(table_path, dirs, progress, build::kPackagePublicKey, wait);
}

Result<nlohmann::ordered_json> install_table(ProgressCallback on_progress, NoticeCallback on_notice,
                                             std::string table_path, std::string tables_dir, std::string roms_dir,
                                             std::optional<std::string> base_dir) {
  const InstallDirs dirs = install_dirs_from_args(tables_dir, roms_dir, base_dir);
  FolderWait wait;
  wait.on_waiting = std::move(on_notice);
  auto manifest = install_table_file(table_path, dirs, on_progress, wait);
  if (!manifest) return fail(std::move(manifest.error()));
  return signature::manifest_to_json(*manifest);
}

Status uninstall_table_files(const std::vector<InstalledFileEntry>& files, const InstallDirs& dirs,
                             const FolderWait& wait) {
  // As an installation locks them, so that none puts a file back between the deletions.
  auto locked = LockedFolders::lock(install_folders(dirs), wait);
  if (!locked) return fail(std::move(locked.error()));
  std::vector<std::string> failures;
  for (const InstalledFileEntry& entry : files) {
    if (auto valid = validate_relative_filename(entry.filename); !valid) {
      failures.push_back(std::move(valid.error()));
      continue;
    }
    // Read up to a U+0000, the name would delete a file that was not listed.
    if (core::holds_nul(entry.filename)) {
      failures.push_back(platform::invalid_name_text());
      continue;
    }
    auto folder = resolve_install_dir(dirs, entry.software, entry.subset);
    if (!folder) {
      failures.push_back(std::move(folder.error()));
      continue;
    }
    const fs::path path = install_path(*folder, entry.filename);
    file_hash::purge_md5_cache(path);
    const auto metadata = platform::file_metadata(path);
    if (!metadata) continue;
    // A link inside the folder must not lead the deletion outside it.
    auto landing = landing_folder(entry.software, dirs, *folder);
    if (!landing) {
      failures.push_back(std::move(landing.error()));
      continue;
    }
    if (auto lands = check_landing(*landing, path, entry.filename); !lands) {
      failures.push_back(std::move(lands.error()));
      continue;
    }
    // Only files are deleted: a folder standing at a file's path stays and is reported.
    if (metadata->is_directory) {
      failures.push_back(shown(path) + " : " + errno_text(static_cast<int>(std::errc::is_a_directory)));
      continue;
    }
    std::error_code error;
    fs::remove(path, error);
    if (error) failures.push_back(shown(path) + " : " + errno_text(error.value()));
  }
  if (failures.empty()) return {};
  std::string text = "Impossible de supprimer certains fichiers (VPX est-il encore ouvert ?) :\n";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) text += '\n';
    text += failures[i];
  }
  return fail(std::move(text));
}

Result<nlohmann::ordered_json> uninstall_table(std::vector<InstalledFileEntry> files, std::string tables_dir,
                                               std::string roms_dir, std::optional<std::string> base_dir) {
  const InstallDirs dirs = install_dirs_from_args(tables_dir, roms_dir, base_dir);
  FolderWait wait;
  wait.on_waiting = [](const std::string& text) { log::info(kLogTarget, "uninstall_table: " + text); };
  if (auto removed = uninstall_table_files(files, dirs, wait); !removed) return fail(std::move(removed.error()));
  return nullptr;
}

}  // namespace tavrix::table_installer
