/*
 * Checks by table whether the deepest run of open brackets in a text stays within a limit, valid
 * JSON or not.
 */
#include "core/json_nesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrix::core {
namespace {

TEST(NestingWithin, CountsOpenArraysAndObjectsOutsideStrings) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    bool within;
  };
  // The depth is a running count and its peak decides: "[[],[],{}]" goes 1, 2, 1, 2, 1, 2, 1, 0.
  // In "]]}[[" the closers leave it at 0, so it ends at 2.
  const std::vector<Case> cases = {
      {"no brackets", R"("text")", 0, true},
      {"one level at a limit of one", R"({"a":1})", 1, true},
      {"one level at a limit of zero", "[]", 0, false},
      {"exactly the limit", "[[[]]]", 3, true},
      {"one past the limit", "[[[[]]]]", 3, false},
      {"siblings do not add up", "[[],[],{}]", 2, true},
      {"brackets inside a string", R"(["[[[[{{{{"])", 1, true},
      {"an escaped quote keeps the string open", R"(["\"[[[["])", 1, true},
      {"an escaped backslash closes the string", R"(["\\",[[]]])", 2, false},
      {"closers past the top are ignored", "]]}[[", 2, true},
      {"an unclosed text is counted as it goes", std::string(600, '['), 512, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nesting_within(c.text, c.limit), c.within);
  }
}

}  // namespace
}  // namespace tavrix::core
