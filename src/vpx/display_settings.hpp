// The video modes and screen sizes of the default display device for the graphics settings.
// Every call asks the system afresh. Thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/display_modes.hpp"

namespace tavrix::settings {

struct VideoMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_rate = 0;
  std::uint32_t color_depth = 0;
  std::string label;  // "800x600 (60Hz, 32-bit)"
  std::string key;    // "800x600@60@32", the identity the page matches against VPinballX.ini
  friend bool operator==(const VideoMode&, const VideoMode&) = default;
};
// {width, height, refreshRate, colorDepth, label, key}
void to_json(nlohmann::ordered_json& json, const VideoMode& mode);

// The modes with a size, frequency 0 read as 60 and depth 0 as 32, without repeats, ascending
// by width, height, refresh rate and depth.
std::vector<VideoMode> video_modes_from(std::span<const platform::DisplayMode> modes);
// The distinct "WxH" texts of the modes with a size, in byte order of the texts.
std::vector<std::string> screen_resolutions_from(std::span<const platform::DisplayMode> modes);

// Commands: fail with "No video modes found" / "No screen resolutions found" when there is none.
Result<nlohmann::ordered_json> list_available_video_modes();
Result<nlohmann::ordered_json> list_available_screen_resolutions();

}  // namespace tavrix::settings
