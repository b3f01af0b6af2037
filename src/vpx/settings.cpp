/*
 * Reads and rewrites VPinballX.ini, and starts programs or shows folders for the settings view.
 * The ini functions that touch the file run their work through with_ini_lock and use the helpers
 * ending in _locked, which rely on the caller holding the lock; that lock is the only state shared
 * between calls. The joystick change itself is a pure text transformation, and
 * disable_vpx_joystick_keys adds the reading and replacing around it. On the program side a path
 * is trimmed and tested for existence first, then for VPX and for shown folders compared as a real
 * path with the caller's folder lists, and only then handed to the platform layer.
 */
#include "vpx/settings.hpp"

#include <bitset>
#include <system_error>
#include <variant>

#include "core/guarded.hpp"
#include "core/ini_text.hpp"
#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "platform/atomic_file.hpp"
#include "platform/elevation.hpp"
#include "platform/file_io.hpp"
#include "platform/roaming_app_data.hpp"
#include "platform/spawn.hpp"
#include "platform/thread.hpp"
#include "resources/vpx_default_ini.hpp"

namespace tavrix::settings {
namespace {

namespace fs = std::filesystem;
namespace ini = core::ini;

constexpr std::string_view kExecutableNotConfiguredText = "Le chemin de l'exécutable n'est pas configuré.";
constexpr std::string_view kFileNotFoundPrefix = "Fichier introuvable : ";
constexpr std::string_view kNoParentPrefix = "Répertoire parent introuvable pour ";
constexpr std::string_view kLaunchFailedPrefix = "Impossible de lancer ";
constexpr std::string_view kExplorerFailedPrefix = "Impossible d'ouvrir l'explorateur : ";
constexpr std::string_view kDirectoryNotConfiguredText = "Le chemin du répertoire n'est pas configuré.";
constexpr std::string_view kDirectoryNotFoundPrefix = "Répertoire introuvable : ";
constexpr std::string_view kLockPoisonedPrefix = "VPinballX.ini lock poisoned: ";

// Held for every read-modify-write of VPinballX.ini, so that resets and page writes never interleave.
core::Guarded<std::monostate>& ini_lock() {
  // Built on first use, which the language makes thread-safe, so it does not depend on the order
  // in which other files' globals are initialised.
  static core::Guarded<std::monostate> lock;
  return lock;
}

// The guard lives until work() has returned, so the whole read-modify-write is covered. A poisoned
// lock is answered as an error without running the work, hence work must return a type that fail()
// converts to. The work uses the _locked helpers and not the public functions, which would ask for
// the lock again.
template <class F>
auto with_ini_lock(F&& work) -> decltype(work()) {
  auto guard = ini_lock().lock();
  if (!guard) return fail(std::string(kLockPoisonedPrefix) + guard.error().text());
  return work();
}

// Any lookup error answers false, not absence alone. The callers then try to create the item, and
// the outcome of that attempt decides.
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  static_cast<void>(fs::status(path, error));
  return !error;
}

// Replaces the file through a temporary file and a rename; a link keeps leading to it.
Status replace_file(const fs::path& target, std::string_view bytes) {
  return platform::replace_user_file(target, bytes, {.temp_suffix = kTempSuffix});
}

// Creates the target with these bytes unless a file of that name exists at that moment.
Result<bool> create_file_if_absent(const fs::path& target, std::string_view bytes) {
  return platform::create_user_file(target, bytes, kTempSuffix);
}

// A byte-order mark is left in the text, since fix_joystick_keys_text has to see it to keep it.
// The UTF-8 test matters because the text can end up in a JSON string, and the JSON library by
// default throws on invalid UTF-8 when it writes one out.
Result<std::string> read_utf8(const fs::path& path) {
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return bytes;
  if (!core::is_valid_utf8(*bytes)) return fail(std::string(kInvalidUtf8Text));
  return bytes;
}

// Expects the ini lock to be held. The folder comes first because the file cannot be created
// without it.
Result<fs::path> ensure_vpx_ini_locked() {
  auto path = vpx_ini_path();
  if (!path) return path;
  const fs::path folder = path->parent_path();
  if (!metadata_readable(folder)) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(platform::os_error_text(error.value()));
  }
  if (!metadata_readable(*path)) {
    // Whether this call made the file or another writer was quicker is not looked at: either way
    // the file exists now.
    auto created = create_file_if_absent(*path, default_vpx_ini());
    if (!created) return fail(created.error());
  }
  return path;
}

