// A connection of one owner's own to the display, whose loss is answered as a value: Xlib's
// defaults end the process when a connection breaks (its server ends, its socket closes).
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

#include "platform/linux/x11_windows.hpp"

namespace tavrix::platform::x11 {

// Once the connection broke, lost() is true and every later request on it does nothing. One
// thread at a time uses the display; lost() may be read from any.
class PrivateDisplay {
 public:
  // Takes an opened connection; none when `display` is none.
  static std::unique_ptr<PrivateDisplay> adopt(DisplayPtr display);
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  Display* get() const { return display_.get(); }
  bool lost() const { return lost_.load(); }
  const std::atomic<bool>& lost_flag() const { return lost_; }

 private:
  explicit PrivateDisplay(DisplayPtr display);

  DisplayPtr display_;
  std::atomic<bool> lost_{false};
};

}  // namespace tavrix::platform::x11
