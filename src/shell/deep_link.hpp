// Deep-link schemes: registration with the desktop, and the URLs that started the program.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kDeepLinkPluginName = "deep-link";

std::unique_ptr<Plugin> make_deep_link_plugin();

}  // namespace tavrix::shell
