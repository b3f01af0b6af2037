/*
 * Checks an installed table against its manifest before launch and stops at the first mismatch.
 * verify_installed_files tests the manifest as a whole, then each entry's name, folder, presence
 * and MD5; for a Zentolo archive it goes on to verify_zentolo_archive_files, which compares the
 * unpacked files with the archive's own contents. Those contents come from ZentoloArchiveIndex, or
 * from read_listing on a miss. The archive's own digest has to match first, because the index is
 * keyed by the expected MD5 and not by what was read.
 */
#include "launch/play_verify.hpp"

#include <system_error>

#include "core/unicode_text.hpp"
#include "packages/file_hash.hpp"
#include "packages/zip_archive.hpp"
#include "platform/file_io.hpp"
#include "platform/file_read.hpp"

namespace tavrix::play_verify {
namespace {

namespace fs = std::filesystem;
using command_args::InstalledFileEntry;

// Closes the parenthesis that the calling message opened before the path.
constexpr std::string_view kReinstall = "). Réinstallez la table depuis le store.";

std::string shown(const fs::path& path) {
  return core::path_to_utf8(path);
}

// Changes A to Z only and leaves other bytes alone, so UTF-8 text stays intact and no locale
// matters.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_zentolo_archive(const InstalledFileEntry& entry) {
  return entry.software == "ZENTOLO" && entry.subset == "root";
}

// A Zentolo archive fits any rom code, even an empty one. A PINMAME rom must match exactly, with
// or without its last extension: abc.zip fits abc, and a.b.zip fits a.b but not a. The comparison
// is case-sensitive.
bool fits_rom(const InstalledFileEntry& entry, std::string_view rom) {
  if (is_zentolo_archive(entry)) return true;
  if (entry.software != "PINMAME" || entry.subset != "roms" || rom.empty()) return false;
  if (entry.filename == rom) return true;
  const std::size_t dot = entry.filename.rfind('.');
  return dot != std::string::npos && std::string_view(entry.filename).substr(0, dot) == rom;
}

// The last component of a listing path (backslash-separated) is gbnv.txt, in any letter case.
bool is_gbnv(std::string_view path) {
  const std::size_t cut = path.rfind('\\');
  return ascii_lower(cut == std::string_view::npos ? path : path.substr(cut + 1)) == "gbnv.txt";
}

// Decompresses and hashes the archive's file entries in order. One bad entry fails the whole
// listing, so a partial listing is never returned or stored.
Result<ArchiveListing> read_listing(const fs::path& archive_path) {
  auto archive = zip::Archive::open(archive_path);
  if (!archive) {
    // An I/O failure is reported as such; other failures to open are put down to the archive's
    // content.
    if (archive.error().kind == zip::ZipError::Kind::Io)
      return fail(shown(archive_path) + " : " + archive.error().text);
    return fail(shown(archive_path) + " : archive invalide : " + archive.error().text);
  }
  ArchiveListing listing;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    const auto unreadable = [i](const std::string& text) {
      return fail("archive Zentolo : entrée " + std::to_string(i) + " illisible : " + text);
    };
    auto reader = archive->open_entry(i);
    if (!reader) return unreadable(reader.error().text);
    auto raw = archive->raw_name(i);
    if (!raw) return unreadable(raw.error().text);
    // A name ending in either slash is a folder and has no content to compare. The entry is still
    // opened first, so an unreadable folder entry fails the listing too.
    if (!raw->empty() && (raw->back() == '/' || raw->back() == '\\')) continue;
    auto name = table_installer::zentolo_entry_name(*archive, i);
    if (!name) return fail(std::move(name.error()));
    auto relative = table_installer::normalize_relative_path(*name);
    if (!relative) return fail(std::move(relative.error()));
    // The reader opened above is consumed here, after the name has been accepted, so an entry with
    // a bad path is never decompressed.
    auto digest = file_hash::md5_reader(std::move(*reader));
    if (!digest) return fail("archive Zentolo : lecture de " + *name + " : " + digest.error());
    listing.push_back({relative->text(), std::move(*digest)});
  }
  return listing;
}

}  // namespace

// Returns a copy, so the lock is released before the caller starts hashing files. A miss and an
// unusable index look the same, and both make the caller read the archive.
std::optional<ArchiveListing> ZentoloArchiveIndex::lookup(const std::string& key) {
  auto listings = listings_.lock();
  if (!listings) return std::nullopt;
  const auto found = (*listings)->find(key);
  if (found == (*listings)->end()) return std::nullopt;
  return found->second;
}

void ZentoloArchiveIndex::store(const std::string& key, const ArchiveListing& listing) {
  auto listings = listings_.lock();
  if (!listings) return;
  // Called under the lock and before the insertion, so a hook that throws leaves the map without
  // the new listing.
  if (before_store_) before_store_(key);
  (*listings)->insert_or_assign(key, listing);
}

ZentoloArchiveIndex& process_zentolo_archive_index() {
  // A function-local static is built on first use, and C++ makes that safe when threads race for
  // it.
  static ZentoloArchiveIndex index;
  return index;
}

Result<std::vector<InstalledFileEntry>> parse_manifest_files(std::string_view json_text) {
  auto entries = command_args::decode_installed_files_json(json_text);
  if (!entries) return fail("Invalid manifest files JSON: " + entries.error());
  return entries;
}

