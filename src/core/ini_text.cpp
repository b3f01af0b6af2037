/*
 * Reads INI text line by line and turns values into numbers. first_player_value drives the
 * reading: it drops the byte-order mark, splits the lines, remembers whether the current section
 * is a [Player] one and stops at the first matching key. The lines are views into the caller's
 * text, so that text must outlive them. The number parsers stand apart from this path and share
 * one strict template, which yields nullopt instead of a partial or clamped number.
 */
#include "core/ini_text.hpp"

#include <charconv>

#include "core/unicode_text.hpp"

namespace tavrix::core::ini {
namespace {

// Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, so non-ASCII letters
// must match exactly.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits after one optional sign; the sign "-" only when negatives are allowed.
template <class Int>
std::optional<Int> parse_strict(std::string_view text, bool allow_minus) {
  bool negative = false;
  // One sign at most is removed: "+-5" leaves "-5", which the digit check then refuses.
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Also refuses the empty text and a lone sign. The "+" has to be gone by here because
  // std::from_chars does not accept it.
  if (!all_digits(text)) return std::nullopt;
  // Parse with the sign so that the most negative value fits.
  std::string signed_text;
  if (negative) signed_text = "-";
  signed_text.append(text);
  Int value{};
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // A number too large for Int ends here: "65536" as u16 gives an out-of-range error and so
  // nullopt.
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view strip_bom(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// "a\r\n\nb" gives "a", "" and "b": an empty line in the middle is kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool keys_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool is_comment(std::string_view trimmed) {
  return trimmed.starts_with('#') || trimmed.starts_with(';');
}

bool is_section_header(std::string_view trimmed) {
  return trimmed.starts_with('[') && trimmed.ends_with(']');
}

bool is_player_header(std::string_view trimmed) {
  // The length test comes first, so front() and back() are not called on an empty view. "[ Player
  // ]" has ten bytes and does not match.
  return trimmed.size() == 8 && trimmed.front() == '[' && trimmed.back() == ']' &&
         keys_match(trimmed.substr(1, 6), "Player");
}

std::optional<KeyLine> split_key_line(std::string_view line) {
  // The first "=" splits, so "a=b=c" has the key "a" and the value "b=c".
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyLine{trim_white_space(line.substr(0, equals)), trim_white_space(line.substr(equals + 1))};
}

std::optional<std::string_view> first_player_value(std::string_view text, std::string_view key) {
  bool in_player = false;
  for (const std::string_view line : split_lines(strip_bom(text))) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty() || is_comment(trimmed)) continue;
    // Tested before the key split, so "[a=b]" counts as a header and ends a [Player] section.
    if (is_section_header(trimmed)) {
      in_player = is_player_header(trimmed);
      continue;
    }
    if (!in_player) continue;
    const auto key_line = split_key_line(line);
    // A matching key with nothing after "=" returns an empty value, which differs from the nullopt
    // of an absent key.
    if (key_line && keys_match(key_line->key, key)) return key_line->value;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  return parse_strict<std::uint16_t>(text, false);
}
std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_strict<std::int32_t>(text, true);
}
std::optional<std::int64_t> parse_i64(std::string_view text) {
  return parse_strict<std::int64_t>(text, true);
}

}  // namespace tavrix::core::ini
