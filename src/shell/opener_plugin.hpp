// Opening URLs and paths with the desktop's programs.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kOpenerPluginName = "opener";

std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace tavrix::shell
