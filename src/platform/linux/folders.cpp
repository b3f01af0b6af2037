#include "platform/folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/thread.hpp"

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

Status ensure_private_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + folder.string() + ": " + os_error_text(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail("cannot use " + folder.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(folder.string() + " is not private to this user");
  }
  return {};
}

Result<fs::path> private_temp_dir(std::string_view identifier) {
  const fs::path folder = temp_dir() / (std::string(identifier) + "-tmp-" + std::to_string(::getuid()));
  if (auto checked = ensure_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

Result<fs::path> current_executable() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's file: " + error.message());
  return self;
}

}  // namespace tavrix::platform
