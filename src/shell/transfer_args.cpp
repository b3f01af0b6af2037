/*
 * Reads typed arguments out of a plug-in call's JSON and turns a wrong type into one uniform error
 * text. Each reader looks its key up with find_arg; when that finds nothing, text fails, while the
 * others succeed with an empty value.
 */
#include "shell/transfer_args.hpp"

#include "shell/bridge.hpp"
#include "shell/plugin_util.hpp"

namespace tavrix::shell::transfer_args {

// Takes key before command, the reverse of invalid_arg_text; all are string views, so a swap would
// still compile.
std::string invalid_text(std::string_view key, std::string_view command, std::string_view expected) {
  return invalid_arg_text(command, key, "expected " + std::string(expected));
}

Result<std::string> text(const nlohmann::json& args, std::string_view key, std::string_view command) {
  const auto* value = find_arg(args, key);
  if (!value || !value->is_string()) return fail(invalid_text(key, command, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& args, std::string_view key,
                                                 std::string_view command) {
  const auto* value = find_arg(args, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid_text(key, command, "a string or null"));
  return std::optional<std::string>(value->get<std::string>());
}

// Accepts both shapes named in kExpected. A list keeps its order and may repeat a name:
// [["Accept","a"],["Accept","b"]] gives two headers. One malformed item fails the whole argument,
// so no partial list gets out.
Result<std::vector<http::Header>> headers(const nlohmann::json& args, std::string_view key, std::string_view command) {
  std::vector<http::Header> out;
  const auto* value = find_arg(args, key);
  if (!value) return out;
  constexpr std::string_view kExpected = "an object of strings or a list of [name, value] strings";
  if (value->is_object()) {
    for (const auto& [name, item] : value->items()) {
      if (!item.is_string()) return fail(invalid_text(key, command, kExpected));
      out.emplace_back(name, item.get<std::string>());
    }
    return out;
  }
  if (!value->is_array()) return fail(invalid_text(key, command, kExpected));
  for (const auto& pair : *value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return fail(invalid_text(key, command, kExpected));
    }
    out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return out;
}

Result<std::optional<ProgressChannel>> channel(const PluginCall& call, std::string_view key) {
  const auto* value = find_arg(call.args, key);
  if (!value) return std::optional<ProgressChannel>();
  const auto id = parse_channel_reference(*value);
  // A reference that does not parse and a call that cannot make channels give the same error;
  // call.channel must be set before it is invoked.
  if (!id || !call.channel) return fail(invalid_text(key, call.op, "a channel"));
  return std::optional<ProgressChannel>(call.channel(*id));
}

}  // namespace tavrix::shell::transfer_args
