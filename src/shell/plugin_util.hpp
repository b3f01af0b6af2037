// Helpers of the plug-ins: reading the argument objects of page calls, with one wording for
// every refusal ("invalid args `<key>` for command `<op>`: <reason>"), and slow work off the
// main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

std::string invalid_arg_text(std::string_view op, std::string_view key, std::string_view reason);

// args[key], or none when args is no object or the key is missing or null.
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

// The value when it is a whole number of at least 0 (however the JSON reader typed it).
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value);

// args[key] must be a string.
Result<std::string> string_arg(const nlohmann::json& args, std::string_view key, std::string_view op);
// Missing and null give nullopt; anything else but a string is refused.
Result<std::optional<std::string>> optional_string_arg(const nlohmann::json& args, std::string_view key,
                                                       std::string_view op);
// Missing and null give fallback; anything else but a boolean is refused.
Result<bool> bool_arg(const nlohmann::json& args, std::string_view key, std::string_view op, bool fallback);
// A path a page names must be absolute and hold no NUL: the system call would end the text there
// and work on another file. A NUL is refused with the system's own text for it, "Invalid
// argument (os error 22)", as the native commands refuse it.
Result<std::filesystem::path> absolute_path(std::string_view text, std::string_view op, std::string_view key);

// args["options"]: an object, or an empty one when missing or null.
Result<nlohmann::json> options_arg(const nlohmann::json& args, std::string_view op);

// Runs job on the blocking pool; job answers the responder. A job that throws or never runs
// answers with the pool's text instead.
void answer_off_main_thread(const ResponderPtr& responder, std::function<void()> job);

}  // namespace tavrix::shell
