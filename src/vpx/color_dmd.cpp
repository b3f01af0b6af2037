/*
 * Keeps downloaded colour sets on disk, one folder per key made of the cleaned game code and the
 * version. A store checks the names and sources, gathers the files in a staging folder beside the
 * target, confirms that the set is complete, swaps it in by renaming, and only then deletes the
 * game's other versions. A lookup builds the same key and applies the same completeness test, but
 * writes nothing. The last two functions wrap both as JSON answers. Staging and retired names
 * derive from the key, so two stores of one key must not overlap.
 */
#include "vpx/color_dmd.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/debug_text.hpp"
#include "core/unicode_text.hpp"
#include "platform/thread.hpp"

namespace tavrix::color_dmd {
namespace {

namespace fs = std::filesystem;

// color_dmd_set_complete spells these names out again. Change both together, or a store ends in
// "incomplete Color DMD cache".
constexpr std::array<std::string_view, 1> kPacFiles = {"pin2dmd.pac"};
constexpr std::array<std::string_view, 2> kVniFiles = {"pin2dmd.vni", "pin2dmd.pal"};
// Beside the key's folder; a name no key can have (a version holds no ".").
constexpr std::string_view kStagingSuffix = ".staging";
// Holds the previous set while swap_in runs. The dot also makes remove_other_versions pass over
// such a folder, since what follows the prefix is then no version.
constexpr std::string_view kRetiredSuffix = ".retired";

// The missing "-" matters: it lets remove_other_versions find the version after the last dash of a
// key.
bool is_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_version(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, is_version_char);
}

// Accepts ASCII only, so validate_color_dmd_key can narrow an accepted code point to char without
// loss.
bool is_code_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Text for the page and for names read from disk: bytes that are not UTF-8 become U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    if (const auto point = core::decode_utf8(bytes)) {
      out.append(bytes.substr(0, point->length));
      bytes.remove_prefix(point->length);
    } else {
      core::append_utf8(out, U'\uFFFD');
      // Skipping a single byte keeps the loop advancing and lets decoding resume at the next valid
      // character.
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::string path_text(const fs::path& path) {
  return lossy_utf8(path.native());
}

std::string path_error(const fs::path& path, const std::error_code& error) {
  return path_text(path) + " : " + platform::os_error_text(error);
}

// A path that cannot be examined counts as not a file, so callers need no separate error case.
bool is_plain_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

Status move_into(const DownloadedColorFile& file, const fs::path& folder) {
  const fs::path source = core::path_from_utf8(file.path);
  const fs::path target = folder / core::path_from_utf8(file.name);
  std::error_code error;
  // A rename within one file system moves the file without copying its data and replaces a target
  // of that name. Any failure leads to the copy below, and only a failed copy is reported.
  fs::rename(source, target, error);
  if (!error) return {};
  // Another file system: copy, then let the source go (a failure to delete it is harmless).
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
  if (error) return fail("cannot cache " + file.name + " : " + platform::os_error_text(error));
  fs::remove(source, error);
  return {};
}

// Puts the complete staging folder in the target's place; the old set is kept until then.
Status swap_in(const fs::path& staging, const fs::path& target) {
  std::error_code error;
  const fs::path retired = target.string() + std::string(kRetiredSuffix);
  // A retired folder left by an interrupted swap would block the rename below, because a folder
  // cannot be renamed onto one that has contents.
  remove_quietly(retired);
  // Looks at the entry itself rather than through a link, so a dangling link at the target is also
  // moved aside.
  const bool had_old = fs::exists(fs::symlink_status(target, error));
  if (had_old) {
    fs::rename(target, retired, error);
    if (error) return fail(path_error(target, error));
  }
  fs::rename(staging, target, error);
  if (error) {
    // The text is taken before the rollback, which has its own error code, so the caller learns
    // why the swap failed.
    const std::string text = path_error(target, error);
    std::error_code ignored;
    if (had_old) fs::rename(retired, target, ignored);
    return fail(text);
  }
  if (had_old) remove_quietly(retired);
  return {};
}

// Deletes sibling folders that differ from the key only in the version. For the key "afm-2" the
// prefix is "afm-": "afm-1" goes, while "afm-x-3" stays because "x-3" holds a dash and is no
// version.
void remove_other_versions(const fs::path& root, const std::string& key) {
  const std::string prefix = key.substr(0, key.rfind('-') + 1);
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) return;
  for (const auto& entry : it) {
    const std::string name = lossy_utf8(entry.path().filename().native());
    if (name == key || !name.starts_with(prefix) || !is_version(std::string_view(name).substr(prefix.size()))) {
      continue;
    }
    std::error_code kind_error;
    if (!entry.is_directory(kind_error)) continue;
    remove_quietly(entry.path());
  }
}

}  // namespace

std::span<const std::string_view> color_dmd_file_names(ColorDmdFormat format) {
  if (format == ColorDmdFormat::Pac) return kPacFiles;
  return kVniFiles;
}

Result<fs::path> color_dmd_root(const AppHandle& app) {
  auto local = app.folder(AppFolder::AppLocal);
  if (!local) return fail(std::move(local.error()));
  return *local / "colordmd";
}

