// The VPX installation test, VPinMAME's version text and the folder check of the set-up dialog.
// No state; any thread may call these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix::vpx {

// {is_valid, error}: is_valid exactly when error is null.
struct VpxInstallationCheck {
  bool is_valid = false;
  std::optional<std::string> error;
};
void to_json(nlohmann::ordered_json& json, const VpxInstallationCheck& check);

// The four locations as the page keeps them (paths used as received): VPinballX64.exe, the
// tables folder, VPinMAME's Setup64.exe and the ROMs folder. The first failing step decides;
// an unreadable version record fails the call with the system error's text.
Result<VpxInstallationCheck> test_vpx_installation(std::string_view vpx_base_dir, std::string_view vpx_tables_dir,
                                                   std::string_view vpx_vpm_dir, std::string_view vpx_roms_dir);

// The ProductVersion text of VPinMAME64.dll beside Setup64.exe; also printed on standard
// output as "VPinMAME version: <text>".
Result<std::string> get_vpinmame_version(std::string_view vpx_vpm_dir);

// Whether the path exists (a file counts), after creating it with its parents when it did not.
// A failed creation is the system's text alone.
Result<bool> is_directory_valid(std::string_view directory);

}  // namespace tavrix::vpx
