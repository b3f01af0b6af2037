/*
 * Picks the folder for roaming settings from the environment: APPDATA as it stands, then
 * XDG_CONFIG_HOME, then .config under HOME, the last two just if absolute.
 */
#include "platform/roaming_app_data.hpp"

#include <cstdlib>

namespace tavrix::platform {

std::optional<std::filesystem::path> roaming_app_data() {
  if (const char* appdata = std::getenv("APPDATA")) return std::filesystem::path(appdata);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && std::filesystem::path(config).is_absolute()) return std::filesystem::path(config);
  const char* home = std::getenv("HOME");
  if (home && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

}  // namespace tavrix::platform
