/*
 * Lowercases UTF-8 text in two passes: the first decodes it into a list, the second writes each
 * item back. The list lets a capital sigma look at both neighbours. Bytes that do not decode pass
 * through unchanged.
 */
#include "platform/text_case.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <vector>

#include "core/unicode_text.hpp"

namespace tavrix::platform {
namespace {

// C.UTF-8 is built into glibc, so its tables exist whatever locales are installed.
locale_t utf8_locale() {
  // Created once and kept for the life of the process. If that fails, is_letter answers false and
  // simple_lower changes ASCII only.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_letter(char32_t c) {
  const locale_t locale = utf8_locale();
  return locale && iswalpha_l(static_cast<wint_t>(c), locale);
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  const locale_t locale = utf8_locale();
  if (!locale) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

std::string to_lower_unicode(std::string_view utf8) {
  // Decoded points; nullopt keeps a byte that is not UTF-8.
  struct Item {
    // byte has a meaning only when point is empty.
    std::optional<char32_t> point;
    char byte;
  };
  std::vector<Item> items;
  while (!utf8.empty()) {
    if (const auto decoded = core::decode_utf8(utf8)) {
      items.push_back({decoded->point, 0});
      utf8.remove_prefix(decoded->length);
    } else {
      items.push_back({std::nullopt, utf8.front()});
      utf8.remove_prefix(1);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].point) {
      out.push_back(items[i].byte);
      continue;
    }
    const char32_t c = *items[i].point;
    if (c == U'\u0130') {
      core::append_utf8(out, U'i');
      core::append_utf8(out, U'\u0307');
    } else if (c == U'\u03A3') {
      // A sigma that ends a word takes the final form: the last one in "ΣΟΣ" becomes ς, the first
      // σ. One standing alone also becomes σ.
      const bool after_letter = i > 0 && items[i - 1].point && is_letter(*items[i - 1].point);
      const bool before_letter = i + 1 < items.size() && items[i + 1].point && is_letter(*items[i + 1].point);
      core::append_utf8(out, after_letter && !before_letter ? U'\u03C2' : U'\u03C3');
    } else {
      core::append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace tavrix::platform
