// Standard Base64 (RFC 4648: "+", "/" and "=" padding), written straight into its destination.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavrix::core {

constexpr std::size_t base64_encoded_size(std::size_t n) {
  return (n + 2) / 3 * 4;
}
// Writes base64_encoded_size(bytes.size()) characters at out.
void base64_encode_into(std::span<const std::byte> bytes, char* out);
std::string base64_encode(std::span<const std::byte> bytes);
// The encoder base64_encode_into runs on this processor: "SSSE3" or "scalar".
std::string_view base64_encoder_name();

}  // namespace tavrix::core
