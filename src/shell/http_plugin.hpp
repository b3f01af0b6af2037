// HTTP download and upload with progress for the page.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kHttpPluginName = "upload";

std::unique_ptr<Plugin> make_http_plugin();

}  // namespace tavrix::shell
