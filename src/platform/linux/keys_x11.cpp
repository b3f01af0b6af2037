#include "platform/keys.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/linux/x11_connection.hpp"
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

// Raw key presses and releases of every keyboard, selected on the root window: they come
// without a grab, during another client's grab and for XTest's keys too. XInput2's opcode, or
// none when the server has no XInput 2.1.
std::optional<int> select_raw_key_events(Display* display) {
  const auto lock = x11::lock_extensions();
  int opcode = 0;
  int first_event = 0;
  int first_error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error)) return std::nullopt;
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) return std::nullopt;
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawKeyPress);
  XISetMask(bits.data(), XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success) return std::nullopt;
  XSync(display, False);
  return opcode;
}

// Takes every event that has come in; true when one was a key's press or release.
bool take_key_events(Display* display, int xi_opcode) {
  // Raw key events are read through XInput's own list of connections.
  const auto lock = x11::lock_extensions();
  bool key_changed = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.xcookie.type == GenericEvent && event.xcookie.extension == xi_opcode) key_changed = true;
  }
  return key_changed;
}

// True when there is something to read, or a broken connection for Xlib to notice; false on
// the deadline or when the descriptor cannot be waited on.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    // Rounded up, so the last fraction of a millisecond is waited for, not spun through.
    const auto ms = std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 60'000);
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(ms));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool send_scan_code(std::uint16_t scan_code, bool release) {
  const auto keycode = virtual_key_of_scan_code(scan_code);
  if (keycode == 0) return false;
  auto display = x11::open_display();
  if (!display) return false;
  const auto lock = x11::lock_extensions();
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
  std::unique_ptr<x11::PrivateDisplay> display;
  // Set while the kept connection receives raw key events.
  std::optional<int> xi_opcode;

  // The kept connection, opened now when there is none; its key events are selected before the
  // first read, so that no change after that read goes unseen. None once it broke.
  Display* open() {
    if (!display) {
      display = x11::PrivateDisplay::adopt(x11::open_display());
      xi_opcode = display ? select_raw_key_events(display->get()) : std::nullopt;
    }
    return lost() ? nullptr : display->get();
  }
  bool lost() const { return display && display->lost(); }
};

KeyStateReader::KeyStateReader() : connection_(std::make_unique<Connection>()) {}
KeyStateReader::~KeyStateReader() = default;
KeyStateReader::KeyStateReader(KeyStateReader&&) noexcept = default;
KeyStateReader& KeyStateReader::operator=(KeyStateReader&&) noexcept = default;

bool KeyStateReader::is_down(std::uint32_t virtual_key) {
  if (virtual_key == 0 || virtual_key > 255 || !connection_) return false;
  Display* display = connection_->open();
  return display && key_is_down_on(display, virtual_key) && !connection_->lost();
}

KeyChange KeyStateReader::wait_for_change(std::chrono::milliseconds timeout) {
  Display* display = connection_ ? connection_->open() : nullptr;
  if (connection_ && connection_->lost()) return KeyChange::Lost;
  if (!display || !connection_->xi_opcode) return KeyChange::Unavailable;
  const int xi_opcode = *connection_->xi_opcode;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const bool changed = take_key_events(display, xi_opcode);
    if (connection_->lost()) return KeyChange::Lost;
    if (changed) return KeyChange::Changed;
    if (std::chrono::steady_clock::now() >= deadline) return KeyChange::TimedOut;
    if (!wait_readable(ConnectionNumber(display), deadline)) {
      return std::chrono::steady_clock::now() >= deadline ? KeyChange::TimedOut : KeyChange::Unavailable;
    }
  }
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
