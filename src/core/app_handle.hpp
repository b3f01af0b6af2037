// What modules may ask of the application: events to the page and the application folders.
// Cheap to share across threads; every member is thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix {

enum class AppFolder { AppData, AppLocal, AppLog, Temp };

// One JSON value written straight into the buffer that carries it: its exact size, and a
// function that writes that many bytes of compact, ASCII-only JSON (every other character
// escaped), byte for byte as the bridge writes a value. Large payloads go this way, so they
// are written once, into their final place, with no second pass.
struct JsonWriter {
  // A member of the top object whose value is the standard Base64 of raw bytes (as
  // core::base64_encode writes it). write leaves its characters out: the text has an empty
  // string there, and offset is where they go, between its quotes. The shell may hand the raw
  // bytes to the page and have them encoded there; the bytes must outlive the writer.
  struct Base64Member {
    std::string key;
    std::size_t offset = 0;
    std::span<const std::byte> bytes;
  };

  std::size_t size = 0;
  std::function<void(char* out)> write;
  std::optional<Base64Member> base64;
};

// The text with the Base64 of bytes put in at offset: the one rule for a Base64 member.
std::string with_base64_at(std::string_view text, std::size_t offset, std::span<const std::byte> bytes);

// The writer's whole text in a string of its own, its Base64 member filled in.
std::string written_json(const JsonWriter& writer);

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event to every window. Fails only when the payload cannot be serialised
  // or the application has ended; no listener is not a failure.
  virtual Status emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Sends an event to the window with this label; a label without a window is a no-op.
  virtual Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // emit_to with a payload that writes itself; write is called before this returns. Handles
  // that keep values read the text back; the shell writes it straight into the block the page reads.
  virtual Status emit_written_to(std::string_view label, std::string_view event, const JsonWriter& payload) {
    auto value = nlohmann::ordered_json::parse(written_json(payload), nullptr, false);
    if (value.is_discarded()) return fail("the payload is not JSON");
    return emit_to(label, event, value);
  }
  virtual Result<std::filesystem::path> folder(AppFolder which) const = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace tavrix
