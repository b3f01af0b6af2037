/*
 * Works out where a NVRAM file belongs, copies it there and then disposes of the source.
 * install_nvram refuses texts holding a NUL, resolve_nvram_target applies the VPinMAME or the
 * Zentolo rule, and copy_nvram_file does the file work. The target is fully resolved before
 * anything is copied, so a refused name or folder leaves the source where it is. Once the target
 * is written the command succeeds: trouble with the cache or with deleting the source is only
 * logged.
 */
#include "packages/nvram_install.hpp"

#include <system_error>

#include "core/log.hpp"
#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "packages/table_installer.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_io.hpp"
#include "platform/thread.hpp"

namespace tavrix::table_installer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownEmulatorPrefix = "Émulateur inconnu pour la NVRAM : ";
constexpr std::string_view kZentoloPathMissingText = "chemin NVRAM Zentolo manquant";
constexpr std::string_view kZentoloPathInvalidPrefix = "chemin NVRAM Zentolo invalide : ";
constexpr std::string_view kZentoloPathEmptyText = "chemin NVRAM Zentolo vide";
constexpr std::string_view kInvalidPathText = "Invalid path";
constexpr std::string_view kNvramDirNotFoundPrefix = "VPX NVRAM directory not found: ";
constexpr std::string_view kSourceNotFoundPrefix = "NVRAM file not found: ";
constexpr std::string_view kCopyFailedPrefix = "impossible de copier le fichier NVRAM : ";
constexpr std::string_view kCacheWarningPrefix = "install_nvram: impossible de mettre en cache ";
constexpr std::string_view kDeleteWarningPrefix = "install_nvram: impossible de supprimer ";

// Looks at the name itself, so a link counts as present even when its target is gone.
bool exists_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The first argument is a path whose parent counts, not a folder to search in: with
// C:\VPinMAME\setup64.exe and the ROM name afm_113b, the target is afm_113b.nv in
// C:\VPinMAME\nvram.
Result<fs::path> resolve_vpinmame_target(std::string_view vpm_setup_path, std::string_view rom_name) {
  if (auto valid = validate_relative_filename(rom_name); !valid) return fail(valid.error());
  const auto parent = core::win_path::parent(vpm_setup_path);
  if (!parent) return fail(std::string(kInvalidPathText));
  const fs::path nvram_dir = core::path_from_utf8(*parent) / "nvram";
  std::error_code error;
  // The nvram folder must already be there; it is not created, and any failure to read its status
  // is reported as not found.
  static_cast<void>(fs::status(nvram_dir, error));
  if (error) return fail(std::string(kNvramDirNotFoundPrefix) + core::path_to_utf8(nvram_dir));
  const std::string file_name = std::string(rom_name) + ".nv";
  const fs::path target = install_path(nvram_dir, file_name);
  if (!fits_system_limits(nvram_dir, target)) return fail("Invalid filename (too long): " + std::string(rom_name));
  // A ROM name with sub-folders may meet a link inside the nvram folder; only judge what exists.
  if (exists_no_follow(target.parent_path())) {
    if (auto lands = check_landing(nvram_dir, target, rom_name); !lands) return fail(std::move(lands.error()));
  }
  return target;
}

}  // namespace

// Despite the name, the result is the path the file is copied to, not a folder. The path is
// trimmed and normalised, joined to the Zentolo root, and refused if it is empty, too long or
// lands where check_landing objects.
Result<fs::path> resolve_zentolo_nvram_dir(const std::optional<fs::path>& zentolo_dir, std::string_view relative_path) {
  InstallDirs dirs;
  dirs.zentolo_dir = zentolo_dir;
  auto folder = zentolo_root_dir(dirs);
  if (!folder) return fail(folder.error());
  auto relative = normalize_relative_path(core::trim_white_space(relative_path));
  if (!relative) return fail(std::string(kZentoloPathInvalidPrefix) + relative.error());
  // An empty path would make the root folder itself the target of the copy.
  if (relative->empty()) return fail(std::string(kZentoloPathEmptyText));
  const fs::path target = relative->join_to(*folder);
  if (!fits_system_limits(*folder, target)) {
    return fail(std::string(kZentoloPathInvalidPrefix) + std::string(kZentoloPrefix) +
                "Invalid filename (too long): " + std::string(relative_path));
  }
  // The folder holding the file must exist before the landing check. The VPinMAME rule is looser
  // here: it skips that check when the target's folder is absent.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : *folder;
  std::error_code error;
  if (!fs::is_directory(parent, error)) {
    return fail("Dossier de la NVRAM Zentolo introuvable (" + core::path_to_utf8(parent) +
                "). Réinstallez la table depuis le store.");
  }
  if (auto lands = check_landing(*folder, target, relative_path); !lands) {
    return fail(std::string(kZentoloPathInvalidPrefix) + std::string(kZentoloPrefix) + lands.error());
  }
  return target;
}

