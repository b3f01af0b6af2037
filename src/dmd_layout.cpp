/*
 * Answers both calls without doing any work: no file is written and the path is none.
 */
#include "dmd_layout.hpp"

namespace tavrix::dmd_layout {

std::optional<std::filesystem::path> write_dmd_device_ini(std::string_view, std::string_view,
                                                          const command_args::DmdLaunchConfig&) {
  return std::nullopt;
}

void check_vpx_play_area() {}

}  // namespace tavrix::dmd_layout
