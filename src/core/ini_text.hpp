// The line, section and key rules by which the native side reads VPinballX.ini.
// Lines end at LF (one CR before it belongs to the line end); a line is classified by its
// form trimmed of Unicode white space; "#" and ";" start comments; [Player] is the trimmed
// line "[Player]" in any ASCII case; every [Player] section counts; keys match by byte length
// and ASCII case. A UTF-8 byte-order mark at the start of the text is no part of its lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrix::core::ini {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without a leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view text);

// The lines of the text without their line ends; a final LF makes no empty last line and the
// empty text has no line. A CR at the very end of a text without a final LF stays.
std::vector<std::string_view> split_lines(std::string_view text);

// Same length in bytes and equal ignoring ASCII case.
bool keys_match(std::string_view a, std::string_view b);

bool is_comment(std::string_view trimmed);
bool is_section_header(std::string_view trimmed);
bool is_player_header(std::string_view trimmed);

// A line with "=": the trimmed text before its first "=" and the trimmed text after it.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};
std::optional<KeyLine> split_key_line(std::string_view line);

// The value (trimmed) of the first key line of any [Player] section whose key matches.
std::optional<std::string_view> first_player_value(std::string_view text, std::string_view key);

// Strict decimal numbers: the whole text, digits only after one optional sign.
// u16 takes only "+"; i32 and i64 take "+" or "-".
std::optional<std::uint16_t> parse_u16(std::string_view text);
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

}  // namespace tavrix::core::ini
