/*
 * Moves a window to a named place: the page's position value is parsed, the window's size and work
 * area are fetched, and the top-left corner is computed, optionally pulled inside the area, and
 * applied. Tray positions also need the icon's rectangle, which the plug-in remembers under mutex_
 * from tray events or from set_tray_icon_state; until one has arrived they are refused. The
 * geometry functions keep no state, while the plug-in class handles the JSON and the answers.
 */
#include "shell/positioner_plugin.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tavrix::shell {
namespace positioner {
namespace {

// parse_position casts an index in this list straight to Position, so order and length must match
// the enum: "TrayLeft" at index 9 is Position::TrayLeft.
constexpr std::array<std::string_view, 15> kNames = {
    "TopLeft",        "TopRight",   "BottomLeft",      "BottomRight", "TopCenter",
    "BottomCenter",   "LeftCenter", "RightCenter",     "Center",      "TrayLeft",
    "TrayBottomLeft", "TrayRight",  "TrayBottomRight", "TrayCenter",  "TrayBottomCenter",
};

}  // namespace

Result<Position> parse_position(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    const auto index = value.get<std::int64_t>();
    // The range is checked before the cast. An unsigned number too large for int64_t reads as
    // negative and is refused too.
    if (index >= 0 && index < static_cast<std::int64_t>(kNames.size())) return static_cast<Position>(index);
  } else if (value.is_string()) {
    const auto name = value.get<std::string>();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == name) return static_cast<Position>(i);
    }
  }
  return fail("expected a position (0 to 14 or its name)");
}

bool is_tray_position(Position position) {
  // Relies on the tray values standing last in the enum; a screen position added after TrayLeft
  // would count as a tray one.
  return position >= Position::TrayLeft;
}

Result<Point> place_window(Position position, const ScreenRect& area, int width, int height,
                           const std::optional<ScreenRect>& tray) {
  const int left = area.x;
  // With an area at x 100 that is 1000 wide and a window 300 wide, right is 800 and h_center 450.
  // A window wider than the area gives a right below area.x, which constrain can correct.
  const int right = area.x + area.width - width;
  const int h_center = area.x + (area.width - width) / 2;
  const int top = area.y;
  const int bottom = area.y + area.height - height;
  const int v_center = area.y + (area.height - height) / 2;
  // Checked once here, so the tray cases below can dereference tray.
  if (is_tray_position(position) && !tray) return fail("the tray icon's place is not known yet");
  switch (position) {
    case Position::TopLeft:
      return Point{left, top};
    case Position::TopRight:
      return Point{right, top};
    case Position::BottomLeft:
      return Point{left, bottom};
    case Position::BottomRight:
      return Point{right, bottom};
    case Position::TopCenter:
      return Point{h_center, top};
    case Position::BottomCenter:
      return Point{h_center, bottom};
    case Position::LeftCenter:
      return Point{left, v_center};
    case Position::RightCenter:
      return Point{right, v_center};
    case Position::Center:
      return Point{h_center, v_center};
    case Position::TrayLeft:
      return Point{tray->x, top};
    case Position::TrayBottomLeft:
      return Point{tray->x, bottom};
    case Position::TrayRight:
      // Lines up the right edges: an icon at x 900, 24 wide, puts a window 300 wide at 624, and
      // both end at 924.
      return Point{tray->x + tray->width - width, top};
    case Position::TrayBottomRight:
      return Point{tray->x + tray->width - width, bottom};
    case Position::TrayCenter:
      // Lines up the centres: for the same icon and window, 900 + (24 - 300) / 2 is 762, and both
      // centres lie at 912.
      return Point{tray->x + (tray->width - width) / 2, top};
    case Position::TrayBottomCenter:
      return Point{tray->x + (tray->width - width) / 2, bottom};
  }
  return fail("expected a position (0 to 14 or its name)");
}

Point constrain(Point point, const ScreenRect& area, int width, int height) {
  // The far edge is applied first and the near edge last, so the near edge wins. In an area from 0
  // to 1000, a window 300 wide at 900 moves to 700; one 1200 wide gets -200 from min and then 0
  // from max. std::clamp does not allow such crossed bounds.
  point.x = std::max(area.x, std::min(point.x, area.x + area.width - width));
  point.y = std::max(area.y, std::min(point.y, area.y + area.height - height));
  return point;
}

}  // namespace positioner

