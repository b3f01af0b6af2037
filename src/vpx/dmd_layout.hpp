// DMD geometry and the DmdDevice.ini block written before a launch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/result.hpp"
#include "vpx/displays.hpp"

namespace tavrix::dmd_layout {

// Writes the ROM's DmdDevice.ini block and per-ROM settings; the path of the file it wrote, or
// none. Never fails its caller: problems are logged with "[dmd] ".
std::optional<std::filesystem::path> write_dmd_device_ini(std::string_view vpm_setup_path, std::string_view rom_code,
                                                          const command_args::DmdLaunchConfig& config);

// Compares the player window with the predicted area (then forgotten) and logs the outcome.
void check_vpx_play_area();

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::dmd_layout";
inline constexpr std::int32_t kDmdBaseWidth = 256;
inline constexpr std::int32_t kDmdBaseHeight = 84;
inline constexpr std::int32_t kDmdMargin = 8;

// Where the DMD is drawn: the area VPX plays in, the integer scale and the DMD's size.
struct DmdGeometry {
  displays::Rect area;
  std::int32_t scale = 1;
  std::int32_t width = kDmdBaseWidth;
  std::int32_t height = kDmdBaseHeight;
  std::int32_t margin = kDmdMargin;
  friend bool operator==(const DmdGeometry&, const DmdGeometry&) = default;
};
// {area: {left, top, width, height}, scale, width, height, margin}
void to_json(nlohmann::ordered_json& json, const DmdGeometry& geometry);

// A [Player] value of VPinballX.ini as a signed 32-bit number: the first matching line counts,
// and a value that is not strictly decimal is none.
std::optional<std::int32_t> ini_int_field(std::string_view ini_text, std::string_view key);

// The scale for an area of this size: max(1, min(round(0.27 w / 256), floor(h / 336), floor(w / 256))).
std::int32_t dmd_scale(std::int32_t width, std::int32_t height);

// The geometry on the given display, or (no display, or one not listed) where VPinballX.ini
// puts VPX's window. Fails with the ini file's error or "no monitor attached to the desktop".
Result<DmdGeometry> compute_dmd_geometry(std::optional<std::uint64_t> display);
Result<DmdGeometry> compute_dmd_geometry(std::optional<std::uint64_t> display, const displays::DisplaySource& source);

// Command get_dmd_geometry: the DmdGeometry as JSON.
Result<nlohmann::ordered_json> get_dmd_geometry(std::optional<std::uint64_t> display);

// The DMD rectangle inside the area at the relative place (x, y), both clamped to 0..1
// (not finite: 0.5), in physical pixels.
displays::Rect place_dmd(const DmdGeometry& geometry, double x, double y);
// Physical pixels to device-independent ones at dpi (unchanged at 96).
displays::Rect to_dips(const displays::Rect& rect, int dpi);

// The ROM's section rewritten in DmdDevice.ini text: every section of that name and the marker
// line right above it go, the rest stays byte for byte, and the new section ends the text.
// A UTF-8 byte-order mark at the start is read past and kept.
std::string rewrite_dmd_device_text(std::string_view old_text, std::string_view rom,
                                    std::span<const std::pair<std::string, std::string>> entries);

// What write_dmd_device_ini reaches outside its files; the system's by default.
struct DmdEnvironment {
  displays::DisplaySource displays = displays::system_display_source();
  // Writes REG_DWORD values under HKEY_CURRENT_USER in order (as platform::registry::write_hkcu_dwords).
  std::function<Status(std::string_view key, std::span<const std::pair<std::string, std::uint32_t>> values)>
      write_dwords;
};
DmdEnvironment system_dmd_environment();
std::optional<std::filesystem::path> write_dmd_device_ini(std::string_view vpm_setup_path, std::string_view rom_code,
                                                          const command_args::DmdLaunchConfig& config,
                                                          const DmdEnvironment& environment);

// As check_vpx_play_area, with the play area found by play_area (none: nothing to check).
void check_vpx_play_area(const std::function<std::optional<displays::Rect>()>& play_area);

}  // namespace tavrix::dmd_layout
