/*
 * Works out where the application keeps its files and prepares the folders meant for this user
 * alone. xdg_dir picks a base from an XDG variable or HOME, and the app functions append to it.
 * app_data_dir, app_local_dir and app_log_dir only compute a path, while user_runtime_dir,
 * private_temp_dir and app_private_dir return a folder that exists and has passed
 * check_private_folder.
 */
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
  // getenv returns null for an unset variable, from which a string must not be built. Unset and
  // empty look the same to callers.
  return value ? value : "";
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME/<fallback>.
Result<fs::path> xdg_dir(const char* variable, const char* fallback) {
  const fs::path value = env_or_empty(variable);
  // A relative value is ignored: with XDG_CACHE_HOME as "cache" and HOME as "/home/u", the result
  // is "/home/u/.cache".
  if (value.is_absolute()) return value;
  const fs::path home = env_or_empty("HOME");
  if (!home.is_absolute()) return fail(std::string("cannot resolve ") + variable + ": HOME is not set");
  return home / fallback;
}

constexpr std::string_view kRuntimeFallback = "tavrix-runtime";

// Refuses a folder another user could write into or swap out.
Status check_private_folder(const fs::path& folder) {
  struct stat info {};
  // lstat does not follow a link, so a symbolic link fails the folder test even when it leads to a
  // folder.
  if (::lstat(folder.c_str(), &info) != 0) return fail("cannot use " + folder.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  // The mask 077 covers group and others: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail(folder.string() + " is not private to this user");
  }
  return {};
}

}  // namespace

// Creates missing folders from the top down with mode 0700. Folders that already exist keep their
// mode, so callers that need privacy check the result themselves.
Status create_private_dirs(const fs::path& folder) {
  fs::path made;
  for (const auto& part : folder.lexically_normal()) {
    made /= part;
    // The root needs no mkdir, and a trailing slash yields an empty last part.
    if (part.empty() || part == made.root_path()) continue;
    if (::mkdir(made.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return fail(os_error_text(errno));
  }
  std::error_code error;
  // EEXIST above also covers a plain file of that name, so the end result is tested here.
  if (!fs::is_directory(folder, error)) return fail(os_error_text(ENOTDIR));
  return {};
}

Result<fs::path> user_runtime_dir() {
  const fs::path runtime = env_or_empty("XDG_RUNTIME_DIR");
  // An unsuitable runtime folder is not an error; the cache folder is used instead.
  if (runtime.is_absolute() && check_private_folder(runtime)) return runtime;
  auto cache = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (!cache) return fail(cache.error());
  const fs::path folder = *cache / kRuntimeFallback;
  if (auto made = create_private_dirs(folder); !made)
    return fail("cannot create " + folder.string() + ": " + made.error());
  if (auto checked = check_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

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

Result<fs::path> private_temp_dir(std::string_view identifier) {
  // The user id keeps users apart in a shared temporary folder: identifier "app" and user 1000
  // give "app-tmp-1000".
  const fs::path folder = temp_dir() / (std::string(identifier) + "-tmp-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + folder.string() + ": " + os_error_text(errno));
  }
  // An existing folder was accepted above and may belong to someone else, so ownership and mode
  // are checked before use.
  if (auto checked = check_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

Result<fs::path> app_private_dir(std::string_view identifier, std::string_view name) {
  auto local = app_local_dir(identifier);
  if (!local) return local;
  const fs::path folder = *local / name;
  if (auto made = create_private_dirs(folder); !made)
    return fail("cannot create " + folder.string() + ": " + made.error());
  // Only the last folder has to be private; the ones above it are not checked.
  if (auto checked = check_private_folder(folder); !checked) return fail(checked.error());
  return folder;
}

Result<fs::path> current_executable() {
  std::error_code error;
  // The kernel keeps this link pointing at the running program, whatever name it was started by.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the program's file: " + error.message());
  return self;
}

}  // namespace tavrix::platform
