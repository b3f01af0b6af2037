// Native message, open and save dialogs.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kDialogPluginName = "dialog";

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace tavrix::shell
