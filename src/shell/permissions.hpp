// Which shell operations a window's page may call, and on which paths.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/app_config.hpp"

namespace tavrix::shell {

struct FolderVars {
  std::filesystem::path temp;
  std::filesystem::path app_data;
  std::filesystem::path app_cache;
  std::filesystem::path app_log;
};

// The operations a plug-in's "<plugin>:default" grant stands for.
const std::set<std::string>& plugin_default_operations(std::string_view plugin);

bool is_granted(const PermissionSet& set, std::string_view plugin, std::string_view op);

// Text of a refused operation.
std::string not_allowed_text(std::string_view plugin, std::string_view op, std::string_view label);

// Expands $TEMP, $APPDATA, $APPCACHE and $APPLOG at the start of a pattern.
Result<std::string> expand_pattern(std::string_view pattern, const FolderVars& vars);

// Glob on whole path components: "*" within one component, "**" for any number of them.
bool glob_matches(std::string_view pattern, const std::filesystem::path& path);

// A path passes when it is absolute and both its lexical form and its real form (symbolic
// links of its deepest existing ancestor resolved) match one of the patterns.
bool path_in_scope(const std::vector<std::string>& patterns, const std::filesystem::path& path, const FolderVars& vars);

// The file a path names once every link and ".." in it is resolved on disk, when it exists, the
// path passes path_in_scope and the resolved file also matches the patterns with the folders'
// real paths. Serve or open this result, never the path as given: "link/../x" resolves through
// the link's target, not lexically.
std::optional<std::filesystem::path> real_file_in_scope(const std::vector<std::string>& patterns,
                                                        const std::filesystem::path& path, const FolderVars& vars);

// Checks the scoped operation's path, with the refusal text on failure.
Status check_scope(const PermissionSet& set, std::string_view plugin, std::string_view op,
                   const std::filesystem::path& path, const FolderVars& vars);

}  // namespace tavrix::shell
