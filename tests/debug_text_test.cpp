/*
 * Checks how text is rendered for one-line output: debug_quoted wraps it in quotes,
 * escape_control_characters leaves it bare, and debug_quoted_list joins quoted items in brackets.
 * The first two run tables of input and expected output. The second table also compares the two
 * functions with each other, so an escape changed in one but not the other fails there.
 */
#include "core/debug_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrix::core {
namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string name;
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "afm_113b", R"("afm_113b")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named escapes", "\t\r\n", R"("\t\r\n")"},
      {"nul", std::string("a\0b", 3), R"("a\0b")"},
      {"other C0 controls and DEL", "\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"C1 controls", "\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},
      {"printable text beyond ASCII stays", "\xC3\xA9\xE3\x80\x80\xF0\x9F\x8E\xB1",
       "\"\xC3\xA9\xE3\x80\x80\xF0\x9F\x8E\xB1\""},
      {"bytes that are not UTF-8",
       "a\xFF"
       "b\xC3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(debug_quoted(c.text), c.quoted);
  }
}

TEST(EscapeControlCharacters, KeepsTheTextOnOneLineAndOtherwiseAsItIs) {
  struct Case {
    std::string name;
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"plain", "afm_113b", "afm_113b"},
      {"empty", "", ""},
      {"quotes and backslashes stay", "C:\\Tables\\\"x\"", "C:\\Tables\\\"x\""},
      {"a forged line", "ok\r\n[2026-03-01][21:05:09][ERROR][tavrix_desktop_lib] forged",
       R"(ok\r\n[2026-03-01][21:05:09][ERROR][tavrix_desktop_lib] forged)"},
      {"tab and nul", std::string("a\tb\0c", 5), R"(a\tb\0c)"},
      {"other C0 controls and DEL", "\x01\x1b[31m\x7f", R"(\u{1}\u{1b}[31m\u{7f})"},
      {"C1 controls", "x\xC2\x85y\xC2\x9B", R"(x\u{85}y\u{9b})"},
      {"printable text beyond ASCII stays", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB1", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB1"},
      {"bytes that are not UTF-8", "a\xFF\n", "a\xEF\xBF\xBD\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_control_characters(c.text), c.escaped);
    // One escaping: the quoted form differs only by its quotes and by escaping '"' and '\\'.
    if (c.text.find_first_of("\"\\") == std::string::npos) {
      EXPECT_EQ(debug_quoted(c.text), '"' + c.escaped + '"');
    }
  }
}

TEST(DebugQuoted, ListsTextsInBrackets) {
  EXPECT_EQ(debug_quoted_list({}), "[]");
  const std::vector<std::string> one = {"pin2dmd.pac"};
  EXPECT_EQ(debug_quoted_list(one), R"(["pin2dmd.pac"])");
  const std::vector<std::string> two = {"pin2dmd.VNI", "a\"b"};
  EXPECT_EQ(debug_quoted_list(two), R"(["pin2dmd.VNI", "a\"b"])");
}

}  // namespace
}  // namespace tavrix::core
