/*
 * Brings the desktop application up and keeps the main thread until the process ends. process_main
 * prepares the process, starts the crash reporter and calls run with the default hooks; run makes
 * the shell builder, then the context on a separate thread, then the application, and enters the
 * event loop. The order matters: the crash reporter runs before any plug-in exists, and the
 * application handle is stored before the loop starts so that commands can find it. A failure on
 * the way ends the process with a message instead of returning an error.
 */
#include "lib.hpp"

#include "app_context.hpp"
#include "build_settings.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "lib_dispatch.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"
#include "runtime/runtime.hpp"
#include "shell/crash_report.hpp"
#include "shell/deep_link.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/fs_plugin.hpp"
#include "shell/http_plugin.hpp"
#include "shell/log_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/os_plugin.hpp"
#include "shell/process_plugin.hpp"
#include "shell/single_instance.hpp"
#include "shell/store_plugin.hpp"
#include "shell/updater_plugin.hpp"

namespace tavrix::lib {
namespace {

crash::Options crash_report_options() {
  crash::Options options;
  options.dsn = std::string(build::kCrashReportDsn);
  options.release = "3.0.0";
  options.environment = "production";
  options.sample_rate = 1.0;
  options.traces_sample_rate = 0.1;
  options.max_breadcrumbs = 100;
  options.shutdown_timeout = std::chrono::seconds(2);
  options.debug = false;
  options.attach_stacktrace = false;
  options.auto_session_tracking = false;
  options.accept_invalid_certs = false;
  // An unresolved local folder leaves outbox at its default and is not treated as an error here.
  if (auto local = platform::app_local_dir(build::kIdentifier)) options.outbox = *local / "crash-reports";
  return options;
}

shell::LogPluginSettings log_settings() {
  shell::LogPluginSettings settings;
  settings.level = log::Level::Info;
  settings.file_base_name = "tavrix";
  settings.max_file_size = 40000;
  return settings;
}

// The context is built on a thread of its own; a panic there ends the process at once.
shell::AppContext build_context_on_thread(const std::function<shell::AppContext()>& build) {
  // Two results are nested: the outer one fails when the thread cannot be started, the inner one
  // when build throws. The exception is turned into text on its own thread, as one that left a
  // plain thread function would end the process without this message.
  auto built = platform::run_on_thread_and_join("tavrix-context", platform::kStartupStackSize,
                                                [&]() -> std::expected<shell::AppContext, std::string> {
                                                  try {
                                                    return build();
                                                  } catch (...) {
                                                    return std::unexpected(core::current_exception_text());
                                                  }
                                                });
  if (!built) {
    core::fatal_exit("unable to create thread with 8MiB stack: " + built.error().message);
  }
  if (!*built) {
    core::abort_exit("thread 'tavrix-context' panicked: " + built->error() + "; `Context` panicked during creation");
  }
  // Both layers hold a value here, since the two exits above do not return.
  return std::move(**built);
}

}  // namespace

RunHooks default_hooks() {
  RunHooks hooks;
  hooks.build_context = [] { return build_app_context(); };
  hooks.single_instance = single_instance_forward;
  hooks.setup = [](shell::App& app) { return setup_app(app); };
  hooks.dispatch = dispatch_command;
  return hooks;
}

// hooks is only read, because run still needs build_context from it afterwards.
shell::Builder make_builder(RunHooks& hooks) {
  shell::Builder builder;
  builder.plugin(shell::make_single_instance_plugin(hooks.single_instance));
  builder.plugin(shell::make_deep_link_plugin());
  builder.plugin(shell::make_log_plugin(log_settings()));
  builder.setup(hooks.setup);
  builder.plugin(shell::make_fs_plugin());
  builder.plugin(shell::make_http_plugin());
  builder.plugin(shell::make_process_plugin());
  builder.plugin(shell::make_updater_plugin());
  builder.plugin(shell::make_os_plugin());
  builder.plugin(shell::make_store_plugin());
  builder.plugin(shell::make_dialog_plugin());
  builder.plugin(shell::make_opener_plugin());
  builder.invoke_handler(hooks.dispatch);
  return builder;
}

void run(std::vector<std::string> args, RunHooks hooks) {
  runtime::set_thread_start_hook(platform::name_current_thread);
  shell::Builder builder = make_builder(hooks);
  shell::AppContext context = build_context_on_thread(hooks.build_context);
  auto app = builder.build(std::move(context), std::move(args));
  if (!app) core::fatal_exit("error while running tavrix application: " + app.error());
  // dispatch_with copies this handle into each call, so a command dispatched before this line
  // would get a null one.
  set_command_app_handle((*app)->handle());
  (*app)->run();
  core::fatal_exit("the event loop returned");
}

void process_main(int argc, char** argv) {
  core::set_current_thread_name("main");
  // It sets the environment, which no thread may read meanwhile: before the first one starts.
  shell::prepare_dialog_language();
  // Before anything here starts a child: the ones there already are an earlier run's.
  platform::collect_inherited_children();
  core::install_terminate_handler();
  auto options = crash_report_options();
  // Checked before the start because the options are moved into the client on the next line.
  if (auto dsn = crash::parse_dsn(options.dsn); !dsn) core::fatal_exit("invalid crash-report DSN: " + dsn.error());
  auto client = crash::Client::start(std::move(options));
  if (!client) core::fatal_exit("cannot start the crash reporter: " + client.error());
  // The hooks are given the client itself, which this frame owns; process_main never returns, so
  // it lives as long as the process.
  crash::install_process_hooks(**client);
  std::vector<std::string> args(argv, argv + argc);
  try {
    run(std::move(args), default_hooks());
  } catch (...) {
    // Leaving run by an exception: the exit hook waits for the report before the process ends.
    core::fatal_exit("thread 'main' panicked: " + core::current_exception_text());
  }
  core::fatal_exit("the event loop returned");
}

}  // namespace tavrix::lib
