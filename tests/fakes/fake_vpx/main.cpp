// A stand-in for VPinballX64.exe. Its behaviour comes from the JSON file that FAKE_VPX_CONFIG
// names (every key optional):
//   record               file written at start: argv, cwd, DMDDEVICE_CONFIG, pid, pgid, args_ok
//   window_delay_ms      when the "Visual Pinball Player" window opens (default 0)
//   window_after_file    the window opens only once this file exists (after window_delay_ms)
//   window_visible       map the window (default true)
//   window_title         (default "Visual Pinball Player")
//   exit_before_window_ms, exit_code   end before any window
//   serve_emulator       serve the emulator's pipe socket (default true)
//   key_log              file getting "press N" / "release N" for each X keycode received
//   spawn_grandchild     start a "sleep" in the same process group; its pid goes to the record
//   ignore_sigterm       only SIGKILL ends it
// It checks its command line (-minimized -exit -play Tables/<file>) and ends with 64 when it is
// wrong; it ends with 0 when Escape (X keycode 9) is pressed in its window. Its emulator reports
// the ROM the table's script names (a line `Const cGameName = "<rom>"` in the table file), else
// the default one.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_emulator/fake_emulator.hpp"

extern char** environ;

using namespace tavrix::testing;
using Json = nlohmann::json;

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

Json read_config() {
  const char* path = std::getenv("FAKE_VPX_CONFIG");
  if (!path) return Json::object();
  std::ifstream in(path);
  Json config = Json::parse(in, nullptr, false);
  return config.is_object() ? config : Json::object();
}

std::filesystem::path socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::filesystem::path(runtime && *runtime == '/' ? runtime : "/tmp") / "VPM_COMM";
}

pid_t spawn_sleeper() {
  std::string program = "/bin/sleep";
  std::string seconds = "1000";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// The ROM a table's script names, as VPinMAME then runs it.
std::optional<std::string> table_rom(const std::filesystem::path& table) {
  std::ifstream in(table, std::ios::binary);
  std::string line;
  for (int read = 0; read < 64 && std::getline(in, line); ++read) {
    const auto key = line.find("cGameName");
    if (key == std::string::npos) continue;
    const auto open = line.find('"', key);
    const auto close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    if (close != std::string::npos) return line.substr(open + 1, close - open - 1);
  }
  return std::nullopt;
}

FakeScript emulator_script(const std::filesystem::path& table) {
  FakeScript script;
  if (const auto rom = table_rom(table)) {
    script.on_gameinfo = [rom = *rom](const FakeRequest&) {
      return FakeReply{fake_line(FakeEncoding::utf8, "OK") + fake_line(FakeEncoding::utf8, "Fake Table (Tavrix)") +
                       fake_line(FakeEncoding::utf8, "rom=" + rom)};
    };
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  const Json config = read_config();
  if (config.value("ignore_sigterm", false)) signal(SIGTERM, SIG_IGN);

  std::vector<std::string> args(argv, argv + argc);
  const bool args_ok = args.size() == 5 && args[1] == "-minimized" && args[2] == "-exit" && args[3] == "-play" &&
                       args[4].starts_with("Tables/") && args[4].size() > 7;
  Json record;
  record["argv"] = std::vector<std::string>(args.begin() + 1, args.end());
  record["cwd"] = std::filesystem::current_path().string();
  const char* dmd = std::getenv("DMDDEVICE_CONFIG");
  record["DMDDEVICE_CONFIG"] = dmd ? Json(dmd) : Json(nullptr);
  record["pid"] = ::getpid();
  record["pgid"] = ::getpgid(0);
  record["args_ok"] = args_ok;
  if (config.value("spawn_grandchild", false)) record["grandchild"] = spawn_sleeper();
  if (config.contains("record")) {
    const std::string path = config["record"];
    std::ofstream(path + ".part") << record.dump();
    std::filesystem::rename(path + ".part", path);
  }
  if (!args_ok) return 64;

  if (config.value("exit_before_window_ms", -1) >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(config.value("exit_before_window_ms", 0)));
    return config.value("exit_code", 0);
  }

  std::unique_ptr<FakeEmulator> emulator;
  if (config.value("serve_emulator", true))
    emulator = std::make_unique<FakeEmulator>(emulator_script(args[4]), socket_path());

  std::this_thread::sleep_for(std::chrono::milliseconds(config.value("window_delay_ms", 0)));
  if (config.contains("window_after_file")) {
    const std::filesystem::path gate = config["window_after_file"].get<std::string>();
    while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::unique_ptr<Display, DisplayCloser> display;
  // A display server that many tests use at once may turn a connection away for a moment.
  for (int attempt = 0; attempt < 100 && !display; ++attempt) {
    display.reset(XOpenDisplay(nullptr));
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!display) {
    std::cerr << "fake_vpx: no display\n";
    return 3;
  }
  Display* x = display.get();
  const int screen = DefaultScreen(x);
  // The whole screen, so the key events reach it even where nobody sets the focus.
  const Window window =
      XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, DisplayWidth(x, screen), DisplayHeight(x, screen), 0, 0, 0);
  const std::string title = config.value("window_title", std::string("Visual Pinball Player"));
  XStoreName(x, window, title.c_str());
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), XInternAtom(x, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(x, window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
  if (config.value("window_visible", true)) XMapWindow(x, window);
  XSync(x, False);

  std::optional<std::ofstream> key_log;
  if (config.contains("key_log")) key_log.emplace(config["key_log"].get<std::string>(), std::ios::app);
  for (;;) {
    while (XPending(x)) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const bool press = event.type == KeyPress;
      if (key_log) *key_log << (press ? "press " : "release ") << event.xkey.keycode << std::endl;
      if (press && event.xkey.keycode == 9) {
        if (emulator) emulator->stop();
        return 0;
      }
    }
    pollfd entry{ConnectionNumber(x), POLLIN, 0};
    ::poll(&entry, 1, 100);
  }
}
