// What the default display device can show, and the desktop's dots per inch.
// Every call asks the system afresh; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrix::platform {

// One mode as the system reports it; 0 where it reports no value.
struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frequency = 0;  // hertz
  std::uint32_t bits_per_pixel = 0;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// The modes of the default device (on X11 the primary output, else the first connected one
// that shows the desktop), in the system's order and with its repetitions; empty when there
// is no desktop to ask.
std::vector<DisplayMode> default_device_modes();

// The horizontal dots per inch the desktop is set to, as the system reports it (it may be 0 or
// less); none when the screen cannot be asked. On X11 the Xft.dpi resource, rounded.
std::optional<int> screen_logical_dpi();

}  // namespace tavrix::platform
