/*
 * Turns the JSON arguments of page calls into typed values or refusal texts. The string, boolean
 * and options readers share find_arg, which folds missing and null into one case, so each of them
 * decides only what absence means: an error, nullopt, the fallback or an empty object.
 */
#include "shell/plugin_util.hpp"

#include <cerrno>

#include "core/unicode_text.hpp"
#include "platform/thread.hpp"
#include "runtime/runtime.hpp"

namespace tavrix::shell {

using nlohmann::json;

std::string invalid_arg_text(std::string_view op, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(op) + "`: " + std::string(reason);
}

Result<std::filesystem::path> absolute_path(std::string_view text, std::string_view op, std::string_view key) {
  // Tested first, so a relative text that holds a NUL gets the system's text and not the one about
  // absolute paths.
  if (core::holds_nul(text)) return fail(platform::os_error_text(EINVAL));
  std::filesystem::path path(text);
  if (!path.is_absolute()) return fail(invalid_arg_text(op, key, "expected an absolute path"));
  return path;
}

const json* find_arg(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || found->is_null()) return nullptr;
  // Points into args, so it is valid only while args lives and the entry is not removed.
  return &*found;
}

std::optional<std::uint64_t> non_negative_integer(const json& value) {
  // Unsigned values go first: from 2^63 up they would turn negative when read as int64_t and be
  // refused below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

Result<std::string> string_arg(const json& args, std::string_view key, std::string_view op) {
  const json* found = find_arg(args, key);
  if (!found) return fail(invalid_arg_text(op, key, "missing required key"));
  if (!found->is_string()) return fail(invalid_arg_text(op, key, "expected a string"));
  return found->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const json& args, std::string_view key, std::string_view op) {
  const json* found = find_arg(args, key);
  if (!found) return std::optional<std::string>();
  if (!found->is_string()) return fail(invalid_arg_text(op, key, "expected a string"));
  return std::optional<std::string>(found->get<std::string>());
}

Result<bool> bool_arg(const json& args, std::string_view key, std::string_view op, bool fallback) {
  const json* found = find_arg(args, key);
  if (!found) return fallback;
  if (!found->is_boolean()) return fail(invalid_arg_text(op, key, "expected a boolean"));
  return found->get<bool>();
}

Result<json> options_arg(const json& args, std::string_view op) {
  const json* found = find_arg(args, "options");
  if (!found) return json::object();
  if (!found->is_object()) return fail(invalid_arg_text(op, "options", "expected an object"));
  return *found;
}

void answer_off_main_thread(const ResponderPtr& responder, std::function<void()> job) {
  // The callback's copy of responder keeps it alive for the rejection. A job that finishes
  // normally must have answered itself or handed the responder on; if it answered before throwing,
  // the first answer stands.
  runtime::runtime().spawn_blocking(std::move(job), [responder](std::expected<void, runtime::JoinError> done) {
    if (!done) responder->reject(done.error().text());
  });
}

}  // namespace tavrix::shell
