// A second copy hands its arguments to the running one and ends; must be registered first.
#pragma once

#include <memory>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kSingleInstancePluginName = "single-instance";

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback);

}  // namespace tavrix::shell
