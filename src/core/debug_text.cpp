/*
 * Makes outside text printable on one line. Both the quoting and the plain form run through one
 * escaping loop, which decodes a character at a time and differs only in whether quotes and
 * backslashes are escaped. Lists are built from the quoting form.
 */
#include "core/debug_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_text.hpp"

namespace tavrix::core {

namespace {

// Appends text with its control characters written out; `quoted` also escapes '"' and '\\'.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  while (!text.empty()) {
    const auto decoded = decode_utf8(text);
    const char32_t c = decoded ? decoded->point : U'\uFFFD';
    // A byte that does not decode is consumed alone, so the loop always advances and decoding
    // resumes at the next byte.
    const std::size_t length = decoded ? decoded->length : 1;
    switch (c) {
      case U'"':
        out += quoted ? "\\\"" : "\"";
        break;
      case U'\\':
        out += quoted ? "\\\\" : "\\";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (!decoded) {
          append_utf8(out, c);
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text, true);
  out += '"';
  return out;
}

std::string escape_control_characters(std::string_view text) {
  // Bytes from 0x80 up fail this test whether char is signed or not, so non-ASCII text always goes
  // through the decoder.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string debug_quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace tavrix::core
