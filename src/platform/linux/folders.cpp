#include "platform/folders.hpp"

#include <cstdlib>
#include <system_error>

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME/<fallback>.
Result<fs::path> xdg_dir(const char* variable, const char* fallback) {
  const fs::path value = env_or_empty(variable);
  if (value.is_absolute()) return value;
  const fs::path home = env_or_empty("HOME");
  if (!home.is_absolute()) return fail(std::string("cannot resolve ") + variable + ": HOME is not set");
  return home / fallback;
}

}  // namespace

Result<fs::path> app_data_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / identifier;
}

Result<fs::path> app_local_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / identifier;
}

Result<fs::path> app_log_dir(std::string_view identifier) {
  auto local = app_local_dir(identifier);
  if (!local) return local;
  return *local / "logs";
}

fs::path temp_dir() {
  std::error_code error;
  fs::path dir = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : dir;
}

Result<fs::path> current_executable() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's file: " + error.message());
  return self;
}

}  // namespace tavrix::platform