namespace {

using positioner::Point;

// {"Physical": {...}}, {"Logical": {...}} (the page's forms) or the plain object.
std::optional<std::pair<nlohmann::json, bool>> unwrap_unit(const nlohmann::json& value) {
  // The flag is true for physical pixels, which is also how a plain object without a unit is
  // taken.
  if (!value.is_object()) return std::nullopt;
  if (const auto physical = value.find("Physical"); physical != value.end()) return std::pair(*physical, true);
  if (const auto logical = value.find("Logical"); logical != value.end()) return std::pair(*logical, false);
  return std::pair(value, true);
}

std::optional<double> number(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  // Besides infinities and NaN this drops huge values, so that at a scale of 1 or more the rounded
  // result fits an int.
  if (!std::isfinite(value) || std::abs(value) > 1e7) return std::nullopt;
  return value;
}

class PositionerPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kPositionerPluginName); }

  bool handle(App& app, PluginCall& call) override {
    if (call.op == "move_window" || call.op == "move_window_constrained") {
      move(app, call, call.op == "move_window_constrained");
      return true;
    }
    if (call.op == "set_tray_icon_state") {
      set_tray_state(app, call);
      return true;
    }
    return false;
  }

  void on_tray_event(const TrayEvent& event) {
    // An event without a real area leaves the last known place untouched.
    if (event.rect.width <= 0 || event.rect.height <= 0) return;
    std::lock_guard lock(mutex_);
    tray_ = event.rect;
  }

 private:
  // Returns a copy, so move works with one rectangle throughout even if a tray event replaces
  // tray_ meanwhile.
  std::optional<ScreenRect> tray() const {
    std::lock_guard lock(mutex_);
    return tray_;
  }

  void move(App& app, PluginCall& call, bool constrained) {
    const auto found = call.args.find("position");
    // A missing position becomes a JSON null, which parse_position refuses like any other bad
    // value.
    auto position = positioner::parse_position(found == call.args.end() ? nlohmann::json() : *found);
    if (!position) {
      call.responder->reject("invalid args `position` for command `" + call.op + "`: " + position.error());
      return;
    }
    const auto tray_rect = tray();
    std::optional<Point> tray_center;
    if (positioner::is_tray_position(*position) && tray_rect) {
      // The icon's centre selects the monitor whose work area is used. For screen positions it
      // stays empty and the window's own monitor counts.
      tray_center = Point{tray_rect->x + tray_rect->width / 2, tray_rect->y + tray_rect->height / 2};
    }
    auto frame = positioner::window_frame(app, call.window_label, tray_center);
    if (!frame) {
      call.responder->reject(frame.error());
      return;
    }
    auto point = positioner::place_window(*position, frame->work_area, frame->width, frame->height, tray_rect);
    if (!point) {
      call.responder->reject(point.error());
      return;
    }
    // A tray position can reach past the edge: TrayLeft at x 900 in an area 1000 wide lets a
    // window 300 wide end at 1200, and constraining moves it to 700.
    if (constrained) *point = positioner::constrain(*point, frame->work_area, frame->width, frame->height);
    if (auto moved = positioner::move_window_to(app, call.window_label, *point); !moved) {
      call.responder->reject(moved.error());
      return;
    }
    call.responder->resolve(nullptr);
  }

  void set_tray_state(App& app, PluginCall& call) {
    // contains comes first because operator[] on a mutable object would insert a missing key.
    const auto position = call.args.contains("position") ? unwrap_unit(call.args["position"]) : std::nullopt;
    const auto size = call.args.contains("size") ? unwrap_unit(call.args["size"]) : std::nullopt;
    const auto x = position ? number(position->first, "x") : std::nullopt;
    const auto y = position ? number(position->first, "y") : std::nullopt;
    const auto width = size ? number(size->first, "width") : std::nullopt;
    const auto height = size ? number(size->first, "height") : std::nullopt;
    if (!x || !y) {
      call.responder->reject("invalid args `position` for command `set_tray_icon_state`: expected {x, y}");
      return;
    }
    if (!width || !height || *width < 0 || *height < 0) {
      call.responder->reject("invalid args `size` for command `set_tray_icon_state`: expected {width, height}");
      return;
    }
    // The page speaks physical pixels unless it says otherwise; the toolkit places in logical ones.
    const auto frame = positioner::window_frame(app, call.window_label, std::nullopt);
    // When the frame cannot be read, physical values are taken over unscaled instead of failing
    // the call.
    const double scale = frame && frame->scale > 0 ? frame->scale : 1.0;
    // position and size are both set here, since x and width could only be read out of them.
    const double position_scale = position->second ? scale : 1.0;
    const double size_scale = size->second ? scale : 1.0;
    const auto scaled = [](std::optional<double> value, double by) {
      // At scale 2 a physical 300 becomes 150 and 25 becomes 13, halves rounding away from zero;
      // logical values are divided by 1.
      return static_cast<int>(std::lround(value.value_or(0.0) / by));
    };
    {
      // Taken only for the assignment, so the lock is not held during the window_frame call or the
      // answer.
      std::lock_guard lock(mutex_);
      tray_ = ScreenRect{scaled(x, position_scale), scaled(y, position_scale), scaled(width, size_scale),
                         scaled(height, size_scale)};
    }
    call.responder->resolve(nullptr);
  }

  mutable std::mutex mutex_;
  std::optional<ScreenRect> tray_;
};

}  // namespace

std::unique_ptr<Plugin> make_positioner_plugin() {
  return std::make_unique<PositionerPlugin>();
}

void positioner_on_tray_event(App& app, const TrayEvent& event) {
  // The cast gives null both when no plug-in has the name and when the one found is of another
  // class.
  if (auto* plugin = dynamic_cast<PositionerPlugin*>(app.plugin(kPositionerPluginName))) plugin->on_tray_event(event);
}

}  // namespace tavrix::shell
