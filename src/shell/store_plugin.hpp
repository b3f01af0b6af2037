// Key-value store files such as app.json in the app data folder.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kStorePluginName = "store";

std::unique_ptr<Plugin> make_store_plugin();

}  // namespace tavrix::shell
