// Per-user folders of the application, resolved the way the OS names them.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

// Roaming application data joined with the identifier (holds tmp, tavrix, app.json).
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
// Local application data joined with the identifier (holds media, nvram, colordmd, logs).
Result<std::filesystem::path> app_local_dir(std::string_view identifier);
// The app local folder's logs.
Result<std::filesystem::path> app_log_dir(std::string_view identifier);
// The user's temporary folder.
std::filesystem::path temp_dir();
// The running program's own file.
Result<std::filesystem::path> current_executable();

}  // namespace tavrix::platform
