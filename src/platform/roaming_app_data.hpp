// The roaming application-data folder that %APPDATA% names on Windows.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrix::platform {

// Read anew at every call. The APPDATA variable wins wherever it is set (also when empty);
// on Linux the stand-in is the XDG config folder ($XDG_CONFIG_HOME, else $HOME/.config).
// nullopt when none of them is set.
std::optional<std::filesystem::path> roaming_app_data();

}  // namespace tavrix::platform
