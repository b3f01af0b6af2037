// Texts from outside as log lines and error texts show them: in double quotes, escaped so that
// a name with quotes, backslashes or control characters reads back unambiguously.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrix::core {

// "\"" + text + "\"" with \" and \\, \t \r \n, \0 for U+0000 and \u{hex} for the other control
// characters (U+0001..U+001F, U+007F..U+009F); bytes that are not UTF-8 become U+FFFD.
std::string debug_quoted(std::string_view text);

// The text as it is, but with the control characters escaped as debug_quoted escapes them
// (no quotes added, '"' and '\\' kept), so that it cannot break a line; bytes that are not UTF-8
// become U+FFFD.
std::string escape_control_characters(std::string_view text);

// The texts, each as debug_quoted, between square brackets and separated by ", "; "[]" for none.
std::string debug_quoted_list(std::span<const std::string> texts);

}  // namespace tavrix::core
