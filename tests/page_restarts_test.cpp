/*
 * Feeds page ends with made-up times to the restart limiter and checks after each one whether it
 * still asks for a reload, then checks the text shown once it has given up. Nothing here waits,
 * because the time of an end is an argument.
 */
#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrix::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An end exactly as old as the span no longer counts: with ends at 0 s, 30 s and 60 s the third
// still reloads, while 0 s, 1 s and 2 s stop it. A stop is final, so an end ten minutes later is
// refused too.
TEST(PageRestarts, ReloadsUntilTooManyEndsFallWithinTheSpan) {
  struct Case {
    const char* name;
    std::vector<Clock::duration> ends;
    std::vector<bool> reloads;
  };
  const Case cases[] = {
      {"one end", {0s}, {true}},
      {"two ends at once", {0s, 1s}, {true, true}},
      {"the third within a minute stops", {0s, 1s, 2s}, {true, true, false}},
      {"ends spread wider than the span", {0s, 40s, 80s, 120s, 160s}, {true, true, true, true, true}},
      {"the first end leaves the span just in time", {0s, 30s, 60s}, {true, true, true}},
      {"once stopped, it stays so", {0s, 1s, 2s, 10min}, {true, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The object remembers earlier ends, so each case needs a fresh one.
    PageRestarts restarts;
    std::vector<bool> reloads;
    for (const auto at : c.ends) reloads.push_back(restarts.reload_after_end(Clock::time_point{} + at));
    EXPECT_EQ(reloads, c.reloads);
  }
}

TEST(PageRestarts, TheLimitsAreThoseGiven) {
  // `ends` is the count that stops, not the count allowed. At 5 s the end at 0 s has just left the
  // span, but 5 s and 9 s are 4 s apart and make two.
  PageRestarts restarts({.ends = 2, .within = 5s});
  EXPECT_TRUE(restarts.reload_after_end(Clock::time_point{}));
  EXPECT_TRUE(restarts.reload_after_end(Clock::time_point{} + 5s));
  EXPECT_FALSE(restarts.reload_after_end(Clock::time_point{} + 9s));
}

// A missing, malformed or unknown choice falls back to French, so preferences of the wrong shape
// must give a text and not an exception.
TEST(PageRestarts, TheStoppedTextSpeaksThePagesLanguage) {
  using nlohmann::ordered_json;
  const std::string english = "The page stopped working several times in a row.\nRestart Tavrix to try again.";
  const std::string french = "La page s’est arrêtée plusieurs fois de suite.\nRelancez Tavrix pour réessayer.";
  struct Case {
    const char* name;
    std::optional<ordered_json> preferences;
    const std::string& text;
  };
  const Case cases[] = {
      {"English chosen", ordered_json{{"locale", "en"}}, english},
      {"French chosen", ordered_json{{"locale", "fr"}}, french},
      {"no choice yet", ordered_json::object(), french},
      {"another language", ordered_json{{"locale", "de"}}, french},
      {"a locale that is not text", ordered_json{{"locale", 1}}, french},
      {"no stored preferences", std::nullopt, french},
      {"preferences that are not an object", ordered_json::array(), french},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_stopped_text(c.preferences, "Tavrix"), c.text);
  }
}

}  // namespace
}  // namespace tavrix::shell
