/*
 * Table-driven checks of three text helpers: trimming Unicode white space, judging strict UTF-8
 * and turning UTF-16 into UTF-8. Each test walks a list of inputs with expected results and names
 * the failing input through SCOPED_TRACE. The inputs are spelled as raw bytes, so the results do
 * not depend on the source file's encoding.
 */
#include "core/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrix::core {
namespace {

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnlyAtBothEnds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" a b ", "a b"},
      {"\xC2\xA0"
       "x"
       "\xE3\x80\x80",
       "x"},  // U+00A0, U+3000
      {"\xC2\x85"
       "x"
       "\xE2\x80\xAF",
       "x"},  // U+0085, U+202F
      {"\xE1\x9A\x80"
       "x"
       "\xE2\x80\x8A\xE2\x80\xA8",
       "x"},  // U+1680, U+200A, U+2028
      {"\xEF\xBB\xBF"
       "x",
       "\xEF\xBB\xBF"
       "x"},  // U+FEFF is no white space
      {"x"
       "\xE2\x80\x8B",
       "x"
       "\xE2\x80\x8B"},    // nor is U+200B
      {" \xFF ", "\xFF"},  // a stray byte is never cut apart
      {" \xC2", "\xC2"},
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_white_space(c.input), c.expected);
  }
}

TEST(UnicodeText, AcceptsOnlyStrictUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB1", true},  // é € 🎱
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC0\x80", false},                             // overlong
      {"\xE0\x80\xAF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\xE2\x82", false},                             // cut short
      {"\x80", false},                                 // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes bytes that are no text, so a failure on malformed input still gives a
    // readable trace.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(UnicodeText, DecodesUtf16WithReplacementForUnpairedSurrogates) {
  struct Case {
    std::u16string units;
    std::string expected;
  };
  // The pair D83C DFB1 combines as 0x10000 + 0x3C * 0x400 + 0x3B1 = U+1F3B1, four bytes in UTF-8.
  // A lone half becomes U+FFFD, bytes EF BF BD. The last literal is split because a hex escape
  // would swallow the following b as another digit.
  const Case cases[] = {
      {u"1.42.0.0", "1.42.0.0"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {std::u16string{0xD83C, 0xDFB1}, "\xF0\x9F\x8E\xB1"},
      {std::u16string{u'a', 0xD83C}, "a\xEF\xBF\xBD"},
      {std::u16string{0xDFB1, u'b'},
       "\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(utf16_to_utf8(c.units), c.expected);
  }
}

}  // namespace
}  // namespace tavrix::core
