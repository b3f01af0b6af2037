// UTF-8 and UTF-16 text helpers shared by the modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrix::core {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000. U+FEFF and U+200B are not white space.
bool is_unicode_white_space(char32_t c);

// Format characters (Cf), default-ignorable code points and the letters drawn as a blank
// (U+2800, the Hangul fillers): nothing or an empty space shows where they stand.
bool is_invisible_or_format(char32_t c);

// Strips Unicode white space from both ends of UTF-8 text. Stops at a byte sequence that is
// not UTF-8, so it never cuts a sequence apart.
std::string_view trim_white_space(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool is_valid_utf8(std::string_view bytes);

// One code point from the front of text; nullopt when the bytes there are not UTF-8.
struct DecodedPoint {
  char32_t point;
  std::size_t length;
};
std::optional<DecodedPoint> decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t point);

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Paths from UTF-8 texts and back, the same on every OS.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Whether text holds U+0000, which no OS path may hold.
inline bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace tavrix::core
