// The displays attached to the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrix::platform {

struct MonitorRect {
  std::int32_t x = 0;  // top-left corner on the virtual desktop
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

struct MonitorList {
  std::vector<MonitorRect> monitors;  // in the system's enumeration order
  std::size_t primary = 0;            // index of the primary display, 0 when none is flagged
};

// Never fails: an empty list when no display qualifies.
MonitorList list_monitors();

// One display device as the system enumerates it, before the listing rules apply.
struct DisplayDevice {
  bool attached = false;  // part of the desktop
  bool primary = false;
  std::optional<MonitorRect> mode;  // its current place and size; none when it cannot be read
  friend bool operator==(const DisplayDevice&, const DisplayDevice&) = default;
};

// The system's display devices in enumeration order (on X11 the RandR monitors).
std::vector<DisplayDevice> display_devices();

// The listing rules: attached devices with a readable mode of non-zero size, in enumeration
// order, a skipped device taking no index; the last device flagged primary is the primary.
// list_monitors() is monitors_from_devices(display_devices()).
MonitorList monitors_from_devices(std::span<const DisplayDevice> devices);

}  // namespace tavrix::platform
