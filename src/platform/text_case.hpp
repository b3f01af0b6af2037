// Unicode lower-casing with the system's case tables.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::platform {

// Full lower-casing of UTF-8 text: every code point by the Unicode case tables, "İ" becoming
// "i" and a combining dot, and a capital sigma that ends a word becoming "ς". Bytes that are
// not UTF-8 are copied unchanged.
std::string to_lower_unicode(std::string_view utf8);

}  // namespace tavrix::platform
