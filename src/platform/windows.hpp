// Top-level windows of the desktop, found by title.
// On Linux these are X11 windows of the display that DISPLAY names. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrix::platform {

// An OS window, valid until that window is destroyed.
using WindowId = std::uint64_t;

// A top-level window whose title is exactly title (any window class, shown or not);
// none when there is no such window or no desktop to ask.
std::optional<WindowId> find_window_by_title(std::string_view title);

}  // namespace tavrix::platform
