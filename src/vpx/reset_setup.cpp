/*
 * Carries out the reset in a fixed order: framework folder, registry key, VPinballX.ini, then the
 * folders the caller passes in. One ResetSetupResult travels by reference through the helpers,
 * which append what went and what stayed. A warning lets the next step go on, while a failed
 * Status ends the run and hands back just the error text in place of that result. The first three
 * steps need a non-blank executable path; the caller's folders are removed without one too.
 * reset_setup wraps this with folder lookup, logging and the JSON reply.
 */
#include "vpx/reset_setup.hpp"

#include <array>
#include <cstdlib>
#include <system_error>

#include "core/log.hpp"
#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "packages/install_tavrix.hpp"
#include "platform/elevation.hpp"
#include "platform/registry.hpp"
#include "platform/thread.hpp"
#include "vpx/settings.hpp"

namespace tavrix::reset_setup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultSystemRoot = "C:\\Windows";
constexpr std::string_view kInvalidPathPrefix = "Invalid VPX path: ";
constexpr std::string_view kRegistryFailedPrefix = "Failed to delete the VPinMAME registry settings: ";

struct ComDll {
  std::string_view folder;
  std::string_view file;
};
// Looked up below the framework folder as folder/file and unregistered in this order; an entry
// that is not on disk is skipped.
constexpr std::array<ComDll, 4> kComDlls = {{
    {"VPinMAME", "VPinMAME.dll"},
    {"VPinMAME", "VPinMAME64.dll"},
    {"Zentolo", "Zentolo.dll"},
    {"Zentolo", "Zentolo64.dll"},
}};

// The error_code overload keeps a missing or unreadable path from throwing; both count as no file.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// One elevation prompt for all DLLs; a non-zero exit only goes to the log.
Status unregister_com_dlls(const fs::path& framework, ResetSetupResult& result) {
  std::vector<fs::path> dlls;
  for (const ComDll& dll : kComDlls) {
    if (fs::path candidate = framework / dll.folder / dll.file; is_file(candidate))
      dlls.push_back(std::move(candidate));
  }
  // With none of the DLLs on disk there is no elevation prompt and no entry in removed.
  if (dlls.empty()) return {};
  const fs::path system = system_folder();
  auto exit_code = platform::run_elevated_exit_code(core::path_to_utf8(system / "cmd.exe"),
                                                    unregister_parameters(system, dlls), core::path_to_utf8(system));
  // When the call itself fails the reset ends here, with the framework folder still under its own
  // name.
  if (!exit_code) return fail(std::move(exit_code.error()));
  if (*exit_code != 0) log::warn(kLogTarget, "[reset_setup] regsvr32 /u exited with " + std::to_string(*exit_code));
  result.removed.emplace_back(kComRegistrationLabel);
  return {};
}

// The framework folder: checked, unregistered, moved aside and deleted.
Status remove_framework(std::string_view framework_text, const ResetOptions& options, ResetSetupResult& result) {
  const fs::path framework = core::path_from_utf8(framework_text);
  // Both marker files must be there before anything is changed. Without this test a path to some
  // other program would have that program's whole folder deleted.
  for (const std::string_view marker : {install_tavrix::kVersionFileName, install_tavrix::kFrameworkExecutableName}) {
    if (!is_file(framework / marker)) {
      return fail(std::string(framework_text) + ": does not look like a Tavrix framework directory (missing " +
                  std::string(marker) + "); it was left untouched.");
    }
  }
  // Has to come before the rename: regsvr32 /u loads each DLL from its path to let it unregister
  // itself.
  if (auto unregistered = unregister_com_dlls(framework, result); !unregistered) return unregistered;

  // The new name is a sibling of the old one, so the rename stays on the same volume. At
  // 1700000000 seconds, C:\VPX becomes C:\VPX.reset-1700000000; a clock before 1970 gives 0 rather
  // than a minus sign.
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(options.now().time_since_epoch()).count();
  const fs::path moved =
      core::path_from_utf8(std::string(framework_text) + ".reset-" + std::to_string(since_epoch < 0 ? 0 : since_epoch));
  std::error_code error;
  // The rename moves the folder whole or not at all, so a folder in use stops the reset with its
  // files still in place, where deleting at once could leave half a tree.
  fs::rename(framework, moved, error);
  if (error) {
    return fail("Cannot remove " + std::string(framework_text) +
                " (close Visual Pinball X and any window using this folder): " + platform::os_error_text(error));
  }
  // The original path is already free at this point, so leftovers under the new name are a warning
  // and not an error.
  fs::remove_all(moved, error);
  if (error) {
    result.warnings.push_back(std::string(framework_text) + " was moved to " + core::path_to_utf8(moved) +
                              " but could not be fully deleted: " + platform::os_error_text(error));
  } else {
    result.removed.emplace_back(framework_text);
  }
  return {};
}

// The Windows status of a failed registry call: the WIN32_ERROR(n) its text carries, else
// ERROR_ACCESS_DENIED, which is what the file-backed stand-in stands for when its store fails.
std::string win32_status(std::string_view error) {
  constexpr std::string_view kStatus = "WIN32_ERROR(";
  // The last status in the text wins. "delete failed: WIN32_ERROR(32)" yields "WIN32_ERROR(32)"; a
  // text with no status, or one without its closing bracket, yields "WIN32_ERROR(5)".
  if (const std::size_t at = error.rfind(kStatus); at != std::string_view::npos) {
    const std::size_t close = error.find(')', at);
    if (close != std::string_view::npos) return std::string(error.substr(at, close - at + 1));
  }
  return std::string(kStatus) + "5)";
}