// Expects the ini lock to be held. Unlike ensure_vpx_ini_locked it does not create the folder, so
// with the folder missing the creation of the file is what fails.
Result<std::string> read_vpx_ini_locked() {
  auto path = vpx_ini_path();
  if (!path) return fail(path.error());
  if (!metadata_readable(*path)) {
    auto created = create_file_if_absent(*path, default_vpx_ini());
    if (!created) return fail(created.error());
    if (*created) return std::string(default_vpx_ini());
    // Another writer (VPX itself) made the file meanwhile: its text is the answer.
  }
  auto text = read_utf8(*path);
  if (!text) return text;
  return std::string(ini::strip_bom(*text));
}

// The position found here is also the key's bit in the seen set of fix_joystick_keys_text.
std::optional<std::size_t> joystick_key_index(std::string_view key) {
  for (std::size_t i = 0; i < kVpxJoystickKeys.size(); ++i) {
    if (ini::keys_match(key, kVpxJoystickKeys[i])) return i;
  }
  return std::nullopt;
}

std::string zero_line(std::string_view name) {
  return std::string(name) + "=0";
}

}  // namespace

std::string_view default_vpx_ini() {
  return resources::vpx_default_ini();
}

Result<fs::path> vpx_ini_path() {
  const auto root = platform::roaming_app_data();
  if (!root) return fail(std::string(kAppDataNotSetText));
  return *root / "VPinballX" / "VPinballX.ini";
}

Result<fs::path> ensure_vpx_ini() {
  return with_ini_lock([] { return ensure_vpx_ini_locked(); });
}

Result<std::string> read_vpx_ini_player() {
  return with_ini_lock([] { return read_vpx_ini_locked(); });
}

// A missing key and a value outside the range, such as 65536, both give nullopt, so a caller
// cannot tell the two apart.
std::optional<std::uint16_t> ini_player_value(std::string_view text, std::string_view key) {
  const auto value = ini::first_player_value(text, key);
  if (!value) return std::nullopt;
  return ini::parse_u16(*value);
}

void to_json(nlohmann::ordered_json& json, const JoystickFixResult& result) {
  json = nlohmann::ordered_json::object();
  json["fixedKeys"] = result.fixed_keys;
  json["changed"] = result.changed;
}