Result<fs::path> resolve_nvram_target(std::optional<std::string_view> emulator, std::string_view vpm_setup_path,
                                      std::string_view rom_name, std::optional<std::string_view> vpx_executable,
                                      std::optional<std::string_view> nvram_relative_path) {
  // Absent and blank both come out empty and mean VPinMAME. Spaces around the name are dropped,
  // but case counts: "Zentolo" is refused as unknown.
  const std::string_view chosen = emulator ? core::trim_white_space(*emulator) : std::string_view();
  if (chosen == "zentolo") {
    // The same folder rule as table installation: beside VPinballX64.exe, or inside a given folder.
    const InstallDirs dirs = install_dirs_from_args("", "", vpx_executable);
    if (!nvram_relative_path) return fail(std::string(kZentoloPathMissingText));
    return resolve_zentolo_nvram_dir(dirs.zentolo_dir, *nvram_relative_path);
  }
  if (!chosen.empty() && chosen != "vpinmame") return fail(std::string(kUnknownEmulatorPrefix) + std::string(chosen));
  return resolve_vpinmame_target(vpm_setup_path, rom_name);
}

Status copy_then_rename(const fs::path& source, const fs::path& target) {
  auto copied = platform::copy_file_replacing(source, target, kMaxNvramBytes);
  if (copied) return {};
  using Kind = platform::FileCopyError::Kind;
  switch (copied.error().kind) {
    case Kind::TooLarge:
      // Shifting by 20 turns bytes into whole MiB: a limit of 16,777,216 bytes would be shown as
      // 16.
      return fail(std::string(kCopyFailedPrefix) + "le fichier dépasse " + std::to_string(kMaxNvramBytes >> 20) +
                  " Mio, bien plus qu’une NVRAM");
    case Kind::NotRegular:
      return fail(std::string(kCopyFailedPrefix) + copied.error().text +
                  " n’est pas un fichier ordinaire (lien, tube ou périphérique)");
    case Kind::Io:
      break;
  }
  return fail(std::string(kCopyFailedPrefix) + copied.error().text);
}

// The order protects the data: the target is written first, and only then may the source be moved,
// copied to the cache or deleted. A failed first copy returns with the source still in place.
Status copy_nvram_file(const fs::path& source, const fs::path& target, bool keep_source,
                       std::optional<std::string_view> cache_path) {
  std::error_code error;
  static_cast<void>(fs::status(source, error));
  if (error) return fail(std::string(kSourceNotFoundPrefix) + core::path_to_utf8(source));
  if (auto copied = copy_then_rename(source, target); !copied) return copied;
  // Keeping the source also skips the cache, so cache_path has no effect in that case.
  if (keep_source) return {};

  // A source renamed onto the cache path (even onto itself) has been moved away.
  bool renamed = false;
  // A blank cache path counts as none: no warning is logged and the source is simply deleted
  // below.
  if (cache_path && !core::trim_white_space(*cache_path).empty()) {
    const fs::path cache = core::path_from_utf8(*cache_path);
    bool cached = false;
    if (const auto parent = core::win_path::parent(*cache_path)) {
      std::error_code made;
      // An empty parent means a bare file name, with no folder to make; the error then stays clear
      // and the move goes ahead.
      if (!parent->empty()) fs::create_directories(core::path_from_utf8(*parent), made);
      if (!made) {
        std::error_code moved;
        fs::rename(source, cache, moved);
        // Only a successful rename sets renamed. After the fallback copy the source still exists,
        // so it stays false and the deletion below removes the source.
        renamed = cached = !moved;
        // Across volumes a rename cannot work; a whole copy still serves the next game.
        if (!cached) cached = copy_then_rename(source, cache).has_value();
      }
    }
    if (!cached) log::warn(kLogTarget, std::string(kCacheWarningPrefix) + std::string(*cache_path));
  }

  // The source goes even when caching failed, because the target already holds the content. The
  // check on the name avoids a deletion attempt when something else has already removed it.
  if (!renamed && exists_no_follow(source)) {
    std::error_code removed;
    fs::remove(source, removed);
    if (removed) {
      log::warn(kLogTarget, std::string(kDeleteWarningPrefix) + core::path_to_utf8(source) + " : " +
                                platform::os_error_text(removed));
    }
  }
  return {};
}

// Resolves the target, then copies. When keep_source is not given it counts as false, so by
// default the source is moved to the cache or deleted.
Result<nlohmann::ordered_json> install_nvram(std::string_view nvram_path, std::string_view vpx_base_dir,
                                             std::string_view rom_name, std::optional<bool> keep_source,
                                             std::optional<std::string_view> cache_path,
                                             std::optional<std::string_view> emulator,
                                             std::optional<std::string_view> vpx_executable,
                                             std::optional<std::string_view> nvram_relative_path) {
  // No OS path may hold U+0000; the calls below would read such a text cut short.
  for (const auto text : {std::optional(nvram_path), std::optional(vpx_base_dir), std::optional(rom_name), cache_path,
                          emulator, vpx_executable, nvram_relative_path}) {
    // Optional arguments that are absent are skipped; an argument holding a NUL is refused even if
    // the chosen emulator would not use it.
    if (text && core::holds_nul(*text)) return fail(platform::invalid_name_text());
  }
  auto target = resolve_nvram_target(emulator, vpx_base_dir, rom_name, vpx_executable, nvram_relative_path);
  if (!target) return fail(std::move(target.error()));
  if (auto copied = copy_nvram_file(core::path_from_utf8(nvram_path), *target, keep_source.value_or(false), cache_path);
      !copied) {
    return fail(std::move(copied.error()));
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tavrix::table_installer