// Never ends the reset: an error becomes a warning, true an entry in removed, and false is
// recorded nowhere.
void remove_registry_key(ResetSetupResult& result) {
  auto deleted = platform::registry::delete_tree(kVpinmameRegistryKey);
  if (!deleted) {
    result.warnings.push_back(std::string(kRegistryFailedPrefix) + win32_status(deleted.error()));
  } else if (*deleted) {
    result.removed.emplace_back(kRegistryLabel);
  }
}

}  // namespace

// Found by the JSON library through the argument's namespace when reset_setup converts the result;
// ordered_json keeps removed ahead of warnings.
void to_json(nlohmann::ordered_json& json, const ResetSetupResult& result) {
  json = nlohmann::ordered_json::object();
  json["removed"] = result.removed;
  json["warnings"] = result.warnings;
}

std::vector<fs::path> application_folders(const fs::path& app_local, const fs::path& app_data) {
  return {app_local / "media", app_local / "nvram", app_local / "colordmd", app_data / "tavrix", app_data / "tmp"};
}

std::string unregister_parameters(const fs::path& system_folder, const std::vector<fs::path>& dlls) {
  const std::string regsvr32 = core::path_to_utf8(system_folder / "regsvr32.exe");
  std::string joined;
  for (const fs::path& dll : dlls) {
    if (!joined.empty()) joined += " & ";
    joined += "\"" + regsvr32 + "\" /s /u \"" + core::path_to_utf8(dll) + "\"";
  }
  // For one DLL the text is /d /s /c ""C:\Windows\System32\regsvr32.exe" /s /u "D:\V\A.dll"". With
  // /s, cmd.exe strips just the outermost pair of quotes, so those around each path survive; /d
  // skips its AutoRun commands. The & between commands runs the next one whatever the one before
  // returned.
  return "/d /s /c \"" + joined + "\"";
}

fs::path system_folder() {
  const char* root = std::getenv("SystemRoot");
  return core::path_from_utf8(root ? std::string_view(root) : kDefaultSystemRoot) / "System32";
}

void remove_path_reporting(const fs::path& path, ResetSetupResult& result) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    fs::remove_all(path, error);
  } else if (!fs::exists(fs::symlink_status(path, error))) {
    return;
  } else {
    // A link, also one to a folder, goes as itself; what it points to stays.
    fs::remove(path, error);
  }
  // Holds the outcome of whichever removal ran, since both calls clear the error when they
  // succeed.
  if (error) {
    result.warnings.push_back("Could not remove " + core::path_to_utf8(path) + ": " + platform::os_error_text(error));
  } else {
    result.removed.push_back(core::path_to_utf8(path));
  }
}

Result<ResetSetupResult> reset_framework_setup(std::optional<std::string_view> vpx_executable,
                                               const std::vector<fs::path>& app_folders, const ResetOptions& options) {
  ResetSetupResult result;
  if (vpx_executable && !core::trim_white_space(*vpx_executable).empty()) {
    const std::string_view given = *vpx_executable;
    // C:\VPX\VPinballX64.exe gives C:\VPX, which has a parent and passes; C:\VPinballX64.exe gives
    // the root C:\, which has none and is refused before anything is touched.
    const auto framework = core::win_path::parent(given);
    // A framework folder that is a drive root (or no folder at all) is never deleted.
    if (core::holds_nul(given) || !framework || !core::win_path::parent(*framework)) {
      return fail(std::string(kInvalidPathPrefix) + std::string(given));
    }
    std::error_code error;
    // Called for its error alone: a framework folder that cannot be looked up is a warning, and
    // the registry key and VPinballX.ini are still removed.
    static_cast<void>(fs::status(core::path_from_utf8(*framework), error));
    if (error) {
      result.warnings.push_back("Framework directory of " + std::string(given) + " is already gone");
    } else if (auto removed = remove_framework(*framework, options, result); !removed) {
      return fail(std::move(removed.error()));
    }
    // Comes after the framework, so a folder that was refused or is in use leaves the registry key
    // and VPinballX.ini as they were.
    remove_registry_key(result);
    // Without APPDATA there is no path to remove, and the step is passed over without a warning.
    if (auto ini = settings::vpx_ini_path()) remove_path_reporting(*ini, result);
  }
  // A folder that cannot be removed is just a warning, so it does not keep the later ones from
  // being removed.
  for (const fs::path& folder : app_folders) remove_path_reporting(folder, result);
  return result;
}

Result<nlohmann::ordered_json> reset_setup(const AppHandlePtr& app, std::optional<std::string_view> vpx_base_dir) {
  if (!app) return fail("the application is not available");
  // Both folders are resolved before the reset starts, so a failed lookup leaves everything in
  // place.
  auto app_local = app->folder(AppFolder::AppLocal);
  if (!app_local) return fail(std::move(app_local.error()));
  auto app_data = app->folder(AppFolder::AppData);
  if (!app_data) return fail(std::move(app_data.error()));
  // Despite its name vpx_base_dir holds the path of the executable; the framework folder is taken
  // as its parent.
  auto result = reset_framework_setup(vpx_base_dir, application_folders(*app_local, *app_data));
  if (!result) return fail(std::move(result.error()));
  for (const std::string& entry : result->removed) log::info(kLogTarget, "[reset_setup] removed " + entry);
  for (const std::string& entry : result->warnings) log::warn(kLogTarget, "[reset_setup] " + entry);
  return nlohmann::ordered_json(*result);
}

}  // namespace tavrix::reset_setup
