// The desktop's keyboard: key events injected by hardware scan code, the live key state, and
// bringing a window forward so the events reach it. Scan codes are set-1 codes; an extended
// key is written 0xE0xx or with bit 0x80 set. On Linux the virtual key of a scan code is its
// X keycode (evdev: scan code + 8). Thread-safe; failures are answered as false.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/windows.hpp"

namespace tavrix::platform {

// SendInput of one keyboard event (KEYEVENTF_SCANCODE, with KEYEVENTF_KEYUP for a release)
// to the window that has the keyboard focus.
bool send_scan_code(std::uint16_t scan_code, bool release);

// MapVirtualKeyW(scan_code, MAPVK_VSC_TO_VK_EX): 0 for a code without a key.
std::uint32_t virtual_key_of_scan_code(std::uint32_t scan_code);

// GetAsyncKeyState: whether the key is down now.
bool virtual_key_is_down(std::uint32_t virtual_key);

// What KeyStateReader::wait_for_change saw.
enum class KeyChange {
  Changed,  // a key of some keyboard went down or up
  TimedOut,
  // The desktop tells no key changes: read is_down at intervals instead.
  Unavailable,
  // The kept connection to the desktop broke: no key state comes any more.
  Lost,
};

// The live key state through one connection to the desktop, opened at the first read or wait
// (again at the next one while none opens) and kept while this lives: a poll loop opens no
// connection per read. Once that connection broke, is_down answers false and wait_for_change
// Lost, and the process goes on. One thread at a time.
class KeyStateReader {
 public:
  KeyStateReader();
  ~KeyStateReader();
  KeyStateReader(KeyStateReader&&) noexcept;
  KeyStateReader& operator=(KeyStateReader&&) noexcept;
  // virtual_key_is_down through the kept connection.
  bool is_down(std::uint32_t virtual_key);
  // Blocks until a key goes down or up on any keyboard (injected keys included) or the timeout
  // passes, without taking the keyboard from the window that has it. A change after the first
  // read or wait is not missed: it wakes the next wait at once.
  KeyChange wait_for_change(std::chrono::milliseconds timeout);

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// ShowWindow(SW_RESTORE): shown again, raised.
bool restore_window(WindowId window);

// SetForegroundWindow: the active window, with the keyboard focus.
bool set_foreground_window(WindowId window);

}  // namespace tavrix::platform
