// The compiled-in application configuration: identity, the window, plug-in settings,
// permission sets, and the front end's files.
#pragma once

#include "core/embedded_assets.hpp"
#include "shell/app_config.hpp"

namespace tavrix {

// The product's context, with the front end compiled into the program.
shell::AppContext build_app_context();

// The same configuration serving other embedded files.
shell::AppContext build_app_context_with(const AssetBundle& assets);

}  // namespace tavrix
