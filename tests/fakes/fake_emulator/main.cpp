// The fake emulator as a program of its own: serves the pipe socket (another process than
// the test, for the peer checks) and can show a window titled like the VPX player.
//   fake_emulator --socket PATH [--encoding utf8|utf16] [--window TITLE] [--no-game N]
//                 [--dump-size N] [--exit-after-requests N]
// Prints "ready" once it listens (and its window is mapped); ends on SIGTERM or SIGINT.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/fake_emulator/fake_emulator.hpp"

using namespace tavrix::testing;

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The window lives only as long as the returned connection, so the caller must keep it. Null means
// that no display could be opened.
std::unique_ptr<Display, DisplayCloser> show_window(const std::string& title) {
  std::unique_ptr<Display, DisplayCloser> display;
  // A display server that many tests use at once may turn a connection away for a moment.
  for (int attempt = 0; attempt < 50 && !display; ++attempt) {
    // Fifty tries 20 ms apart give up after about a second.
    display.reset(XOpenDisplay(nullptr));
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!display) return display;
  const Window window = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 320, 200, 0, 0, 0);
  // The title is set in the older WM_NAME and in the UTF-8 _NET_WM_NAME, both before mapping, so
  // that whoever sees the window appear can read it.
  XStoreName(display.get(), window, title.c_str());
  XChangeProperty(display.get(), window, XInternAtom(display.get(), "_NET_WM_NAME", False),
                  XInternAtom(display.get(), "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XMapWindow(display.get(), window);
  // Waits until the X server has processed the requests, so "ready" is not printed ahead of them.
  XSync(display.get(), False);
  return display;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path;
  std::string window_title;
  FakeScript script;
  int no_game = 0;
  std::size_t dump_size = 16;
  int exit_after = 0;
  // Arguments are taken in pairs: an unknown key is skipped with its value, and a last key without
  // one is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--socket") socket_path = value;
    if (key == "--encoding") script.encoding = value == "utf16" ? FakeEncoding::utf16 : FakeEncoding::utf8;
    if (key == "--window") window_title = value;
    if (key == "--no-game") no_game = std::stoi(value);
    if (key == "--dump-size") dump_size = std::stoul(value);
    if (key == "--exit-after-requests") exit_after = std::stoi(value);
  }
  if (socket_path.empty()) {
    std::cerr << "fake_emulator: --socket is required\n";
    return 2;
  }

  // Blocked before the emulator starts its threads, which inherit the mask; the signals are then
  // left for sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<int> answered{0};
  // Called from the GAMEINFO and RAMDUMP handlers, so PING does not count towards the limit. With
  // the limit at 0 the program ends only by signal.
  const auto count = [&] {
    if (exit_after > 0 && ++answered >= exit_after) {
      std::lock_guard lock(mutex);
      finished = true;
      done.notify_all();
    }
  };
  std::atomic<int> gameinfo_requests{0};
  script.on_gameinfo = [&](const FakeRequest&) {
    count();
    const auto encoding = script.encoding;
    // With --no-game 2 the first two GAMEINFO requests get the error and the third gets the table,
    // counted over all connections.
    if (++gameinfo_requests <= no_game) return FakeReply{fake_line(encoding, "ERR:no_game")};
    return FakeReply{fake_line(encoding, "OK") + fake_line(encoding, "Fake Table (Tavrix)") +
                     fake_line(encoding, "rom=tst_100")};
  };
  std::string dump(dump_size, '\0');
  // A repeating pattern that starts 1, 8, 15 and wraps at 256: byte 37 would be 260 and is stored
  // as 4.
  for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<char>(i * 7 + 1);
  script.on_ramdump = [&](const FakeRequest& request) {
    count();
    const bool signed_request = request.line.starts_with("RAMDUMP2 ");
    return FakeReply{fake_ramdump_reply(script.encoding, dump,
                                        signed_request ? std::optional<FakeSignature>(FakeSignature{}) : std::nullopt)};
  };

  // The emulator gets its own copy of the script, but the handlers refer to locals of main, which
  // are declared earlier and so outlive it.
  FakeEmulator emulator(script, socket_path);
  std::unique_ptr<Display, DisplayCloser> display;
  if (!window_title.empty()) {
    display = show_window(window_title);
    if (!display) {
      std::cerr << "fake_emulator: no display for the window\n";
      return 3;
    }
  }
  // Flushed at once, because output to a pipe is buffered and the parent waits for this line.
  std::cout << "ready\n" << std::flush;

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  // Not joined: when the request limit ends the program, this thread is still blocked in sigwait.
  waiter.detach();
  std::unique_lock lock(mutex);
  // The predicate covers a limit reached before this wait began, whose notification nobody heard.
  done.wait(lock, [&] { return finished; });
  emulator.stop();
  return 0;
}
