// The bridge's wire format, without the toolkit: page messages in, scripts out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::shell {

// One call from the page: {"id": n, "cmd": "...", "token": "...", "args": {...}}
// or, for a raw body, {"id": n, "cmd": "...", "token": "...", "bytes": "<base64>"}.
struct PageMessage {
  std::uint64_t id = 0;
  std::string cmd;
  std::string token;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;
};

// Deeper documents are refused before they are parsed.
inline constexpr std::size_t kMaxMessageDepth = 256;
// Larger messages are refused before they are parsed. The page's largest real calls are a few
// MiB at most (the VPinballX.ini text, the settings store's values); files go by path. 32 MiB
// leaves room for a picture of 8 MiB written as a list of byte values through the fs plug-in.
inline constexpr std::size_t kMaxMessageBytes = 32 * 1024 * 1024;

struct MessageError {
  // Read from the start of the message when they come first there, as the page sends them:
  // a refused call with both is answered once its token is checked.
  std::optional<std::uint64_t> id;
  std::optional<std::string> token;
  std::string text;
};

// Refuses, with the id and token it could read, a message above the size cap or nesting limit,
// one that is not a JSON object, and one without an id, a token or a command name.
std::expected<PageMessage, MessageError> parse_page_message(std::string_view text);

// "message too large: more than the <cap> bytes a call may take"
std::string message_too_large_text();

// A value as a JavaScript expression: JSON with every non-ASCII character escaped.
std::string script_literal(const nlohmann::ordered_json& value);

std::string settle_script(std::uint64_t id, bool ok, const nlohmann::ordered_json& value);
std::string channel_script(std::uint64_t channel, std::uint64_t seq, const nlohmann::ordered_json& value);
std::string event_script(std::string_view event, const nlohmann::ordered_json& payload, std::string_view target);
// The same script with the payload written straight into it.
std::string event_script(std::string_view event, const JsonWriter& payload, std::string_view target);

// "__CHANNEL__:<id>" as the page serialises a channel argument.
std::optional<std::uint64_t> parse_channel_reference(const nlohmann::json& value);

}  // namespace tavrix::shell
