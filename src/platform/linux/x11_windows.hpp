// The Xlib pieces that the window look-up and the key injection share.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::platform::x11 {

// Xlib's extension libraries (XInput, XTest, RandR, Render, the generic events) keep lists the
// whole process shares, and closing a connection changes them without a lock: XInput and the
// generic events even free theirs with their last connection, under any thread still reading
// it. Our calls into an extension, and every close, hold this lock (it may be taken again on
// the same thread).
[[nodiscard]] std::unique_lock<std::recursive_mutex> lock_extensions();

// Closes under lock_extensions().
struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection to the display DISPLAY names, or none. One per call: callers sit on many
// threads and the display may change (tests). X errors are ignored from the first call on.
DisplayPtr open_display();
// How many connections open_display has made in this process.
std::uint64_t displays_opened();

// The title in _NET_WM_NAME (UTF-8), else WM_NAME.
std::optional<std::string> window_title(Display* display, Window window);

// _NET_WM_PID.
std::optional<std::int64_t> window_pid(Display* display, Window window);

// Mapped, with every ancestor mapped.
bool window_viewable(Display* display, Window window);

// The root's children, then the window manager's client list (the application windows of a
// manager that reparents them).
std::vector<Window> top_level_windows(Display* display);

}  // namespace tavrix::platform::x11
