/*
 * Answers the page's questions about the system by looking the operation up in a table of
 * functions; the one found runs off the main thread and resolves the call there. A name outside
 * the table returns false before any work starts. For the locale, user_locale picks an environment
 * variable and locale_tag turns its value into a tag; a missing result reaches the page as null.
 */
#include "shell/os_plugin.hpp"

#include <cstdlib>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/os_info.hpp"
#include "shell/plugin_util.hpp"

namespace tavrix::shell {
namespace {

using nlohmann::ordered_json;

ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

class OsPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kOsPluginName); }

  bool handle(App&, PluginCall& call) override {
    static const std::map<std::string, std::function<ordered_json()>, std::less<>> kOps = {
        {"platform", [] { return ordered_json(platform::os_platform()); }},
        {"version", [] { return ordered_json(platform::os_version()); }},
        {"family", [] { return ordered_json(platform::os_family()); }},
        {"arch", [] { return ordered_json(platform::os_arch()); }},
        {"exe_extension", [] { return ordered_json(platform::exe_extension()); }},
        {"locale", [] { return text_or_null(user_locale()); }},
        {"hostname", [] { return text_or_null(platform::host_name()); }},
    };
    const auto op = kOps.find(call.op);
    if (op == kOps.end()) return false;
    // The version reads a file and the host name may ask the system: both off the main thread.
    answer_off_main_thread(call.responder,
                           [answer = op->second, responder = call.responder] { responder->resolve(answer()); });
    return true;
  }
};

}  // namespace

std::optional<std::string> locale_tag(std::string_view posix_name) {
  std::string_view name = posix_name;
  // "C.UTF-8" is cut to "C" and so yields nullopt below; with neither mark in the name,
  // find_first_of gives npos and substr keeps it whole.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::optional<std::string> user_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset. The first filled one decides even when it has no tag:
    // LC_ALL=C with LANG=fr_FR.UTF-8 gives nullopt, not "fr-FR".
    if (value && *value) return locale_tag(value);
  }
  return std::nullopt;
}

std::unique_ptr<Plugin> make_os_plugin() {
  return std::make_unique<OsPlugin>();
}

}  // namespace tavrix::shell
