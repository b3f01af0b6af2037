/*
 * Builds the finished text of a JsonWriter, sizing each buffer up front so that the JSON and its
 * Base64 are written straight into place.
 */
#include "core/app_handle.hpp"

#include <algorithm>
#include <cstring>

#include "core/base64.hpp"

namespace tavrix {

std::string with_base64_at(std::string_view text, std::size_t offset, std::span<const std::byte> bytes) {
  const std::size_t encoded = core::base64_encoded_size(bytes.size());
  // An offset past the end is clamped to append; otherwise the length of the last copy would wrap
  // around.
  offset = std::min(offset, text.size());
  std::string out;
  // The size is answered from here: libstdc++ 12 may hand the callback a larger one.
  out.resize_and_overwrite(text.size() + encoded, [&](char* put, std::size_t) {
    std::memcpy(put, text.data(), offset);
    core::base64_encode_into(bytes, put + offset);
    std::memcpy(put + offset + encoded, text.data() + offset, text.size() - offset);
    return text.size() + encoded;
  });
  return out;
}

std::string written_json(const JsonWriter& writer) {
  std::string text;
  text.resize_and_overwrite(writer.size, [&](char* out, std::size_t) {
    writer.write(out);
    return writer.size;
  });
  if (!writer.base64) return text;
  // The offset counts characters of the text without its Base64, so write must have run first.
  return with_base64_at(text, writer.base64->offset, writer.base64->bytes);
}

}  // namespace tavrix
