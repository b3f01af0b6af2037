// The cache of Color DMD sets: one folder per game code and version in the app local folder's
// `colordmd`. No lock: callers store one game's set at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::color_dmd {

using command_args::ColorDmdFormat;
using command_args::DownloadedColorFile;

// The files of a set, in the order they are copied: pin2dmd.pac; pin2dmd.vni, pin2dmd.pal.
std::span<const std::string_view> color_dmd_file_names(ColorDmdFormat format);

// <app local folder>/colordmd; not created here.
Result<std::filesystem::path> color_dmd_root(const AppHandle& app);

// "<cleaned game code>-<version>", or "invalid Color DMD version <v>" / "invalid game code <g>".
Result<std::string> validate_color_dmd_key(std::string_view game_code, std::string_view version);

// The format whose complete set the folder holds (Pac before Vni); none for a missing folder.
std::optional<ColorDmdFormat> color_dmd_set_complete(const std::filesystem::path& folder);

// Moves the downloaded files into the key's folder and removes the game's other versions;
// answers the folder. The set is assembled beside the cache folder and swapped in only when it
// is complete, so a failed store leaves the set cached before in place.
Result<std::string> store_color_dmd_files(const AppHandle& app, std::string_view game_code, std::string_view version,
                                          ColorDmdFormat format, std::span<const DownloadedColorFile> files);

// The key's folder when it holds a complete set of the format; creates nothing.
Result<std::optional<std::string>> find_cached_color_dmd(const AppHandle& app, std::string_view game_code,
                                                         std::string_view version, ColorDmdFormat format);

// Commands store_color_dmd (the folder as text) and cached_color_dmd (the folder or null).
Result<nlohmann::ordered_json> store_color_dmd(const AppHandlePtr& app, std::string_view game_code,
                                               std::string_view version, ColorDmdFormat format,
                                               const std::vector<DownloadedColorFile>& files);
Result<nlohmann::ordered_json> cached_color_dmd(const AppHandlePtr& app, std::string_view game_code,
                                                std::string_view version, ColorDmdFormat format);

}  // namespace tavrix::color_dmd
