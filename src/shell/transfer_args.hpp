// Argument decoding shared by the download and update plug-ins. Their refusals name what was
// expected even for a missing key, unlike string_arg of plugin_util.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/http_client.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell::transfer_args {

// "invalid args `<key>` for command `<command>`: expected <expected>"
std::string invalid_text(std::string_view key, std::string_view command, std::string_view expected);

// A required text.
Result<std::string> text(const nlohmann::json& args, std::string_view key, std::string_view command);

// An optional text: nullopt when missing or null.
Result<std::optional<std::string>> optional_text(const nlohmann::json& args, std::string_view key,
                                                 std::string_view command);

// An object of texts or a list of [name, value] pairs; missing or null gives none.
Result<std::vector<http::Header>> headers(const nlohmann::json& args, std::string_view key, std::string_view command);

// A channel reference ("__CHANNEL__:<id>"); missing or null gives none.
Result<std::optional<ProgressChannel>> channel(const PluginCall& call, std::string_view key);

}  // namespace tavrix::shell::transfer_args
