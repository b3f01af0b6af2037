/*
 * Finds top-level windows by their exact title and measures a window's client area. Each look-up
 * opens its own connection and closes it on return, so a WindowId outlives the connection it was
 * read on, and its window may be gone when the id is used. A display that cannot be opened gives
 * the same empty answer as no match.
 */
#include "platform/windows.hpp"

#include <string>
#include <vector>

// Before Xlib, whose macros (Status among them) would rewrite its declarations.
#include "platform/pipe.hpp"

#include <X11/Xlib.h>

#include "platform/linux/x11_windows.hpp"

namespace tavrix::platform {

std::optional<WindowId> find_window_by_title(std::string_view title) {
  auto display = x11::open_display();
  if (!display) return std::nullopt;
  for (const Window window : x11::top_level_windows(display.get())) {
    const auto name = x11::window_title(display.get(), window);
    if (name && *name == title) return static_cast<WindowId>(window);
  }
  return std::nullopt;
}

std::vector<TopLevelWindow> list_windows_by_title(std::string_view title) {
  std::vector<TopLevelWindow> out;
  auto display = x11::open_display();
  if (!display) return out;
  for (const Window window : x11::top_level_windows(display.get())) {
    const auto name = x11::window_title(display.get(), window);
    if (!name || *name != title) continue;
    // A window met both among the root's children and in the client list is added twice.
    out.push_back({static_cast<WindowId>(window), x11::window_pid(display.get(), window),
                   x11::window_viewable(display.get(), window)});
  }
  return out;
}

std::optional<TopLevelWindow> find_window_of_process(std::string_view title, std::int64_t pid) {
  for (const auto& window : list_windows_by_title(title)) {
    // A window without a readable pid is passed over.
    if (window.pid && process_is_or_descends_from(*window.pid, pid)) return window;
  }
  return std::nullopt;
}

std::optional<ClientArea> window_client_area(WindowId window) {
  auto display = x11::open_display();
  if (!display) return std::nullopt;
  const auto handle = static_cast<Window>(window);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display.get(), handle, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which may be a window manager's
  // frame; translating the window's own (0, 0) to the root gives the position on the screen.
  if (!XTranslateCoordinates(display.get(), handle, attributes.root, 0, 0, &x, &y, &child)) return std::nullopt;
  return ClientArea{x, y, attributes.width, attributes.height};
}

}  // namespace tavrix::platform
