// DMD geometry and the DmdDevice.ini block written before a launch.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "command_args.hpp"

namespace tavrix::dmd_layout {

// Writes the ROM's DmdDevice.ini block and per-ROM settings; the path of the file it wrote, or
// none. Never fails its caller: problems are logged with "[dmd] ".
std::optional<std::filesystem::path> write_dmd_device_ini(std::string_view vpm_setup_path, std::string_view rom_code,
                                                          const command_args::DmdLaunchConfig& config);

// Compares the player window with the predicted area (then forgotten) and logs the outcome.
void check_vpx_play_area();

}  // namespace tavrix::dmd_layout
