/*
 * Answers the page's path operations at once, on the calling thread. The handler picks a helper by
 * operation name, and the helper checks its own arguments and returns either a path or a refusal
 * text. Both outcomes meet at the end of the handler, which resolves or rejects the call; an
 * unknown operation returns false without a reply.
 */
#include "shell/path_plugin.hpp"

#include <string>

#include "shell/plugin_util.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Result<fs::path> resolve_directory(const json& args, const FolderVars& folders) {
  const auto found = args.find("directory");
  // A missing argument and one that is not a non-negative integer both end as nullopt, so they
  // share one refusal.
  const auto number = found == args.end() ? std::nullopt : non_negative_integer(*found);
  if (!number) return fail(invalid_arg_text("resolve_directory", "directory", "expected a directory number"));
  auto folder = base_directory(*number, folders);
  if (!folder) return fail("unknown directory: " + std::to_string(*number));
  return *folder;
}

Result<fs::path> join(const json& args) {
  const auto found = args.find("paths");
  if (found == args.end() || !found->is_array()) {
    return fail(invalid_arg_text("join", "paths", "expected a list of strings"));
  }
  fs::path joined;
  for (const auto& part : *found) {
    if (!part.is_string()) return fail(invalid_arg_text("join", "paths", "expected a list of strings"));
    // The path's own "/=" sets the rules: an absolute part replaces what was joined before it
    // ("/a", "/b" gives "/b"), and an empty last part leaves a trailing separator. An empty list
    // gives an empty path.
    joined /= fs::path(part.get<std::string>());
  }
  return joined;
}

Result<fs::path> dirname(const json& args) {
  auto path = string_arg(args, "path", "dirname");
  if (!path) return fail(path.error());
  // A bare "file" has an empty parent and is refused, while "/" is its own parent and passes.
  const fs::path parent = fs::path(*path).parent_path();
  if (parent.empty()) return fail("path has no parent: " + *path);
  return parent;
}

class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kPathPluginName); }

  bool handle(App& app, PluginCall& call) override {
    Result<fs::path> answer = fail(std::string());
    if (call.op == "resolve_directory") {
      answer = resolve_directory(call.args, app.folders());
    } else if (call.op == "join") {
      answer = join(call.args);
    } else if (call.op == "dirname") {
      answer = dirname(call.args);
    } else {
      return false;
    }
    if (answer) {
      call.responder->resolve(answer->string());
    } else {
      call.responder->reject(answer.error());
    }
    return true;
  }
};

}  // namespace

// The number is compared at its full 64 bits, with the enum widened to it. Narrowing it to the
// enum's 8 bits instead would turn 268 into 12 and answer with the temp folder.
std::optional<fs::path> base_directory(std::uint64_t number, const FolderVars& folders) {
  switch (number) {
    case static_cast<std::uint64_t>(BaseDirectory::Temp):
      return folders.temp;
    case static_cast<std::uint64_t>(BaseDirectory::AppData):
      return folders.app_data;
    // The page's cache folder is the app local folder.
    case static_cast<std::uint64_t>(BaseDirectory::AppLocalData):
    case static_cast<std::uint64_t>(BaseDirectory::AppCache):
      return folders.app_cache;
    case static_cast<std::uint64_t>(BaseDirectory::AppLog):
      return folders.app_log;
    default:
      return std::nullopt;
  }
}

std::unique_ptr<Plugin> make_path_plugin() {
  return std::make_unique<PathPlugin>();
}

}  // namespace tavrix::shell
