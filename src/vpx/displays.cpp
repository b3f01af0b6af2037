/*
 * Passes on the platform layer's monitor list and DPI, and converts them to rectangles, log text
 * and JSON. A DisplaySource carries the two readers as functions, so code that takes one can be
 * given another layout.
 */
#include "vpx/displays.hpp"

#include <fmt/format.h>

#include "platform/display_modes.hpp"

namespace tavrix::displays {

Rect to_rect(const platform::MonitorRect& monitor) {
  return {monitor.x, monitor.y, monitor.width, monitor.height};
}

void to_json(nlohmann::ordered_json& json, const Rect& rect) {
  json = nlohmann::ordered_json::object();
  json["left"] = rect.left;
  json["top"] = rect.top;
  json["width"] = rect.width;
  json["height"] = rect.height;
}

std::string log_text(const Rect& rect) {
  // Doubled braces are fmt's escape for one literal brace.
  return fmt::format("Rect {{ left: {}, top: {}, width: {}, height: {} }}", rect.left, rect.top, rect.width,
                     rect.height);
}

DisplaySource system_display_source() {
  // Stores the functions, not their results, so each use of the source asks the system again.
  return {list_monitors, screen_dpi};
}

platform::MonitorList list_monitors() {
  return platform::list_monitors();
}

int dpi_or_default(std::optional<int> reported) {
  // No report, 0 and -1 all give 96, while 1 passes unchanged, so the result is never zero.
  if (!reported || *reported < 1) return 96;
  return *reported;
}

int screen_dpi() {
  return dpi_or_default(platform::screen_logical_dpi());
}

nlohmann::ordered_json display_infos(const platform::MonitorList& list) {
  auto out = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < list.monitors.size(); ++i) {
    const auto& monitor = list.monitors[i];
    nlohmann::ordered_json entry;
    entry["index"] = static_cast<std::uint64_t>(i);
    entry["left"] = monitor.x;
    entry["top"] = monitor.y;
    entry["width"] = monitor.width;
    entry["height"] = monitor.height;
    // The primary monitor is given as a position in the list, so at most one entry is marked; an
    // empty list gives an empty array.
    entry["primary"] = i == list.primary;
    out.push_back(std::move(entry));
  }
  return out;
}

Result<nlohmann::ordered_json> list_displays() {
  return display_infos(list_monitors());
}

}  // namespace tavrix::displays
