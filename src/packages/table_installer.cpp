/*
 * Turns names and folder words from outside into paths, and judges whether such a path may be
 * used. Text is checked first, by Windows rules and without touching the disk; then a folder is
 * chosen and the name joined to it; check_landing comes last, because it needs the joined path and
 * the real links on the disk. Refusals come back as error values whose text names the offending
 * input where there is one.
 */
#include "packages/table_installer.hpp"

#include <array>

#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "platform/path_limits.hpp"

namespace tavrix::table_installer {
namespace {

constexpr std::string_view kFrameworkNeeded = " : cette table nécessite le framework Tavrix.";

// Code page 437 (IBM PC) for the bytes 0x80..0xFF; the lower half reads as ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_existing_folder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string RelativePath::text() const {
  std::string out;
  for (const auto& component : components) {
    if (!out.empty()) out += '\\';
    out += component;
  }
  return out;
}

// A component with a root or a drive would replace out under operator/=, so the components must
// come from a checked source such as normalize_relative_path.
std::filesystem::path RelativePath::join_to(const std::filesystem::path& base) const {
  std::filesystem::path out = base;
  for (const auto& component : components) out /= core::path_from_utf8(component);
  return out;
}

Status validate_relative_filename(std::string_view name) {
  if (core::trim_white_space(name).empty()) return fail("Invalid filename (empty)");
  if (core::win_path::is_absolute(name)) return fail("Invalid filename (absolute path): " + std::string(name));
  // By Windows rules C:x and \x are not absolute, yet either would leave the folder once joined,
  // so a prefix or a root counts as traversal. A ".." is refused wherever it stands, even in
  // a/../b.
  bool traverses =
      core::win_path::parse_prefix(name).kind != core::win_path::PrefixKind::None || core::win_path::has_root(name);
  for (const std::string_view component : core::win_path::components(name)) traverses |= component == "..";
  if (traverses) return fail("Invalid filename (path traversal): " + std::string(name));
  return {};
}

// The forbidden set is built with its length, 4, because a view made from the literal alone would
// end at the U+0000 and not search for it.
Status validate_entry_uuid(std::string_view uuid) {
  if (auto valid = validate_relative_filename(uuid); !valid) return valid;
  // A U+0000 would cut the temporary name short, so two uuids could share one file.
  if (uuid.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos || uuid == "." || uuid == "..") {
    return fail("Invalid uuid (not a plain file name): " + std::string(uuid));
  }
  return {};
}

Result<RelativePath> normalize_relative_path(std::string_view raw) {
  std::string copy(raw);
  for (char& c : copy) {
    if (c == '\\') c = '/';
  }
  // Runs after the separators are changed, so its messages show the name with '/', while the colon
  // message below shows it as received.
  if (auto valid = validate_relative_filename(copy); !valid) return fail(std::string(kZentoloPrefix) + valid.error());
  // A colon would name an alternate data stream on Windows.
  if (copy.find(':') != std::string::npos) {
    return fail(std::string(kZentoloPrefix) + "Invalid filename (stream): " + std::string(raw));
  }
  RelativePath out;
  std::size_t start = 0;
  // Empty pieces and "." are dropped: a\b//./c gives a, b, c. The <= allows one last empty piece
  // after a trailing slash, and then start passes the end. Validation has already refused "..".
  while (start <= copy.size()) {
    std::size_t end = copy.find('/', start);
    if (end == std::string::npos) end = copy.size();
    const std::string_view piece = std::string_view(copy).substr(start, end - start);
    if (!piece.empty() && piece != ".") out.components.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

// A code page 437 name whose bytes happen to form valid UTF-8 is kept as UTF-8. Otherwise each
// byte has a character, so decoding cannot fail.
std::string decode_entry_name(std::string_view raw) {
  if (core::is_valid_utf8(raw)) return std::string(raw);
  std::string out;
  for (const char c : raw) {
    // Plain char may be signed, which would make the table index wrong. Byte 0x82 gives index 2,
    // which is é.
    const auto byte = static_cast<unsigned char>(c);
    core::append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kCp437High[byte - 0x80]});
  }
  return out;
}

Result<std::string> zentolo_entry_name(const zip::Archive& archive, std::uint64_t index) {
  auto raw = archive.raw_name(index);
  if (!raw) return fail(std::string(kZentoloPrefix) + "nom d'entrée illisible : " + raw.error().text);
  return decode_entry_name(*raw);
}

InstallDirs install_dirs_from_args(std::string_view tables_dir, std::string_view roms_dir,
                                   std::optional<std::string_view> base_path) {
  InstallDirs dirs{core::path_from_utf8(tables_dir), core::path_from_utf8(roms_dir), std::nullopt};
  if (!base_path) return dirs;
  const std::string_view base = core::trim_white_space(*base_path);
  if (base.empty()) return dirs;
  const std::filesystem::path base_folder = core::path_from_utf8(base);
  // A path that is not an existing folder, a missing one included, is replaced by its parent:
  // C:\VPX\VPinballX64.exe leads to C:\VPX\Zentolo.
  if (is_existing_folder(base_folder)) {
    dirs.zentolo_dir = base_folder / "Zentolo";
    return dirs;
  }
  // Normally the path of VPinballX64.exe: the framework sits beside it.
  if (const auto parent = core::win_path::parent(base)) dirs.zentolo_dir = core::path_from_utf8(*parent) / "Zentolo";
  return dirs;
}

Result<std::filesystem::path> zentolo_root_dir(const InstallDirs& dirs) {
  if (!dirs.zentolo_dir) return fail("Dossier Zentolo inconnu" + std::string(kFrameworkNeeded));
  if (!is_existing_folder(*dirs.zentolo_dir)) {
    return fail("Dossier Zentolo introuvable (" + core::path_to_utf8(*dirs.zentolo_dir) + ")" +
                std::string(kFrameworkNeeded));
  }
  return *dirs.zentolo_dir;
}

Result<std::filesystem::path> resolve_install_dir(const InstallDirs& dirs, std::string_view software,
                                                  std::string_view subset) {
  if (software == "VPX") {
    if (subset == "tables") return dirs.tables_dir;
    return fail("Unknown VPX subset: " + std::string(subset));
  }
  if (software == "PINMAME") {
    if (subset == "roms") return dirs.roms_dir;
    return fail("Unknown PINMAME subset: " + std::string(subset));
  }
  if (software == "ZENTOLO") {
    if (subset != "root") return fail("Unknown ZENTOLO subset: " + std::string(subset));
    // Reached only with a known subset, so a wrong word gets its own message even without the
    // framework. The "roms" folder below the root is not tested.
    auto root = zentolo_root_dir(dirs);
    if (!root) return root;
    return *root / "roms";
  }
  return fail("Unknown software: " + std::string(software));
}

bool lands_inside(const std::filesystem::path& folder, const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  // canonical fails on a path that does not exist, so a missing folder refuses every target.
  const fs::path root = fs::canonical(folder, error);
  if (error) return false;
  // symlink_status looks at the link itself and exists follows it, so together they single out a
  // link whose end is missing.
  if (fs::is_symlink(fs::symlink_status(target, error)) && !fs::exists(target, error)) return false;
  // The target need not exist yet: weakly_canonical resolves the leading part that does and
  // appends the rest.
  const fs::path resolved = fs::weakly_canonical(target, error);
  if (error) return false;
  // With root /data/tables, a target resolved to /data/tables/a.vpx gives a.vpx and passes;
  // /data/tables2/a.vpx gives ../tables2/a.vpx and is refused. The folder itself gives ".", and
  // another Windows drive gives an empty path, tested before begin() is read.
  const fs::path inside = resolved.lexically_relative(root);
  return !inside.empty() && *inside.begin() != ".." && inside != ".";
}

bool fits_system_limits(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return platform::fits_path_limits(path, platform::path_limits(folder));
}

Status check_landing(const std::filesystem::path& folder, const std::filesystem::path& target, std::string_view name) {
  // Length is judged first because an overlong name can also make the lookups in lands_inside
  // fail, and would then be reported as path traversal.
  if (!fits_system_limits(folder, target)) return fail("Invalid filename (too long): " + std::string(name));
  if (!lands_inside(folder, target)) return fail("Invalid filename (path traversal): " + std::string(name));
  return {};
}

std::filesystem::path install_path(const std::filesystem::path& folder, std::string_view relative_name) {
  return core::win_path::join_relative(folder, relative_name);
}

}  // namespace tavrix::table_installer
