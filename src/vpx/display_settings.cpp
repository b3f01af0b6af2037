/*
 * Turns the display modes reported by the platform layer into sorted lists without repeats, one of
 * full modes and one of plain sizes. Both go through a std::set, which removes repeats and sets
 * the order in one step. The two commands fetch the modes, convert them and treat an empty result
 * as a failure.
 */
#include "vpx/display_settings.hpp"

#include <set>
#include <tuple>

#include <fmt/format.h>

namespace tavrix::settings {

// nlohmann::json finds this by argument lookup when list_available_video_modes converts its
// vector; ordered_json keeps the members in the order written here.
void to_json(nlohmann::ordered_json& json, const VideoMode& mode) {
  json = nlohmann::ordered_json::object();
  json["width"] = mode.width;
  json["height"] = mode.height;
  json["refreshRate"] = mode.refresh_rate;
  json["colorDepth"] = mode.color_depth;
  json["label"] = mode.label;
  json["key"] = mode.key;
}

std::vector<VideoMode> video_modes_from(std::span<const platform::DisplayMode> modes) {
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;
  for (const auto& mode : modes) {
    if (mode.width == 0 || mode.height == 0) continue;
    // Defaults are filled in before the insert, so 800x600 reported once with frequency 0 and once
    // with 60, at equal depth, yields one entry.
    seen.emplace(mode.width, mode.height, mode.frequency == 0 ? 60u : mode.frequency,
                 mode.bits_per_pixel == 0 ? 32u : mode.bits_per_pixel);
  }
  std::vector<VideoMode> out;
  for (const auto& [width, height, rate, depth] : seen) {
    out.push_back({width, height, rate, depth, fmt::format("{}x{} ({}Hz, {}-bit)", width, height, rate, depth),
                   fmt::format("{}x{}@{}@{}", width, height, rate, depth)});
  }
  return out;
}

std::vector<std::string> screen_resolutions_from(std::span<const platform::DisplayMode> modes) {
  // Texts compare byte by byte, not by number: "1920x1080" comes before "800x600".
  std::set<std::string> seen;
  for (const auto& mode : modes) {
    if (mode.width == 0 || mode.height == 0) continue;
    seen.insert(fmt::format("{}x{}", mode.width, mode.height));
  }
  return {seen.begin(), seen.end()};
}

Result<nlohmann::ordered_json> list_available_video_modes() {
  const auto modes = video_modes_from(platform::default_device_modes());
  if (modes.empty()) return fail("No video modes found");
  return nlohmann::ordered_json(modes);
}

Result<nlohmann::ordered_json> list_available_screen_resolutions() {
  const auto sizes = screen_resolutions_from(platform::default_device_modes());
  if (sizes.empty()) return fail("No screen resolutions found");
  return nlohmann::ordered_json(sizes);
}

}  // namespace tavrix::settings
