// The monitor list and the screen's DPI as the rest of the program sees them, and the
// list_displays command. Every call reads the live state; nothing is cached. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/monitors.hpp"

namespace tavrix::displays {

// A rectangle on the virtual desktop in physical pixels; right and bottom edges exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

Rect to_rect(const platform::MonitorRect& monitor);
// {left, top, width, height}
void to_json(nlohmann::ordered_json& json, const Rect& rect);
// "Rect { left: -800, top: 0, width: 800, height: 600 }"
std::string log_text(const Rect& rect);

// Where the monitor list and the DPI come from: the system by default; the DMD code takes one
// so that layouts no X server can make (negative origins, other DPIs) can be laid out too.
struct DisplaySource {
  std::function<platform::MonitorList()> monitors;
  std::function<int()> dpi;
};
DisplaySource system_display_source();

// The monitors attached to the desktop; the display index is the position in this list.
platform::MonitorList list_monitors();

// Horizontal dots per inch, at least 1; 96 when the screen cannot be asked or reports less than 1.
int screen_dpi();
// The rule of screen_dpi applied to what the system reported.
int dpi_or_default(std::optional<int> reported);

// One DisplayInfo per monitor: {index, left, top, width, height, primary}.
nlohmann::ordered_json display_infos(const platform::MonitorList& list);

// Command list_displays: the DisplayInfo array of the live monitor list; never fails.
Result<nlohmann::ordered_json> list_displays();

}  // namespace tavrix::displays
