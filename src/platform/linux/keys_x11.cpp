#include "platform/keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <utility>

#include "platform/linux/x11_windows.hpp"

namespace tavrix::platform {
namespace {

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

bool key_is_down_on(Display* display, std::uint32_t virtual_key) {
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return (static_cast<unsigned char>(keys[virtual_key / 8]) >> (virtual_key % 8)) & 1;
}

}  // namespace

bool send_scan_code(std::uint16_t scan_code, bool release) {
  const auto keycode = virtual_key_of_scan_code(scan_code);
  if (keycode == 0) return false;
  auto display = x11::open_display();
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
  auto display = x11::open_display();
  return display && key_is_down_on(display.get(), virtual_key);
}

struct KeyStateReader::Connection {
  x11::DisplayPtr display;
};

KeyStateReader::KeyStateReader() : connection_(std::make_unique<Connection>()) {}
KeyStateReader::~KeyStateReader() = default;
KeyStateReader::KeyStateReader(KeyStateReader&&) noexcept = default;
KeyStateReader& KeyStateReader::operator=(KeyStateReader&&) noexcept = default;

bool KeyStateReader::is_down(std::uint32_t virtual_key) {
  if (virtual_key == 0 || virtual_key > 255 || !connection_) return false;
  if (!connection_->display) connection_->display = x11::open_display();
  return connection_->display && key_is_down_on(connection_->display.get(), virtual_key);
}

bool restore_window(WindowId window) {
  auto display = x11::open_display();
  if (!display) return false;
  XMapRaised(display.get(), static_cast<Window>(window));
  send_active_window_request(display.get(), static_cast<Window>(window));
  XSync(display.get(), False);
  return true;
}

bool set_foreground_window(WindowId window) {
  auto display = x11::open_display();
  if (!display) return false;
  const auto x_window = static_cast<Window>(window);
  // A window manager acts on the request; without one the focus is set here directly.
  send_active_window_request(display.get(), x_window);
  XRaiseWindow(display.get(), x_window);
  if (x11::window_viewable(display.get(), x_window)) {
    XSetInputFocus(display.get(), x_window, RevertToParent, CurrentTime);
  }
  XSync(display.get(), False);
  return true;
}

}  // namespace tavrix::platform
