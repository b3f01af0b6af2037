// The product's start-up with its real setup routine and second-copy callback; only the page
// and a few test commands are its own. Files go to $TAVRIX_TEST_DIR: ready.json once the page
// has started, events.jsonl with one line per record. With TAVRIX_TEST_WATCHDOG_GATE=1 the
// main-window watchdog makes its check once watchdog.go appears there, not after 5 s.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_context.hpp"
#include "core/panic.hpp"
#include "lib.hpp"
#include "shell/positioner_plugin.hpp"
#include "support/page_program.hpp"

namespace tavrix::assets {
extern const AssetBundle kSetupTestPage;
}

namespace {

using namespace tavrix;
using nlohmann::ordered_json;

shell::App* g_app = nullptr;

std::filesystem::path test_dir() {
  const char* dir = std::getenv("TAVRIX_TEST_DIR");
  return dir ? dir : ".";
}

bool dispatch(shell::CommandRequest& request) {
  auto responder = request.responder;
  const auto& name = request.name;
  if (name == "ready") {
    const auto final_path = test_dir() / "ready.json";
    const auto temp = test_dir() / "ready.json.tmp";
    std::ofstream(temp) << request.args.dump();
    std::filesystem::rename(temp, final_path);
    const char* show = std::getenv("TAVRIX_TEST_SHOW");
    responder->resolve(ordered_json{{"show", show && std::string(show) == "1"}});
  } else if (name == "record") {
    std::ofstream(test_dir() / "events.jsonl", std::ios::app) << request.args.dump() << "\n" << std::flush;
    responder->resolve(nullptr);
  } else if (name == "hide_main") {
    auto window = g_app->window("main");
    auto hidden = window ? window->hide() : Status(fail("no window main"));
    if (hidden)
      responder->resolve(nullptr);
    else
      responder->reject(hidden.error());
  } else if (name == "tray_event") {
    shell::TrayEvent event;
    event.rect = shell::ScreenRect{request.args.value("x", 0), request.args.value("y", 0),
                                   request.args.value("width", 0), request.args.value("height", 0)};
    shell::positioner_on_tray_event(*g_app, event);
    responder->resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// The test decides when the watchdog looks, so a slow start cannot look like a hidden window.
void wait_for_watchdog_gate() {
  const auto gate = test_dir() / "watchdog.go";
  while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Status setup_with_test_watchdog(shell::App& app) {
  const char* gated = std::getenv("TAVRIX_TEST_WATCHDOG_GATE");
  if (gated && std::string(gated) == "1") return lib::setup_app(app, wait_for_watchdog_gate);
  return lib::setup_app(app);
}

}  // namespace

int main(int argc, char** argv) {
  auto hooks = testing::start_page_program(assets::kSetupTestPage, dispatch, g_app, setup_with_test_watchdog);
  lib::run(std::vector<std::string>(argv, argv + argc), std::move(hooks));
}