// Each code point outside the accepted set, and each byte that does not decode, becomes one "_":
// "a/b" with version "2" gives "a_b-2". The version is never repaired, only accepted or refused.
Result<std::string> validate_color_dmd_key(std::string_view game_code, std::string_view version) {
  if (!is_version(version)) return fail("invalid Color DMD version " + std::string(version));
  std::string clean;
  std::string_view rest = core::trim_white_space(game_code);
  while (!rest.empty()) {
    const auto point = core::decode_utf8(rest);
    if (point && is_code_char(point->point)) {
      clean += static_cast<char>(point->point);
    } else {
      clean += '_';
    }
    rest.remove_prefix(point ? point->length : 1);
  }
  // A code that is empty after trimming, or made of dots alone such as "..", names no game and is
  // refused.
  if (clean.empty() || std::ranges::all_of(clean, [](char c) { return c == '.'; })) {
    return fail("invalid game code " + std::string(game_code));
  }
  return clean + "-" + std::string(version);
}

std::optional<ColorDmdFormat> color_dmd_set_complete(const fs::path& folder) {
  if (is_plain_file(folder / "pin2dmd.pac")) return ColorDmdFormat::Pac;
  // One file of the pair is not enough; the folder then counts as holding no set.
  if (is_plain_file(folder / "pin2dmd.vni") && is_plain_file(folder / "pin2dmd.pal")) return ColorDmdFormat::Vni;
  return std::nullopt;
}

Result<std::string> store_color_dmd_files(const AppHandle& app, std::string_view game_code, std::string_view version,
                                          ColorDmdFormat format, std::span<const DownloadedColorFile> files) {
  auto root = color_dmd_root(app);
  if (!root) return fail(std::move(root.error()));
  std::error_code error;
  // Runs before the key is checked, so a refused key can still leave the empty root folder behind.
  fs::create_directories(*root, error);
  if (error) return fail(path_error(*root, error));
  auto key = validate_color_dmd_key(game_code, version);
  if (!key) return fail(std::move(key.error()));

  std::vector<std::string> given;
  for (const auto& file : files) given.push_back(file.name);
  // Sorting both lists makes the order of the downloads irrelevant, while a missing, extra or
  // repeated name still differs. The exact match also means that move_into joins only the known
  // file names to the staging folder.
  std::ranges::sort(given);
  std::vector<std::string> expected(color_dmd_file_names(format).begin(), color_dmd_file_names(format).end());
  std::ranges::sort(expected);
  if (given != expected) {
    return fail("unexpected Color DMD files " + core::debug_quoted_list(given) + " for " +
                std::string(command_args::debug_name(format)));
  }
  // Every download is checked before any is moved, so a failed store consumes none of them.
  for (const auto& file : files) {
    if (!is_plain_file(core::path_from_utf8(file.path))) return fail("downloaded file not found: " + file.path);
  }

  const fs::path target = *root / *key;
  const fs::path staging = *root / (*key + std::string(kStagingSuffix));
  // Files left from an interrupted store must not count towards this set.
  remove_quietly(staging);
  fs::create_directories(staging, error);
  if (error) return fail(path_error(staging, error));
  // Failures from here on pass through this, so that no partial staging folder stays behind.
  const auto abandon = [&](std::string text) -> Result<std::string> {
    remove_quietly(staging);
    return fail(std::move(text));
  };
  for (const auto& file : files) {
    // Checked again because a source can be gone by now, for example when two entries name the
    // same path and the first move took it.
    if (!is_plain_file(core::path_from_utf8(file.path))) return abandon("downloaded file not found: " + file.path);
    if (auto moved = move_into(file, staging); !moved) return abandon(std::move(moved.error()));
  }
  if (color_dmd_set_complete(staging) != format) return abandon("incomplete Color DMD cache");
  if (auto swapped = swap_in(staging, target); !swapped) return abandon(std::move(swapped.error()));

  // Comes last, so a failed store never costs the game its other cached versions.
  remove_other_versions(*root, *key);
  return path_text(target);
}

Result<std::optional<std::string>> find_cached_color_dmd(const AppHandle& app, std::string_view game_code,
                                                         std::string_view version, ColorDmdFormat format) {
  auto root = color_dmd_root(app);
  if (!root) return fail(std::move(root.error()));
  auto key = validate_color_dmd_key(game_code, version);
  if (!key) return fail(std::move(key.error()));
  const fs::path folder = *root / *key;
  // A missing or partial set, or one of the other format, is a successful answer without a value.
  // Errors are kept for a bad key or an unavailable root.
  if (color_dmd_set_complete(folder) != format) return std::optional<std::string>();
  return std::optional<std::string>(path_text(folder));
}

Result<nlohmann::ordered_json> store_color_dmd(const AppHandlePtr& app, std::string_view game_code,
                                               std::string_view version, ColorDmdFormat format,
                                               const std::vector<DownloadedColorFile>& files) {
  auto folder = store_color_dmd_files(*app, game_code, version, format, files);
  if (!folder) return fail(std::move(folder.error()));
  return nlohmann::ordered_json(std::move(*folder));
}

Result<nlohmann::ordered_json> cached_color_dmd(const AppHandlePtr& app, std::string_view game_code,
                                                std::string_view version, ColorDmdFormat format) {
  auto folder = find_cached_color_dmd(*app, game_code, version, format);
  if (!folder) return fail(std::move(folder.error()));
  // A miss becomes JSON null, which the caller can tell apart from a failure.
  if (!*folder) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(std::move(**folder));
}

}  // namespace tavrix::color_dmd
