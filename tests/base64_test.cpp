#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrix::core {
namespace {

std::vector<std::byte> as_bytes(std::string_view text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

TEST(Base64, FollowsRfc4648) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_encode(as_bytes(bytes)), text);
  }
}

// Six bits at a time, one character each: slow and plain, to hold the fast encoder to.
std::string plain_base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t take = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < take ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= take ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

TEST(Base64, OfLongInputsMatchesThePlainEncoding) {
  std::string bytes(70000, '\0');
  std::uint32_t state = 99;
  for (auto& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  // Every length around the fast path's steps (16 read, 12 taken) and a long one with every byte value.
  for (std::size_t n = 0; n <= 100; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(base64_encode(as_bytes(std::string_view(bytes).substr(0, n))), plain_base64(bytes.substr(0, n)));
  }
  EXPECT_TRUE(base64_encode(as_bytes(bytes)) == plain_base64(bytes));
}

}  // namespace
}  // namespace tavrix::core