Status verify_zentolo_archive_files(const fs::path& archive, std::string_view expected_md5, const fs::path& zentolo_dir,
                                    std::string_view label, ZentoloArchiveIndex& index) {
  // Brings the MD5 to the index's key form, so the same digest in upper case or with spaces around
  // it finds the same listing.
  const std::string key = ascii_lower(core::trim_white_space(expected_md5));
  std::optional<ArchiveListing> listing = index.lookup(key);
  if (!listing) {
    auto read = read_listing(archive);
    if (!read) return fail(std::move(read.error()));
    // If the index is unusable this stores nothing, but the check goes on with the listing just
    // read.
    index.store(key, *read);
    listing = std::move(*read);
  }
  const std::string prefix(label);
  for (const ArchiveMember& member : *listing) {
    if (is_gbnv(member.path)) continue;
    const fs::path path = table_installer::install_path(zentolo_dir, member.path);
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    if (!fs::is_regular_file(path, error)) {
      return fail(prefix + " : fichier introuvable (" + shown(path) + std::string(kReinstall));
    }
    auto digest = file_hash::cached_md5_file(path);
    if (!digest) return fail(prefix + " : impossible de lire le fichier (" + shown(path) + ").");
    if (*digest != member.digest) {
      return fail(prefix + " : fichier modifié ou corrompu (" + member.path + std::string(kReinstall));
    }
  }
  return {};
}

Status verify_installed_files(const std::vector<InstalledFileEntry>& files, std::string_view rom_code,
                              const table_installer::InstallDirs& dirs) {
  std::size_t tables = 0;
  // Adds 1 for each matching entry. Exactly one table is required, so none and two are both
  // refused with the same text.
  for (const InstalledFileEntry& entry : files) tables += entry.software == "VPX" && entry.subset == "tables";
  if (tables != 1) return fail("Fichier table VPX introuvable dans le manifeste d'installation.");

  const std::string_view rom = core::trim_white_space(rom_code);
  bool rom_found = false;
  // One fitting entry is enough. The scan covers the whole manifest before any file is hashed, so
  // a wrong rom code is reported without reading the disk.
  for (const InstalledFileEntry& entry : files) rom_found = rom_found || fits_rom(entry, rom);
  if (!rom_found) {
    return fail("ROM (" + std::string(rom_code) + ") introuvable ou incompatible avec le manifeste d'installation.");
  }

  for (const InstalledFileEntry& entry : files) {
    // The name is checked before it is joined to a folder or used in a path.
    if (auto valid = table_installer::validate_relative_filename(entry.filename); !valid) return valid;
    // Read up to a U+0000, the name would check another file than the one recorded.
    if (core::holds_nul(entry.filename)) return fail(platform::invalid_name_text());
    const std::string label = entry.software + "/" + entry.subset + " (" + entry.filename + ")";
    auto folder = table_installer::resolve_install_dir(dirs, entry.software, entry.subset);
    if (!folder) {
      if (is_zentolo_archive(entry)) return fail(std::move(folder.error()));
      return fail("Fichier non pris en charge dans le manifeste (" + entry.software + "/" + entry.subset +
                  "). Réinstallez la table.");
    }
    const fs::path path = table_installer::install_path(*folder, entry.filename);
    const std::string_view trimmed = core::trim_white_space(entry.md5);
    if (trimmed.empty()) {
      return fail(label +
                  " : somme de contrôle manquante dans le manifeste d'installation. Réinstallez la table depuis le "
                  "store.");
    }
    // The digests are compared byte for byte below, so an upper-case MD5 in the manifest has to be
    // lowered first.
    const std::string expected = ascii_lower(trimmed);
    if (!platform::file_metadata(path)) {
      return fail(label + " : fichier introuvable (" + shown(path) + std::string(kReinstall));
    }
    auto digest = file_hash::cached_md5_file(path);
    if (!digest) return fail(label + " : impossible de lire le fichier (" + shown(path) + ").");
    if (*digest != expected) {
      return fail(label + " : fichier modifié ou corrompu. Réinstallez la table depuis le store.");
    }
    // Reached only after the archive's digest equalled expected, which makes expected a valid
    // index key for the archive's contents. The files are looked for under the Zentolo root, not
    // beside the archive.
    if (is_zentolo_archive(entry)) {
      auto root = table_installer::zentolo_root_dir(dirs);
      if (!root) return fail(std::move(root.error()));
      if (auto archive = verify_zentolo_archive_files(path, expected, *root, label); !archive) return archive;
    }
  }
  return {};
}

Result<nlohmann::ordered_json> verify_table_play_files_command(std::string manifest_files_json, std::string rom_name,
                                                               std::string tables_dir, std::string roms_dir,
                                                               std::optional<std::string> base_dir) {
  const auto dirs = table_installer::install_dirs_from_args(tables_dir, roms_dir, base_dir);
  auto files = parse_manifest_files(manifest_files_json);
  if (!files) return fail(std::move(files.error()));
  if (auto verified = verify_installed_files(*files, rom_name, dirs); !verified)
    return fail(std::move(verified.error()));
  // Becomes JSON null, the page's sign that the checks passed.
  return nullptr;
}

}  // namespace tavrix::play_verify
