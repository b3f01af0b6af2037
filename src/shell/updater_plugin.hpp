// Self-update: manifest check, download, signature check, install.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kUpdaterPluginName = "updater";

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace tavrix::shell
