// A second copy hands its arguments to the running one and ends; must be registered first.
// In the second copy, init hands over its argument list and working folder and ends the
// process with exit code 0 before any later plug-in starts (no log line, no file written).
// In the first copy, each later start reaches the callback on the main thread; the guard is
// released by the exit step, before an exit or a restart.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kSingleInstancePluginName = "single-instance";

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback);

}  // namespace tavrix::shell
