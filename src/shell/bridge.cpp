/*
 * Turns a page's message text into a checked PageMessage, or a MessageError, and builds the
 * scripts that carry results, channel values and events back. parse_page_message first runs
 * HeadReader over the start of the text, so that a refusal made before the full parse can still
 * name the call. Size, nesting, JSON shape and fields are then checked in that order. Outgoing
 * names and JSON values go through dump, and no state is kept between calls.
 */
#include "shell/bridge.hpp"

#include <algorithm>
#include <charconv>

#include "core/json_nesting.hpp"

namespace tavrix::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The id and token at the top of a message, read without building anything else; reading stops
// once both are known or the nesting goes too deep.
class HeadReader final : public nlohmann::json_sax<json> {
 public:
  std::optional<std::uint64_t> id;
  std::optional<std::string> token;

  bool null() override { return value_seen(); }
  bool boolean(bool) override { return value_seen(); }
  bool number_integer(number_integer_t) override { return value_seen(); }
  bool number_unsigned(number_unsigned_t value) override {
    // Depth 1 is the inside of the outer object. In {"args":{"id":5},"id":7} the 5 arrives at
    // depth 2 and is passed over, and 7 is taken.
    if (depth_ == 1 && key_ == "id") id = value;
    return value_seen();
  }
  bool number_float(number_float_t, const string_t&) override { return value_seen(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "token") token = value;
    return value_seen();
  }
  bool binary(binary_t&) override { return value_seen(); }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = value;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // A head cut off in the middle of a message ends here; the id and token found before that stay.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Returning false makes the parser stop, which is how reading ends once both are known.
  bool value_seen() {
    if (depth_ == 1) key_.clear();
    return !(id && token);
  }
  bool enter() {
    key_.clear();
    return ++depth_ <= kMaxMessageDepth;
  }
  bool leave() {
    --depth_;
    return value_seen();
  }
  std::size_t depth_ = 0;
  std::string key_;
};

struct Head {
  std::optional<std::uint64_t> id;
  std::optional<std::string> token;
};

// Only the start is read: the page puts the id and the token first.
Head read_head(std::string_view text) {
  constexpr std::size_t kHeadBytes = 4096;
  HeadReader reader;
  const std::string_view head = text.substr(0, std::min(text.size(), kHeadBytes));
  // The last argument lets text follow the value. The result is ignored because stopping early
  // also counts as failure.
  json::sax_parse(head.begin(), head.end(), &reader, nlohmann::detail::input_format_t::json, false);
  return Head{reader.id, reader.token};
}

std::optional<std::uint64_t> message_id(const json& message) {
  const auto found = message.find("id");
  // 7 passes; -7, 7.0 and "7" do not, nor does a number above 64 bits, which the parser stores as
  // a float.
  if (found == message.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

std::string dump(const ordered_json& value) {
  // Invalid UTF-8 becomes the replacement character; with the default handler dump would throw.
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// What goes around an event's payload in its script.
std::string event_script_head(std::string_view event) {
  // The && makes the script do nothing in a page that has no bridge object.
  return "window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.event(" + dump(ordered_json(event)) + ",";
}
std::string event_script_tail(std::string_view target) {
  return "," + dump(ordered_json(target)) + ")";
}

}  // namespace

std::expected<PageMessage, MessageError> parse_page_message(std::string_view text) {
  const Head head = read_head(text);
  auto refused = [&](std::string why) { return std::unexpected(MessageError{head.id, head.token, std::move(why)}); };
  if (text.size() > kMaxMessageBytes) {
    return refused(message_too_large_text());
  }
  if (!core::nesting_within(text, kMaxMessageDepth)) return refused("message nested too deeply");
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return refused("message is not JSON");
  if (!message.is_object()) return refused("message is not an object");
  const auto id = message_id(message);
  // A reply is addressed by id, so this error carries no token either.
  if (!id) return std::unexpected(MessageError{std::nullopt, std::nullopt, "message without an id"});

  PageMessage out;
  out.id = *id;
  const auto cmd = message.find("cmd");
  const auto token = message.find("token");
  if (token == message.end() || !token->is_string()) {
    return std::unexpected(MessageError{out.id, std::nullopt, "message without a token"});
  }
  out.token = token->get<std::string>();
  if (cmd == message.end() || !cmd->is_string()) {
    return std::unexpected(MessageError{out.id, out.token, "message without a command name"});
  }
  out.cmd = cmd->get<std::string>();
  // The key's presence alone decides, whatever its value. The payload is not decoded here, and
  // args stays an empty object even when the message has some.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    out.bytes_payload = true;
    return out;
  }
  // Missing or null args leave the default empty object; any other type is passed on unchanged.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    out.args = std::move(*args);
  }
  return out;
}

std::string message_too_large_text() {
  return "message too large: more than the " + std::to_string(kMaxMessageBytes) + " bytes a call may take";
}

std::string script_literal(const ordered_json& value) {
  return dump(value);
}

// Id 7, ok true and a null value end the script with settle(7,true,null).
std::string settle_script(std::uint64_t id, bool ok, const ordered_json& value) {
  return "window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.settle(" + std::to_string(id) + "," + (ok ? "true" : "false") +
         "," + dump(value) + ")";
}

std::string channel_script(std::uint64_t channel, std::uint64_t seq, const ordered_json& value) {
  return "window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.channel(" + std::to_string(channel) + "," + std::to_string(seq) +
         "," + dump(value) + ")";
}

std::string event_script(std::string_view event, const ordered_json& payload, std::string_view target) {
  return event_script_head(event) + dump(payload) + event_script_tail(target);
}

std::string event_script(std::string_view event, const JsonWriter& payload, std::string_view target) {
  return event_script_head(event) + written_json(payload) + event_script_tail(target);
}

std::optional<std::uint64_t> parse_channel_reference(const json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(kPrefix)) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, id);
  // The digits must reach the end of the text: "__CHANNEL__:12" gives 12, while "__CHANNEL__:12x",
  // a bare prefix and an overflowing number give none.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  return id;
}

}  // namespace tavrix::shell
