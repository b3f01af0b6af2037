// NVRAM installation: a reference NVRAM file copied to where the table's emulator reads it
// (VPinMAME's nvram folder, or a path inside the Zentolo folder), then the source kept, moved
// to the page's cache file or deleted. Plain functions, no shared state; caching and deletion
// problems are only logged (target table_installer::kLogTarget), the copy is what counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix::table_installer {

// emulator: absent or blank, "vpinmame" or "zentolo" (trimmed, case-sensitive).
// VPinMAME: the parent of vpm_setup_path, then "nvram" (which must exist), then <rom>.nv.
// Zentolo: the Zentolo folder found from vpx_executable, joined with nvram_relative_path.
// A name that would lead outside its folder, also through a link inside it (check_landing), or
// that is too long for the system, is refused.
Result<std::filesystem::path> resolve_nvram_target(std::optional<std::string_view> emulator,
                                                   std::string_view vpm_setup_path, std::string_view rom_name,
                                                   std::optional<std::string_view> vpx_executable,
                                                   std::optional<std::string_view> nvram_relative_path);

// The Zentolo folder (none when unknown) joined with the trimmed, normalised relative path;
// the folder and the target's parent folder must exist (nothing is created).
Result<std::filesystem::path> resolve_zentolo_nvram_dir(const std::optional<std::filesystem::path>& zentolo_dir,
                                                        std::string_view relative_path);

// The largest NVRAM file copied: real ones hold a few KiB, the largest known well under 1 MiB.
inline constexpr std::uint64_t kMaxNvramBytes = 16ULL << 20;

// Copies source over target (through copy_then_rename); then, unless keep_source, moves the
// source to cache_path (when not blank) or deletes it.
Status copy_nvram_file(const std::filesystem::path& source, const std::filesystem::path& target, bool keep_source,
                       std::optional<std::string_view> cache_path);

// Streams source to a temporary file of its own beside target, then renames it onto target
// (platform::copy_file_replacing), so that a copy cut short never sits under the target's name
// and its leftover goes with the next copy; a link, pipe or device at target, or a source over
// kMaxNvramBytes, is refused. On failure no temporary file stays and target is untouched.
Status copy_then_rename(const std::filesystem::path& source, const std::filesystem::path& target);

// Command install_nvram: null once the target holds the copy, else the message text.
Result<nlohmann::ordered_json> install_nvram(std::string_view nvram_path, std::string_view vpx_base_dir,
                                             std::string_view rom_name, std::optional<bool> keep_source,
                                             std::optional<std::string_view> cache_path,
                                             std::optional<std::string_view> emulator,
                                             std::optional<std::string_view> vpx_executable,
                                             std::optional<std::string_view> nvram_relative_path);

}  // namespace tavrix::table_installer
