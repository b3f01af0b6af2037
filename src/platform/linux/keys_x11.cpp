#include "platform/keys.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe.hpp"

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

// One connection per call: callers sit on many threads and the display may change (tests).
DisplayPtr open_display() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
  return DisplayPtr(XOpenDisplay(nullptr));
}

// Extended scan codes (E0 prefix) and their evdev key numbers.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 17> kExtendedKeys{{
    {0xE01C, 96},
    {0xE01D, 97},
    {0xE035, 98},
    {0xE038, 100},
    {0xE047, 102},
    {0xE048, 103},
    {0xE049, 104},
    {0xE04B, 105},
    {0xE04D, 106},
    {0xE04F, 107},
    {0xE050, 108},
    {0xE051, 109},
    {0xE052, 110},
    {0xE053, 111},
    {0xE05B, 125},
    {0xE05C, 126},
    {0xE05D, 127},
}};

constexpr std::uint32_t kEvdevOffset = 8;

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
    if (type == utf8_string && format == 8 && data)
      return std::string(reinterpret_cast<const char*>(data.get()), count);
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    std::unique_ptr<char, XFreer> owned(name);
    return std::string(owned.get());
  }
  return std::nullopt;
}

std::optional<std::int64_t> window_pid(Display* display, Window window) {
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (net_wm_pid == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &raw) !=
      Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (type != XA_CARDINAL || format != 32 || count < 1 || !data) return std::nullopt;
  return static_cast<std::int64_t>(*reinterpret_cast<const unsigned long*>(data.get()));
}

std::vector<Window> top_level_windows(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<Window> out;
  Window root_out = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root_out, &parent, &children, &count) && children) {
    std::unique_ptr<Window, XFreer> owned(children);
    out.assign(owned.get(), owned.get() + count);
  }
  // With a window manager that reparents, its client list names the application windows.
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (client_list == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long listed = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, root, client_list, 0, 65536, False, XA_WINDOW, &type, &format, &listed, &after,
                         &raw) == Success) {
    std::unique_ptr<unsigned char, XFreer> data(raw);
    if (type == XA_WINDOW && format == 32 && data) {
      const auto* windows = reinterpret_cast<const Window*>(data.get());
      out.insert(out.end(), windows, windows + listed);
    }
  }
  return out;
}

bool send_active_window_request(Display* display, Window window) {
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = active;
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // a request from an application
  event.xclient.data.l[1] = CurrentTime;
  return XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                    &event) != 0;
}

}  // namespace

std::vector<TopLevelWindow> list_windows_by_title(std::string_view title) {
  std::vector<TopLevelWindow> out;
  auto display = open_display();
  if (!display) return out;
  for (const Window window : top_level_windows(display.get())) {
    const auto name = utf8_title(display.get(), window);
    if (!name || *name != title) continue;
    XWindowAttributes attributes{};
    const bool visible = XGetWindowAttributes(display.get(), window, &attributes) && attributes.map_state == IsViewable;
    out.push_back({static_cast<WindowId>(window), window_pid(display.get(), window), visible});
  }
  return out;
}

std::optional<TopLevelWindow> find_window_of_process(std::string_view title, std::int64_t pid) {
  for (const auto& window : list_windows_by_title(title)) {
    if (window.pid && process_is_or_descends_from(*window.pid, pid)) return window;
  }
  return std::nullopt;
}

bool send_scan_code(std::uint16_t scan_code, bool release) {
  const auto keycode = virtual_key_of_scan_code(scan_code);
  if (keycode == 0) return false;
  auto display = open_display();
  if (!display) return false;
  const bool sent = XTestFakeKeyEvent(display.get(), keycode, release ? False : True, CurrentTime) != 0;
  XSync(display.get(), False);
  return sent;
}

std::uint32_t virtual_key_of_scan_code(std::uint32_t scan_code) {
  if (scan_code == 0) return 0;
  if (scan_code < 0x80) return scan_code + kEvdevOffset;
  // A code with bit 0x80 is the extended key of the same low bits.
  const std::uint32_t extended = scan_code < 0x100 ? (0xE000 | (scan_code & 0x7F)) : scan_code;
  for (const auto& [code, key] : kExtendedKeys) {
    if (code == extended) return key + kEvdevOffset;
  }
  return 0;
}

bool virtual_key_is_down(std::uint32_t virtual_key) {
  if (virtual_key == 0 || virtual_key > 255) return false;
  auto display = open_display();
  if (!display) return false;
  char keys[32] = {};
  XQueryKeymap(display.get(), keys);
  return (static_cast<unsigned char>(keys[virtual_key / 8]) >> (virtual_key % 8)) & 1;
}

bool restore_window(WindowId window) {
  auto display = open_display();
  if (!display) return false;
  XMapRaised(display.get(), static_cast<Window>(window));
  send_active_window_request(display.get(), static_cast<Window>(window));
  XSync(display.get(), False);
  return true;
}

bool set_foreground_window(WindowId window) {
  auto display = open_display();
  if (!display) return false;
  const auto x_window = static_cast<Window>(window);
  // A window manager acts on the request; without one the focus is set here directly.
  send_active_window_request(display.get(), x_window);
  XRaiseWindow(display.get(), x_window);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display.get(), x_window, &attributes) && attributes.map_state == IsViewable) {
    XSetInputFocus(display.get(), x_window, RevertToParent, CurrentTime);
  }
  XSync(display.get(), False);
  return true;
}

}  // namespace tavrix::platform
