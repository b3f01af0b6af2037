// File access for the page, confined to the window's scopes.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kFsPluginName = "fs";

std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace tavrix::shell
