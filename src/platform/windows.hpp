// Top-level windows of the desktop, found by title.
// On Linux these are X11 windows of the display that DISPLAY names. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrix::platform {

// An OS window, valid until that window is destroyed.
using WindowId = std::uint64_t;

// A top-level window whose title is exactly title (any window class, shown or not);
// none when there is no such window or no desktop to ask.
std::optional<WindowId> find_window_by_title(std::string_view title);

struct TopLevelWindow {
  WindowId id = 0;
  std::optional<std::int64_t> pid;  // the process the window says it belongs to
  bool visible = false;             // shown on the screen
};

// Every top-level window whose title is exactly title.
std::vector<TopLevelWindow> list_windows_by_title(std::string_view title);

// A top-level window titled title that belongs to process pid or one of its descendants.
std::optional<TopLevelWindow> find_window_of_process(std::string_view title, std::int64_t pid);

// The part of a window that shows its content, on the virtual desktop.
struct ClientArea {
  std::int32_t x = 0;  // screen position of the client area's top-left corner
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ClientArea&, const ClientArea&) = default;
};

// None when the window is gone or the desktop cannot be asked.
std::optional<ClientArea> window_client_area(WindowId window);

}  // namespace tavrix::platform
