// Information about the OS and the machine.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kOsPluginName = "os";

std::unique_ptr<Plugin> make_os_plugin();

}  // namespace tavrix::shell
