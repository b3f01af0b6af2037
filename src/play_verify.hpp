// Pre-launch verification of a table's installed files against their recorded MD5.
#pragma once

#include <string_view>
#include <vector>

#include "command_args.hpp"
#include "core/result.hpp"
#include "table_installer.hpp"

namespace tavrix::play_verify {

// Passes when every file of the table (and its Zentolo archive index) matches; else the first
// problem's text, as the page shows it.
Status verify_installed_files(const std::vector<command_args::InstalledFileEntry>& files, std::string_view rom_code,
                              const table_installer::InstallDirs& dirs);

}  // namespace tavrix::play_verify
