// Moves windows to corners, the centre and near the tray icon.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kPositionerPluginName = "positioner";

std::unique_ptr<Plugin> make_positioner_plugin();

}  // namespace tavrix::shell
