// Deep-link schemes: registration with the desktop, and the URLs that started the program.
// Page operation: get_current (the current URL list, or null when there is none).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kDeepLinkPluginName = "deep-link";

// The plug-in as the program's own code sees it; thread-safe.
class DeepLinks : public Plugin {
 public:
  // The configured schemes; empty until the plug-in has its configuration.
  virtual std::vector<std::string> schemes() const = 0;
  virtual std::optional<std::vector<std::string>> current() const = 0;
  virtual void set_current(std::vector<std::string> urls) = 0;
  // Registers every scheme for this program with the user's registry (HKCU\Software\Classes)
  // and the desktop's URL handlers.
  virtual Status register_all() = 0;
};

std::unique_ptr<Plugin> make_deep_link_plugin();

// The application's deep-link plug-in, or null when it has none.
DeepLinks* find_deep_link_plugin(App& app);

// The URL in its normalised form (scheme in lower case, dot segments resolved, characters
// outside the URL syntax percent-encoded) when text is an absolute URL whose scheme is one of
// schemes; nullopt for anything else (a path, a web address, a malformed host or port).
std::optional<std::string> parse_deep_link(std::string_view text, const std::vector<std::string>& schemes);

// The registry values that register one scheme: {key, value name, data}, in writing order.
struct SchemeValue {
  std::string key;
  std::string name;
  std::string data;
};
std::vector<SchemeValue> scheme_registry_values(std::string_view scheme, std::string_view identifier,
                                                std::string_view program);

}  // namespace tavrix::shell
