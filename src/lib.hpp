// Start-up and the application run: the crash reporter, the shell's plug-ins, the context
// thread, the setup routine and the command handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace tavrix::lib {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib";

// The hooks run() wires into the shell; tests replace them.
struct RunHooks {
  std::function<shell::AppContext()> build_context;
  shell::SingleInstanceCallback single_instance;
  shell::SetupHook setup;
  shell::CommandHandler dispatch;
};

// The setup routine run while the application is built. The main-window watchdog waits
// watchdog_wait (5 s when none is given) before its one check.
Status setup_app(shell::App& app, std::function<void()> watchdog_wait = {});

// Called on the main thread when a second copy of the program starts.
void single_instance_forward(shell::App& app, std::vector<std::string> args, std::string cwd);

// The command table: answers the page's call of one of the program's commands and returns
// true, or false when no command has that name.
bool dispatch_command(shell::CommandRequest& request);

// The product's hooks.
RunHooks default_hooks();

// Starts the crash reporter, then runs the application; never returns.
[[noreturn]] void process_main(int argc, char** argv);

// Registers the plug-ins in their order, builds the context on its own thread and the
// application, then hands the main thread to the event loop; never returns.
[[noreturn]] void run(std::vector<std::string> args, RunHooks hooks);

// The shell builder with every plug-in and hook registered, in order.
shell::Builder make_builder(RunHooks& hooks);

}  // namespace tavrix::lib
