// The displays attached to the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace tavrix::platform
