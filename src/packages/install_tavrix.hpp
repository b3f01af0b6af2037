// The framework (VPinballX64.exe with the VPinMAME and Zentolo emulators in one folder the user
// chose): its package unpacked into the staging folder and its installer run elevated, its
// version.txt, and the product versions of its DLLs. No state, no locks; two installations at
// once would share the one staging folder (the page runs one at a time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::install_tavrix {

inline constexpr std::string_view kStagingFolderName = "tavrix";
inline constexpr std::string_view kInstallerName = "tavrix-framework-installer.exe";
inline constexpr std::string_view kInstallErrorFileName = "install-error.txt";
inline constexpr std::string_view kVersionFileName = "version.txt";
inline constexpr std::string_view kFrameworkExecutableName = "VPinballX64.exe";
inline constexpr std::string_view kInstallerNotFoundText = "Tavrix executable not found";
inline constexpr std::string_view kExtractingPrefix = "Extracting archive to ";
inline constexpr std::string_view kInvalidEntryPrefix = "Invalid archive entry: ";

// The installer's one parameter: --frameworkPath= and the folder quoted so that the Windows
// argument rules give it back unchanged (backslashes before a quote or the closing quote are
// doubled), also for a folder ending in a backslash such as D:\.
std::string framework_installer_parameters(std::string_view framework_path);

// "Framework installer failed (code N)" or "... (code N): <detail>", the detail being what
// follows the first line feed of install-error.txt, trimmed.
std::string framework_installer_error(std::uint32_t exit_code, std::optional<std::string_view> error_file);

// Optional sign and ASCII digits after trimming, within signed 64 bits.
std::optional<std::int64_t> parse_version_number(std::string_view text);

// Replaces the staging folder by the package's entries (every entry name checked before the
// first is written; a failed extraction leaves the folder empty), deletes the package, then
// runs the installer elevated in the staging folder and waits. Prints "Extracting archive to
// <staging>" on standard output.
Status install_framework_archive(const std::filesystem::path& package, const std::filesystem::path& staging,
                                 std::string_view framework_path);

// Commands.
Result<nlohmann::ordered_json> install_tavrix(const AppHandlePtr& app, std::string_view path,
                                              std::string_view framework_path);                        // null
Result<nlohmann::ordered_json> write_tavrix_version(std::string_view path, std::string_view version);  // true
Result<nlohmann::ordered_json> read_tavrix_version(std::string_view path);  // number or null; never fails
// One product-version text or null per name, in order; never fails.
Result<nlohmann::ordered_json> get_framework_dll_versions(std::string_view path, const std::vector<std::string>& files);

}  // namespace tavrix::install_tavrix
