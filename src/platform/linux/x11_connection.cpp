#include "platform/linux/x11_connection.hpp"

#include <mutex>
#include <set>

namespace tavrix::platform::x11 {
namespace {

std::mutex g_private_mutex;
// A multiset: a closed connection's address may serve a new one before it is taken out.
std::multiset<Display*>& private_displays() {
  static auto* displays = new std::multiset<Display*>();
  return *displays;
}
// The handler that was there before ours (GDK's, or Xlib's own that ends the process).
std::atomic<XIOErrorHandler> g_previous_handler{nullptr};

bool is_private(Display* display) {
  std::lock_guard lock(g_private_mutex);
  return private_displays().contains(display);
}

// Runs first on any broken connection. Ours go on to their exit handler, which marks them
// lost; any other one to the handler that was there before, which decides as it did.
int on_io_error(Display* display) {
  if (is_private(display)) return 0;
  const XIOErrorHandler previous = g_previous_handler.load();
  return previous ? previous(display) : 0;
}

// Xlib leaves a broken display locked for the thread that found the break: released here, on
// that thread, so that another one may close it.
void on_connection_lost(Display* display, void* data) {
  static_cast<std::atomic<bool>*>(data)->store(true);
  XUnlockDisplay(display);
}

// Again at every connection: a toolkit that set its own since then is kept as the previous one.
void install_io_handler() {
  const XIOErrorHandler previous = XSetIOErrorHandler(on_io_error);
  if (previous != on_io_error) g_previous_handler.store(previous);
}

}  // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::adopt(DisplayPtr display) {
  if (!display) return nullptr;
  return std::unique_ptr<PrivateDisplay>(new PrivateDisplay(std::move(display)));
}

PrivateDisplay::PrivateDisplay(DisplayPtr display) : display_(std::move(display)) {
  std::lock_guard lock(g_private_mutex);
  private_displays().insert(display_.get());
  install_io_handler();
  XSetIOErrorExitHandler(display_.get(), on_connection_lost, &lost_);
}

// Closed while still ours: closing a broken connection must not reach the process-ending handler.
PrivateDisplay::~PrivateDisplay() {
  Display* const display = display_.get();
  display_.reset();
  std::lock_guard lock(g_private_mutex);
  auto& displays = private_displays();
  if (const auto found = displays.find(display); found != displays.end()) displays.erase(found);
}

}  // namespace tavrix::platform::x11
