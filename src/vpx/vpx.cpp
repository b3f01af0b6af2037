/*
 * Checks a VPX installation from the paths the caller passes in: whether four locations fit
 * together, which version text VPinMAME64.dll carries, and whether a folder exists or can be made.
 * The path tests go through metadata_readable, and both VPinMAME functions look for the DLL in the
 * folder that parent_folder derives from the setup program's path. In test_vpx_installation a
 * negative finding is a successful result with is_valid false and a French text, while an
 * unreadable version record is a failed result.
 */
#include "vpx/vpx.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode_text.hpp"
#include "platform/file_io.hpp"
#include "platform/file_version.hpp"
#include "platform/thread.hpp"

namespace tavrix::vpx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoVpxText = "Impossible de trouver l'exécutable VPinballX64.exe";
constexpr std::string_view kNoTablesText = "Impossible de trouver le répertoire des tables";
constexpr std::string_view kNoSetupText = "Impossible de trouver l'exécutable VPinMAME Setup64.exe";
constexpr std::string_view kNoRomsText = "Impossible de trouver le répertoire des ROMs";
constexpr std::string_view kVpxTooOldText =
    "L'exécutable VPinballX64.exe est trop ancien, la version minimale requise est 10.8.0.0";
constexpr std::string_view kSetupUnsupportedText =
    "La version de VPinMAME Setup64.exe n'est pas supportée, seule la version 1.42.0.0 est supportée";
constexpr std::string_view kNoDllText = "Impossible de trouver le fichier VPinMAME64.dll";
constexpr std::string_view kSetupNotFoundPrefix = "VPinMAME Setup64.exe not found: ";
constexpr std::string_view kInvalidPathText = "Invalid path";
constexpr std::string_view kDllNotFoundPrefix = "VPinMAME64.dll not found: ";
constexpr std::string_view kDllName = "VPinMAME64.dll";
constexpr platform::FileVersion kSupportedSetup{1, 42, 0, 0};

// Metadata readable: a file or a folder.
bool metadata_readable(std::string_view path) {
  // The system takes names that end at the first NUL, so a longer text would be cut and another
  // path tested.
  if (core::holds_nul(path)) return false;
  std::error_code error;
  // status follows links and sets the error for a missing target too, so a dangling link counts as
  // unreadable.
  static_cast<void>(fs::status(core::path_from_utf8(path), error));
  return !error;
}

bool metadata_readable(const fs::path& path) {
  std::error_code error;
  static_cast<void>(fs::status(path, error));
  return !error;
}

// The folder that holds the path; a bare name lies in the current folder, a root has none.
std::optional<fs::path> parent_folder(std::string_view path) {
  const fs::path full = core::path_from_utf8(path);
  // "/" and the empty text stop here. "Setup64.exe" passes and yields an empty parent, which
  // joined with the DLL name gives a plain relative path.
  if (!full.has_relative_path()) return std::nullopt;
  return full.parent_path();
}

VpxInstallationCheck invalid(std::string_view text) {
  return {false, std::string(text)};
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const VpxInstallationCheck& check) {
  json = nlohmann::ordered_json::object();
  json["is_valid"] = check.is_valid;
  // The key is written even without an error, so a reader finds null rather than a missing field.
  json["error"] = check.error ? nlohmann::ordered_json(*check.error) : nlohmann::ordered_json(nullptr);
}

Result<VpxInstallationCheck> test_vpx_installation(std::string_view vpx_base_dir, std::string_view vpx_tables_dir,
                                                   std::string_view vpx_vpm_dir, std::string_view vpx_roms_dir) {
  // All four paths are tested before any version is read, so a missing program gives its own text
  // instead of a failed call.
  if (!metadata_readable(vpx_base_dir)) return invalid(kNoVpxText);
  if (!metadata_readable(vpx_tables_dir)) return invalid(kNoTablesText);
  if (!metadata_readable(vpx_vpm_dir)) return invalid(kNoSetupText);
  if (!metadata_readable(vpx_roms_dir)) return invalid(kNoRomsText);
  const auto vpx_version = platform::fixed_file_version(core::path_from_utf8(vpx_base_dir));
  if (!vpx_version) return fail(vpx_version.error().text());
  // The minor number counts only for major 10: 9.9 and 10.7 are too old, 10.8 and 11.0 pass.
  if (vpx_version->major < 10 || (vpx_version->major == 10 && vpx_version->minor < 8)) return invalid(kVpxTooOldText);
  const auto setup_version = platform::fixed_file_version(core::path_from_utf8(vpx_vpm_dir));
  if (!setup_version) return fail(setup_version.error().text());
  if (*setup_version != kSupportedSetup) return invalid(kSetupUnsupportedText);
  const auto folder = parent_folder(vpx_vpm_dir);
  if (!folder || !metadata_readable(*folder / kDllName)) return invalid(kNoDllText);
  return VpxInstallationCheck{true, std::nullopt};
}

Result<std::string> get_vpinmame_version(std::string_view vpx_vpm_dir) {
  if (!metadata_readable(vpx_vpm_dir)) return fail(std::string(kSetupNotFoundPrefix) + std::string(vpx_vpm_dir));
  const auto folder = parent_folder(vpx_vpm_dir);
  if (!folder) return fail(std::string(kInvalidPathText));
  const fs::path dll = *folder / kDllName;
  if (!metadata_readable(dll)) return fail(std::string(kDllNotFoundPrefix) + core::path_to_utf8(dll));
  auto version = platform::file_version_string(dll);
  if (!version) return fail(version.error().text());
  // Printed before the return below moves the text out of version.
  fmt::print("VPinMAME version: {}\n", *version);
  // Standard output may be buffered when it is a pipe, so the line is pushed out at once.
  std::fflush(stdout);
  return std::move(*version);
}

Result<bool> is_directory_valid(std::string_view directory) {
  if (metadata_readable(directory)) return true;
  // metadata_readable is false for a NUL as well as for a missing path; this keeps such a name
  // away from folder creation.
  if (core::holds_nul(directory)) return fail(platform::invalid_name_text());
  // An empty name has nothing to create and never reads back.
  if (!directory.empty()) {
    std::error_code error;
    fs::create_directories(core::path_from_utf8(directory), error);
    if (error) return fail(platform::os_error_text(error.value()));
  }
  return metadata_readable(directory);
}

}  // namespace tavrix::vpx
