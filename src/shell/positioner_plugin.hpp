// Moves windows to corners, the centre and near the tray icon.
// Page operations: move_window and move_window_constrained {position}, set_tray_icon_state
// {position, size}. Positions are the numbers 0..14 in the order of Position, or their names.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kPositionerPluginName = "positioner";

std::unique_ptr<Plugin> make_positioner_plugin();

// Hands a tray event to the positioner of this application (it keeps the icon's place);
// nothing happens when the application has no positioner.
void positioner_on_tray_event(App& app, const TrayEvent& event);

namespace positioner {

enum class Position {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  TopCenter,
  BottomCenter,
  LeftCenter,
  RightCenter,
  Center,
  TrayLeft,
  TrayBottomLeft,
  TrayRight,
  TrayBottomRight,
  TrayCenter,
  TrayBottomCenter,
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

Result<Position> parse_position(const nlohmann::json& value);
bool is_tray_position(Position position);

// Top-left corner of a window of this size: screen positions within the work area, tray
// positions aligned on the tray icon horizontally, at the top (Tray*) or the bottom
// (TrayBottom*) of the work area. A tray position without a known icon place is an error.
Result<Point> place_window(Position position, const ScreenRect& work_area, int width, int height,
                           const std::optional<ScreenRect>& tray);
// Keeps a window of this size inside the work area (its top-left corner wins when it is larger).
Point constrain(Point point, const ScreenRect& work_area, int width, int height);

// What the positioner needs of a window; implemented on the toolkit.
struct WindowFrame {
  ScreenRect work_area;  // of the monitor the window is on (or the one at the tray icon)
  int width = 0;
  int height = 0;
  double scale = 1.0;  // physical pixels per logical pixel
};
Result<WindowFrame> window_frame(App& app, std::string_view label, const std::optional<Point>& on_monitor_at);
Status move_window_to(App& app, std::string_view label, Point point);

}  // namespace positioner
}  // namespace tavrix::shell
