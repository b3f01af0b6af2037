/*
 * Decides whether a window may call an operation and whether a path lies in that operation's
 * scope. Grants are looked up by "<plugin>:<op>", directly or through the plug-in's default set.
 * For paths, the scope's patterns are first expanded with the program's folders, then compared
 * component by component. That comparison is made on the path as written and again on the path
 * with its links resolved, and both must match.
 */
#include "shell/permissions.hpp"

#include <map>
#include <span>
#include <system_error>
#include <vector>

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;

// These names count only for a window that holds "<plugin>:default". An operation left out, such
// as "hostname" under "os", needs a grant of its own.
const std::map<std::string, std::set<std::string>, std::less<>>& default_sets() {
  static const std::map<std::string, std::set<std::string>, std::less<>> kSets = {
      {"app", {"version", "name", "identifier", "app_show", "app_hide", "default_window_icon"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"window",
       {"is_visible", "is_minimized", "is_maximized", "is_focused", "is_fullscreen", "is_decorated", "is_resizable",
        "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "title", "current_monitor",
        "primary_monitor", "available_monitors"}},
      {"webview", {"get_all_webviews"}},
      {"log", {"log"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "append", "popup"}},
      {"tray", {"new", "set_icon", "set_tooltip", "set_visible"}},
      {"resources", {"close"}},
      {"os", {"platform", "version", "family", "arch", "exe_extension", "locale"}},
      {"store",
       {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save", "close"}},
      {"positioner", {"move_window", "move_window_constrained", "set_tray_icon_state"}},
  };
  return kSets;
}

// The root and the empty part after a trailing slash are dropped, so "/a/b/" and "a/b" both give
// "a", "b". Telling absolute from relative is therefore left to expand_pattern and path_in_scope.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == "/") continue;
    parts.push_back(text);
  }
  return parts;
}

// "*" inside one component matches any run of characters.
bool component_matches(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  // Tries each length for the run, from nothing to the whole rest: "*.log" matches "app.log" once
  // three characters are skipped.
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (component_matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && component_matches(pattern.substr(1), text.substr(1));
}

bool components_match(std::span<const std::string> pattern, std::span<const std::string> path) {
  if (pattern.empty()) return path.empty();
  if (pattern.front() == "**") {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (components_match(pattern.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  return !path.empty() && component_matches(pattern.front(), path.front()) &&
         components_match(pattern.subspan(1), path.subspan(1));
}

}  // namespace

const std::set<std::string>& plugin_default_operations(std::string_view plugin) {
  // Static, because the function returns a reference that must outlive the call.
  static const std::set<std::string> kNone;
  const auto& sets = default_sets();
  const auto found = sets.find(plugin);
  return found == sets.end() ? kNone : found->second;
}

// A direct grant is enough; otherwise the default grant must be held and its set must contain the
// operation. A plug-in without a set gains nothing from ":default".
bool is_granted(const PermissionSet& set, std::string_view plugin, std::string_view op) {
  const std::string name = std::string(plugin) + ":" + std::string(op);
  if (set.operations.contains(name)) return true;
  return set.operations.contains(std::string(plugin) + ":default") &&
         plugin_default_operations(plugin).contains(std::string(op));
}

std::string not_allowed_text(std::string_view plugin, std::string_view op, std::string_view label) {
  return std::string(plugin) + "." + std::string(op) + " not allowed on window " + std::string(label);
}

Result<std::string> expand_pattern(std::string_view pattern, const FolderVars& vars) {
  const std::pair<std::string_view, const fs::path*> kVars[] = {
      {"$TEMP", &vars.temp}, {"$APPDATA", &vars.app_data}, {"$APPCACHE", &vars.app_cache}, {"$APPLOG", &vars.app_log}};
  for (const auto& [name, folder] : kVars) {
    if (!pattern.starts_with(name)) continue;
    const std::string_view rest = pattern.substr(name.size());
    // The variable must end where its name does: "$APPDATA2/x" leaves "2/x", matches no variable
    // and is refused below as not absolute.
    if (!rest.empty() && rest.front() != '/') continue;
    if (folder->empty()) return fail("unknown folder " + std::string(name));
    return folder->lexically_normal().string() + std::string(rest);
  }
  if (!pattern.starts_with("/")) return fail("scope pattern is not absolute: " + std::string(pattern));
  return std::string(pattern);
}

bool glob_matches(std::string_view pattern, const fs::path& path) {
  const auto pattern_parts = components(fs::path(pattern));
  const auto path_parts = components(path);
  return components_match(pattern_parts, path_parts);
}

namespace {

// Resolved paths have to be compared with resolved folders, or a log folder reached through a link
// would never match its own files. A folder that can't be resolved comes back empty, which makes
// expand_pattern refuse the patterns that use it.
FolderVars real_folders(const FolderVars& vars) {
  auto real_folder = [&](const fs::path& folder) {
    std::error_code ignored;
    return folder.empty() ? folder : fs::weakly_canonical(folder, ignored);
  };
  return FolderVars{real_folder(vars.temp), real_folder(vars.app_data), real_folder(vars.app_cache),
                    real_folder(vars.app_log)};
}

bool matches_one(const std::vector<std::string>& patterns, const fs::path& candidate, const FolderVars& folders) {
  for (const auto& pattern : patterns) {
    const auto expanded = expand_pattern(pattern, folders);
    // A pattern that fails to expand is passed over, and the later ones still get their turn.
    if (expanded && glob_matches(*expanded, candidate)) return true;
  }
  return false;
}

}  // namespace

bool path_in_scope(const std::vector<std::string>& patterns, const fs::path& path, const FolderVars& vars) {
  if (!path.is_absolute()) return false;
  const fs::path lexical = path.lexically_normal();
  std::error_code error;
  // The path need not exist yet: weakly_canonical resolves the part that does and appends the
  // rest.
  const fs::path real = fs::weakly_canonical(lexical, error);
  if (error) return false;
  return matches_one(patterns, lexical, vars) && matches_one(patterns, real, real_folders(vars));
}

std::optional<fs::path> real_file_in_scope(const std::vector<std::string>& patterns, const fs::path& path,
                                           const FolderVars& vars) {
  if (!path_in_scope(patterns, path, vars)) return std::nullopt;
  std::error_code error;
  // canonical walks the path as the system does: a link first, then the ".." after it.
  fs::path real = fs::canonical(path, error);
  // The match is repeated because path_in_scope removed ".." before following links. If
  // "/logs/link" points to "/data/dir", "/logs/link/../x" was checked there as "/logs/x" but names
  // "/data/x" on disk. Unlike the weak form, canonical fails when the file does not exist.
  if (error || !matches_one(patterns, real, real_folders(vars))) return std::nullopt;
  return real;
}

Status check_scope(const PermissionSet& set, std::string_view plugin, std::string_view op, const fs::path& path,
                   const FolderVars& vars) {
  const auto found = set.scopes.find(std::string(plugin) + ":" + std::string(op));
  // An operation without a scope entry allows no path at all, and its refusal reads the same as
  // for a path outside the scope.
  if (found == set.scopes.end() || !path_in_scope(found->second, path, vars)) {
    return fail("forbidden path: " + path.string());
  }
  return {};
}

}  // namespace tavrix::shell
