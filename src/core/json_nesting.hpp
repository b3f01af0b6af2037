// How deep a JSON text nests, checked before a recursive parser reads it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrix::core {

// True when no array or object of the text opens more than limit levels deep. Brackets inside
// strings do not count, so a hostile document is refused in linear time.
bool nesting_within(std::string_view text, std::size_t limit);

}  // namespace tavrix::core
