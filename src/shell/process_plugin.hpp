// Exit and restart of the program. Page operations: exit {code} (a signed 32-bit number) and
// restart. Both run every plug-in's exit step first (the single-instance guard is released
// there, so the restarted copy becomes the first copy), then end or replace the process.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kProcessPluginName = "process";

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace tavrix::shell
