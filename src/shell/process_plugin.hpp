// Exit and restart of the program.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kProcessPluginName = "process";

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace tavrix::shell
