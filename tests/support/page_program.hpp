// The start of a program built like the product around a page of its own (test and benchmark
// programs): the main thread named, the terminate handler in place, and the product's hooks
// with that page, the program's command handler and the running App kept in app.
#pragma once

#include <utility>

#include "app_context.hpp"
#include "core/panic.hpp"
#include "lib.hpp"

namespace tavrix::testing {

// then runs as the set-up step once app is set; none means no further set-up.
inline lib::RunHooks start_page_program(const AssetBundle& page, shell::CommandHandler dispatch, shell::App*& app,
                                        shell::SetupHook then = {}) {
  core::set_current_thread_name("main");
  core::install_terminate_handler();
  lib::RunHooks hooks = lib::default_hooks();
  hooks.build_context = [&page] { return build_app_context_with(page); };
  hooks.dispatch = std::move(dispatch);
  hooks.setup = [&app, then = std::move(then)](shell::App& running) -> Status {
    app = &running;
    return then ? then(running) : Status{};
  };
  return hooks;
}

}  // namespace tavrix::testing
