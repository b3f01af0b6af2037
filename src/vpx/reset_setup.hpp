// The reset of the set-up to its state before the first-run wizard: the framework folder the
// application installed (after unregistering its emulator DLLs with one elevated cmd.exe), the
// VPinMAME registry key, VPinballX.ini, and the application's caches and working folders.
// Nothing is restored after a failure; what was removed and what was left is reported.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::reset_setup {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::reset_setup";
inline constexpr std::string_view kComRegistrationLabel = "VPinMAME / Zentolo COM registration";
inline constexpr std::string_view kRegistryLabel = "HKCU\\Software\\Freeware\\Visual PinMame";
inline constexpr std::string_view kVpinmameRegistryKey = "Software\\Freeware\\Visual PinMame";

struct ResetSetupResult {
  std::vector<std::string> removed;   // in the order of removal
  std::vector<std::string> warnings;  // in the order met
};
void to_json(nlohmann::ordered_json& json, const ResetSetupResult& result);  // {removed, warnings}

struct ResetOptions {
  // The time of the name the framework folder is moved aside to.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The five application folders in the order they are removed: media, nvram and colordmd of the
// app local folder, then tavrix and tmp of the app data folder.
std::vector<std::filesystem::path> application_folders(const std::filesystem::path& app_local,
                                                       const std::filesystem::path& app_data);

// The regsvr32 /u commands of the DLLs, for cmd.exe: /d /s /c "<cmd> & <cmd> ...".
std::string unregister_parameters(const std::filesystem::path& system_folder,
                                  const std::vector<std::filesystem::path>& dlls);

// SystemRoot (or C:\Windows when unset) joined with System32.
std::filesystem::path system_folder();

// Removes one file or folder tree: its path in removed, or "Could not remove <path>: <error>" in
// warnings; nothing at the path records nothing.
void remove_path_reporting(const std::filesystem::path& path, ResetSetupResult& result);

// The whole reset without logging its outcome. A blank vpx_executable leaves the framework, the
// registry key and VPinballX.ini alone. The error texts end the reset where it stands.
Result<ResetSetupResult> reset_framework_setup(std::optional<std::string_view> vpx_executable,
                                               const std::vector<std::filesystem::path>& app_folders,
                                               const ResetOptions& options = {});

// Command reset_setup: resolves the folders, runs the reset, logs each entry and replies
// {removed, warnings}.
Result<nlohmann::ordered_json> reset_setup(const AppHandlePtr& app, std::optional<std::string_view> vpx_base_dir);

}  // namespace tavrix::reset_setup