// One pass over the lines, copying or replacing each into out and noting changes in fixed. For a
// [Player] section with JoyPMUp=3 and LRAxis=0, the first becomes JoyPMUp=0, the second stays, and
// the other 48 keys are appended in table order, which makes 49 fixed keys. A second pass over
// that result changes nothing.
JoystickTextFix fix_joystick_keys_text(std::string_view text) {
  const bool has_bom = text.starts_with(ini::kByteOrderMark);
  std::vector<std::string> out;
  std::vector<std::string> fixed;
  // Marks the keys met in the current section only.
  std::bitset<kVpxJoystickKeys.size()> seen;
  bool in_player = false;
  bool player_seen = false;
  // Closes a [Player] section: each key without a bit in seen is added to out as Name=0 and
  // reported as fixed.
  const auto append_missing = [&] {
    for (std::size_t i = 0; i < kVpxJoystickKeys.size(); ++i) {
      if (seen[i]) continue;
      fixed.emplace_back(kVpxJoystickKeys[i]);
      out.push_back(zero_line(kVpxJoystickKeys[i]));
    }
  };
  for (const std::string_view line : ini::split_lines(ini::strip_bom(text))) {
    const std::string_view trimmed = core::trim_white_space(line);
    if (trimmed.empty()) {
      out.emplace_back(line);
      continue;
    }
    if (ini::is_section_header(trimmed)) {
      // Runs before the new header is copied, while out still ends in the section being left.
      // Clearing seen afterwards makes a second [Player] section be checked on its own, which is
      // why a key can appear twice in fixed.
      if (in_player) append_missing();
      seen.reset();
      in_player = ini::is_player_header(trimmed);
      player_seen = player_seen || in_player;
      out.emplace_back(line);
      continue;
    }
    // A commented-out joystick key does not count as present, so a live line for it is still
    // appended at the end of the section.
    if (!in_player || ini::is_comment(trimmed)) {
      out.emplace_back(line);
      continue;
    }
    const auto key_line = ini::split_key_line(line);
    const auto index = key_line ? joystick_key_index(key_line->key) : std::nullopt;
    if (!index) {
      out.emplace_back(line);
      continue;
    }
    // Set before the value is judged, so a key that is already 0 or empty is not appended again.
    // When a key is repeated, each of its lines is judged separately.
    seen.set(*index);
    const auto number = ini::parse_i64(key_line->value);
    // An empty value or one that parses as 0 is kept as written, which avoids a needless rewrite
    // of the file. A value that is no number, such as abc, is replaced just like 5.
    if (key_line->value.empty() || (number && *number == 0)) {
      out.emplace_back(line);
      continue;
    }
    fixed.emplace_back(kVpxJoystickKeys[*index]);
    // The whole line is replaced, in the table's spelling of the key, so its own spacing and
    // anything after the value go.
    out.push_back(zero_line(kVpxJoystickKeys[*index]));
  }
  // No header follows the last section, so the end of the text has to close it.
  if (in_player) {
    append_missing();
  } else if (!player_seen) {
    // Text without any [Player] section gets one, set off by an empty line when something precedes
    // it. Bits are set only inside [Player], so seen is empty here and all 50 keys follow.
    if (!out.empty()) out.emplace_back();
    out.emplace_back("[Player]");
    append_missing();
  }
  JoystickTextFix result;
  if (has_bom) result.text = ini::kByteOrderMark;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result.text += '\n';
    result.text += out[i];
  }
  result.fixed_keys = std::move(fixed);
  return result;
}

Result<JoystickFixResult> disable_vpx_joystick_keys() {
  return with_ini_lock([]() -> Result<JoystickFixResult> {
    // This may have just created the default file; the joystick keys are then checked in that text
    // like in any other.
    auto path = ensure_vpx_ini_locked();
    if (!path) return fail(path.error());
    if (!metadata_readable(*path)) return fail(std::string(kConfigNotFoundPrefix) + core::path_to_utf8(*path));
    auto text = read_utf8(*path);
    if (!text) return fail(text.error());
    JoystickTextFix fix = fix_joystick_keys_text(*text);
    // Nothing to change means nothing is written: the answer has no keys and changed is false.
    if (fix.fixed_keys.empty()) return JoystickFixResult{};
    if (auto replaced = replace_file(*path, fix.text); !replaced) return fail(replaced.error());
    return JoystickFixResult{std::move(fix.fixed_keys), true};
  });
}

Result<nlohmann::ordered_json> read_vpx_config_ini() {
  auto text = read_vpx_ini_player();
  if (!text) return fail(text.error());
  return nlohmann::ordered_json(std::move(*text));
}

Result<nlohmann::ordered_json> write_vpx_config_ini(std::string_view config) {
  return with_ini_lock([config]() -> Result<nlohmann::ordered_json> {
    // Creates the folder if needed, without which the temporary file beside the target could not
    // be written.
    auto path = ensure_vpx_ini_locked();
    if (!path) return fail(path.error());
    // Stays empty when the old file cannot be read or has no mark, and also when config brings its
    // own, so the mark is never doubled.
    std::string bytes;
    // The page never sees the byte-order mark, so put back the one the file had.
    if (const auto old = platform::read_file_bytes(*path);
        old && old->starts_with(ini::kByteOrderMark) && !config.starts_with(ini::kByteOrderMark)) {
      bytes = ini::kByteOrderMark;
    }
    bytes += config;
    if (auto replaced = replace_file(*path, bytes); !replaced) return fail(replaced.error());
    return nlohmann::ordered_json(nullptr);
  });
}

Result<nlohmann::ordered_json> ensure_vpx_player_joystick_disabled() {
  auto result = disable_vpx_joystick_keys();
  if (!result) return fail(result.error());
  return nlohmann::ordered_json(*result);
}

