#include "platform/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrix::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreer {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// A window can vanish between listing and asking: without a handler Xlib ends the process.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

void install_error_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
}

std::optional<std::string> utf8_title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8_string, &type, &format, &count, &after,
                         &raw) == Success) {
    std::unique_ptr<unsigned char, XFreer> data(raw);
    if (type == utf8_string && format == 8 && data) {
      return std::string(reinterpret_cast<const char*>(data.get()), count);
    }
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    std::unique_ptr<char, XFreer> owned(name);
    return std::string(owned.get());
  }
  return std::nullopt;
}

std::vector<Window> managed_clients(Display* display, Window root) {
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  std::vector<Window> out;
  if (client_list == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, root, client_list, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after,
                         &raw) != Success) {
    return out;
  }
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (type == XA_WINDOW && format == 32 && data) {
    const auto* windows = reinterpret_cast<const Window*>(data.get());
    out.assign(windows, windows + count);
  }
  return out;
}

std::vector<Window> root_children(Display* display, Window root) {
  Window root_out = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(display, root, &root_out, &parent, &children, &count) && children) {
    std::unique_ptr<Window, XFreer> owned(children);
    out.assign(owned.get(), owned.get() + count);
  }
  return out;
}

}  // namespace

std::optional<WindowId> find_window_by_title(std::string_view title) {
  install_error_handler_once();
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display.get());
  // Without a window manager the top-level windows are the root's children; with one that
  // reparents them, its client list names them.
  auto candidates = root_children(display.get(), root);
  const auto clients = managed_clients(display.get(), root);
  candidates.insert(candidates.end(), clients.begin(), clients.end());
  for (const Window window : candidates) {
    const auto name = utf8_title(display.get(), window);
    if (name && *name == title) return static_cast<WindowId>(window);
  }
  return std::nullopt;
}

std::optional<ClientArea> window_client_area(WindowId window) {
  install_error_handler_once();
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  const auto handle = static_cast<Window>(window);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display.get(), handle, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display.get(), handle, attributes.root, 0, 0, &x, &y, &child)) return std::nullopt;
  return ClientArea{x, y, attributes.width, attributes.height};
}

}  // namespace tavrix::platform
