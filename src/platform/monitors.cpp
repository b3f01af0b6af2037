/*
 * Filters the system's display devices into a monitor list.
 */
#include "platform/monitors.hpp"

namespace tavrix::platform {

MonitorList monitors_from_devices(std::span<const DisplayDevice> devices) {
  MonitorList list;
  for (const auto& device : devices) {
    if (!device.attached || !device.mode) continue;
    if (device.mode->width == 0 || device.mode->height == 0) continue;
    list.monitors.push_back(*device.mode);
    // The index counts kept monitors, not devices: a detached device, then A, then primary B gives
    // 1.
    if (device.primary) list.primary = list.monitors.size() - 1;
  }
  return list;
}

MonitorList list_monitors() {
  const auto devices = display_devices();
  return monitors_from_devices(devices);
}

}  // namespace tavrix::platform
