// The program's folders and path joins for the page, so that separators and roots are the OS's.
//
// Page operations, "plugin:path|<op>":
//   resolve_directory {directory}  -> the folder's path; directory is one of the numbers below
//   join {paths: [text, ...]}      -> the parts joined with the OS separator
//   dirname {path}                 -> the parent folder; refused for a path without one
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kPathPluginName = "path";

// The folder numbers the page sends.
enum class BaseDirectory : std::uint8_t { Temp = 12, AppData = 14, AppLocalData = 15, AppCache = 16, AppLog = 17 };

// The folder a number names; none for a number the program has no folder for.
std::optional<std::filesystem::path> base_directory(std::uint64_t number, const FolderVars& folders);

std::unique_ptr<Plugin> make_path_plugin();

}  // namespace tavrix::shell
