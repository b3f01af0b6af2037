// The setup routine and the second-copy callback of the lib module.
#include <chrono>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "core/panic.hpp"
#include "gamepad/gamepad_sdl.hpp"
#include "gamepad/virtual_pads.hpp"
#include "lib.hpp"
#include "platform/folders.hpp"
#include "platform/thread.hpp"
#include "shell/automation.hpp"
#include "shell/deep_link.hpp"
#include "shell/positioner_plugin.hpp"
#include "shell/tray.hpp"

namespace tavrix::lib {
namespace {

constexpr auto kWatchdogDelay = std::chrono::seconds(5);

void tray_event_to_positioner(shell::App& app, const shell::TrayEvent& event) {
  shell::positioner_on_tray_event(app, event);
}

// Window "main" is created hidden and the page shows it once mounted; this covers a page that never does.
void main_window_watchdog(shell::App& app, const std::function<void()>& wait) {
  wait();
  auto window = app.window("main");
  if (!window) return;
  auto visible = window->is_visible();
  if (!visible || *visible) return;
  log::warn(kLogTarget, "main window still hidden after 5 s, showing it");
  (void)window->show();
}

void start_thread_or_die(std::string name, std::function<void()> body) {
  auto thread = platform::spawn_named_thread(std::move(name), 0, std::move(body));
  if (!thread) core::fatal_exit("failed to spawn thread: " + thread.error());
  thread->detach();
}

// Automation runs only: the virtual pads' socket beside the program's other sockets. Both live
// as long as the detached game-controller thread, which plays the queue's requests.
virtual_pads::RequestQueue* start_virtual_pads(shell::App& app) {
  if (!shell::automation_requested(app.args())) return nullptr;
  auto folder = platform::user_runtime_dir();
  if (!folder) {
    log::warn(kLogTarget, "no virtual pads: " + folder.error());
    return nullptr;
  }
  auto queue = std::make_unique<virtual_pads::RequestQueue>();
  auto server = virtual_pads::start_socket(*folder, app.context().config.identifier, *queue);
  if (!server) {
    log::warn(kLogTarget, "no virtual pads: " + server.error());
    return nullptr;
  }
  (void)server->release();
  return queue.release();
}

}  // namespace

Status setup_app(shell::App& app, std::function<void()> watchdog_wait) {
  if (!watchdog_wait) watchdog_wait = [] { std::this_thread::sleep_for(kWatchdogDelay); };
  (void)app.add_plugin(shell::make_positioner_plugin());

  shell::TrayOptions tray;
  tray.on_event = tray_event_to_positioner;
  if (auto built = shell::build_tray_icon(app, std::move(tray)); !built) return built;

  auto app_data = platform::app_data_dir(app.context().config.identifier);
  if (!app_data) return fail(app_data.error());

  const auto tmp = *app_data / "tmp";
  if (auto made = platform::create_private_dirs(tmp); !made) {
    log::warn(kLogTarget, "could not create " + tmp.string() + ": " + made.error());
  }

  if (auto* links = shell::find_deep_link_plugin(app)) {
    if (auto registered = links->register_all(); !registered) {
      log::warn(kLogTarget, "deep link scheme registration failed: " + registered.error());
    }
  }

  // SDL's loading and its device scan wait for the main window's first show, so that they take
  // nothing from it; the page follows the pads' arrivals from its start.
  auto start_gamepad = [handle = app.handle(), pads = start_virtual_pads(app)] {
    if (auto started = gamepad_sdl::start_gamepad_thread(handle, pads); !started) {
      core::fatal_exit("failed to spawn thread: " + started.error());
    }
  };
  auto main_window = app.window("main");
  if (!main_window || !main_window->when_shown(start_gamepad)) start_gamepad();
  start_thread_or_die("tavrix-watchdog", [&app, wait = std::move(watchdog_wait)] { main_window_watchdog(app, wait); });
  return {};
}

void single_instance_forward(shell::App& app, std::vector<std::string> args, std::string /*cwd*/) {
  auto* links = shell::find_deep_link_plugin(app);
  const auto schemes = links ? links->schemes() : std::vector<std::string>{};
  if (!schemes.empty() && args.size() == 2) {
    if (auto url = shell::parse_deep_link(args[1], schemes)) {
      links->set_current({*url});
      (void)app.handle()->emit("deep-link://new-url", nlohmann::ordered_json::array({*url}));
    }
  }
  auto window = app.window("main");
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace tavrix::lib
