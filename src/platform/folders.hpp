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
// The system's temporary folder.
std::filesystem::path temp_dir();
// The page's temporary folder: one of this user's own inside the system's, created private
// (0700) and refused when another user owns it or may write into it. Downloads that are
// checked and then installed or run wait there.
Result<std::filesystem::path> private_temp_dir(std::string_view identifier);
// The folder of this user's sockets and locks: $XDG_RUNTIME_DIR when it is an absolute path to
// a folder (not a link) of this user that no one else may enter, else <cache folder>/
// tavrix-runtime (the cache folder: $XDG_CACHE_HOME or $HOME/.cache), made private if missing.
// Fails when the fallback cannot be made or is not private.
Result<std::filesystem::path> user_runtime_dir();
// Creates the folder and its missing parents with access for the user only (0700); folders
// that exist already keep their mode. The error is the system's text.
Status create_private_dirs(const std::filesystem::path& folder);
// A folder of this user's alone inside the app local folder, for the application's own state
// (folder locks, records of its work): made private (0700) if missing, refused when another user
// owns it or may enter it.
Result<std::filesystem::path> app_private_dir(std::string_view identifier, std::string_view name);
// The running program's own file.
Result<std::filesystem::path> current_executable();

}  // namespace tavrix::platform