Result<std::string> check_executable_path(std::string_view path) {
  const std::string_view trimmed = core::trim_white_space(path);
  if (trimmed.empty()) return fail(std::string(kExecutableNotConfiguredText));
  std::error_code error;
  // The NUL test has to come first: system calls end a path at a NUL, so the file tested would be
  // another than the text names. What is returned is the trimmed text itself, not a resolved path.
  if (!core::holds_nul(trimmed) && fs::is_regular_file(core::path_from_utf8(trimmed), error)) {
    return std::string(trimmed);
  }
  return fail(std::string(kFileNotFoundPrefix) + std::string(trimmed));
}

namespace {

// Changes A to Z only and ignores the locale, so the other bytes of a UTF-8 name pass through
// unchanged.
std::string lower_ascii(std::string text) {
  for (auto& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Whole components: /vpx holds /vpx/a, not /vpx2/a.
bool lies_inside(const fs::path& real_file, const fs::path& folder) {
  std::error_code error;
  // real_file must already be canonical. The folder is resolved here, links included, and may be
  // partly missing, which plain canonical would reject.
  const fs::path real_folder = fs::weakly_canonical(folder, error);
  if (error || real_folder.empty()) return false;
  auto file_part = real_file.begin();
  for (const auto& part : real_folder) {
    // A trailing separator gives an empty last component, which has no counterpart in the file's
    // path.
    if (part.empty()) continue;
    if (file_part == real_file.end() || *file_part != part) return false;
    ++file_part;
  }
  // Something must be left over: /vpx/a against /vpx leaves a and lies inside, while /vpx against
  // itself leaves nothing and does not.
  return file_part != real_file.end();
}

}  // namespace

Status check_vpx_program(std::string_view executable, const ProgramFolders& folders) {
  std::error_code error;
  // Links are resolved before the name and the folder are judged, so a link called VPinballX64.exe
  // is measured by the program it leads to.
  const fs::path real = fs::canonical(core::path_from_utf8(executable), error);
  if (error || !fs::is_regular_file(real, error)) return fail("not a regular file");
  const std::string name = lower_ascii(core::path_to_utf8(real.filename()));
  if (name != lower_ascii(std::string(kVpxProgramName)) && name != lower_ascii(std::string(kVpinmameSetupName))) {
    return fail("only " + std::string(kVpxProgramName) + " or " + std::string(kVpinmameSetupName) + " may be started");
  }
  // Tested before the allowed folders, so a refusal wins where they overlap: with /vpx allowed and
  // /vpx/tmp refused, /vpx/tmp/Setup64.exe is turned down.
  for (const auto& folder : folders.refused) {
    if (lies_inside(real, folder)) return fail("a program inside the application's own folders is never started");
  }
  for (const auto& folder : folders.allowed) {
    if (lies_inside(real, folder)) return {};
  }
  // Also the answer when no allowed folder is configured.
  return fail("the program lies outside the configured VPX folders");
}

Status launch_executable_in_folder(std::string_view executable) {
  const fs::path program = core::path_from_utf8(executable);
  // A bare file name has the current folder as its parent; only a root has none.
  if (!program.has_relative_path()) return fail(std::string(kNoParentPrefix) + std::string(executable));
  platform::DetachedLaunch launch{.program = program};
  // A bare file name has an empty parent, and working_dir is then left unset.
  if (const fs::path parent = program.parent_path(); !parent.empty()) launch.working_dir = parent;
  if (auto started = platform::launch_detached(launch); !started) {
    return fail(std::string(kLaunchFailedPrefix) + std::string(executable) + " : " + started.error());
  }
  return {};
}

Status open_in_explorer(std::string_view path, const platform::LaunchFailure& on_failure) {
  // An absolute folder can never be taken for an option of the file manager.
  const fs::path folder = core::path_from_utf8(path);
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  // If the current folder cannot be determined, the path is passed on as it was given.
  if (error) absolute = folder;
  platform::DetachedLaunch launch{
      .program = platform::file_manager_program(), .args = {core::path_to_utf8(absolute)}, .search_path = true};
  // The file manager goes through a desktop opener that may start and then fail (none installed).
  auto report = [on_failure](const std::string& failure) {
    // on_failure is held as a copy because this can run long after open_in_explorer has returned.
    // The test is needed since calling an empty std::function throws.
    if (on_failure) on_failure(std::string(kExplorerFailedPrefix) + failure);
  };
  if (auto started = platform::launch_reported(launch, std::move(report)); !started) {
    return fail(std::string(kExplorerFailedPrefix) + started.error());
  }
  return {};
}

Result<nlohmann::ordered_json> launch_vpx_executable(std::string_view vpx_base_dir, const ProgramFolders& folders) {
  auto executable = check_executable_path(vpx_base_dir);
  if (!executable) return fail(executable.error());
  // The existence test above comes first, so a missing file gets its own message and not the
  // launch failure with a reason.
  if (auto allowed = check_vpx_program(*executable, folders); !allowed) {
    return fail(std::string(kLaunchFailedPrefix) + *executable + " : " + allowed.error());
  }
  if (auto started = launch_executable_in_folder(*executable); !started) return fail(started.error());
  return nlohmann::ordered_json(nullptr);
}

// The argument is the path of the set-up program itself, despite its name; the folder is cut from
// it. The program is started through run_elevated, not launch_detached.
Result<nlohmann::ordered_json> launch_vpm_setup_executable(std::string_view vpx_vpm_dir) {
  auto executable = check_executable_path(vpx_vpm_dir);
  if (!executable) return fail(executable.error());
  const std::string folder = core::path_to_utf8(core::path_from_utf8(*executable).parent_path());
  auto started = platform::run_elevated(*executable, "", folder, false);
  if (!started) return fail(started.error());
  return nlohmann::ordered_json(nullptr);
}

namespace {

bool is_openable(std::string_view folder, const OpenableFolders& openable) {
  std::error_code error;
  const fs::path real = fs::canonical(core::path_from_utf8(folder), error);
  // A missing folder fails here and gives the same false as one outside the list, so callers
  // answer both with the same text.
  if (error || !fs::is_directory(real, error)) return false;
  return std::any_of(openable.folders.begin(), openable.folders.end(), [&](const fs::path& allowed) {
    std::error_code unresolved;
    // Equality is tested separately because lies_inside is false for the folder itself. An allowed
    // folder that cannot be resolved gives an empty path, which never equals real.
    return real == fs::weakly_canonical(allowed, unresolved) || lies_inside(real, allowed);
  });
}

Status show_openable_folder(const std::string& folder, const OpenableFolders& openable) {
  // Both the folder and the callback are captured by value, as the report may come after the
  // caller's objects are gone.
  return open_in_explorer(folder, [folder, on_failure = openable.on_failure](const std::string& error) {
    if (on_failure) on_failure(folder, error);
  });
}

}  // namespace

Result<nlohmann::ordered_json> open_directory(std::string_view path, const OpenableFolders& openable) {
  const std::string_view trimmed = core::trim_white_space(path);
  if (trimmed.empty()) return fail(std::string(kDirectoryNotConfiguredText));
  if (core::holds_nul(trimmed) || !is_openable(trimmed, openable)) {
    return fail(std::string(kDirectoryNotFoundPrefix) + std::string(trimmed));
  }
  // The trimmed text is handed on as given; the resolved path served the comparison alone.
  if (auto opened = show_openable_folder(std::string(trimmed), openable); !opened) return fail(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tavrix::settings

namespace tavrix::settings {

Result<nlohmann::ordered_json> open_framework_directory(std::string_view vpx_base_dir,
                                                        const OpenableFolders& openable) {
  auto executable = check_executable_path(vpx_base_dir);
  if (!executable) return fail(executable.error());
  // For C:\VPX\VPinballX64.exe the folder to show is C:\VPX; it still has to pass the same folder
  // test as in open_directory.
  const auto parent = core::win_path::parent(*executable);
  if (!parent) return fail(std::string(kNoParentPrefix) + *executable);
  // A bare file name lies in the current folder.
  const std::string folder = parent->empty() ? std::string(".") : std::string(*parent);
  if (!is_openable(folder, openable)) return fail(std::string(kDirectoryNotFoundPrefix) + folder);
  if (auto opened = show_openable_folder(folder, openable); !opened) return fail(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tavrix::settings
