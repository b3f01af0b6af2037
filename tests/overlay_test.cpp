#include "overlay/overlay_win32.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/xvfb.hpp"

// After everything else: Xlib's macros (None, Status) would break other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <cairo/cairo.h>

namespace tavrix::overlay {
namespace {

using command_args::AnchorPosition;
using platform::FontSpec;
using platform::MonitorList;
using platform::MonitorRect;
using platform::PixelRect;
using platform::Rgb;
using platform::TextAlign;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound) {
  return testing::wait_until(done, bound);
}

// ---- Texts ----

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(OverlayTexts, EachTextIsCutToItsLimitInCharacters) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"200 letters keep 140", repeat("a", 200), 140, repeat("a", 140)},
      {"900 characters kept whole", repeat("b", 900), 900, repeat("b", 900)},
      {"outside the BMP counts one", repeat("\U0001F3B3", 150), 140, repeat("\U0001F3B3", 140)},
      {"two-byte characters count one", repeat("é", 141), 140, repeat("é", 140)},
      {"short text unchanged", "Tom&Jerry <b>", 140, "Tom&Jerry <b>"},
      {"empty", "", 140, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut_to_scalars(c.text, c.limit), c.expected);
  }
  const auto hud = new_hud_overlay(repeat("x", 200), repeat("y", 141), repeat("z", 901), kStatusMatch);
  const auto texts = hud->texts.lock_ignoring_poison().get();
  EXPECT_EQ(texts.line1.size(), 140u);
  EXPECT_EQ(texts.line2.size(), 140u);
  EXPECT_EQ(texts.line3.size(), 900u);
}

TEST(OverlayTexts, AnUpdateKeepsOrSetsTheStatusAndStoresTextsBeforeAnyWindow) {
  const auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  ASSERT_TRUE(update_overlay_content(hud, "one", "two", "three", kStatusKeep));
  EXPECT_EQ(hud->status.lock_ignoring_poison().get(), kStatusMatch);
  EXPECT_EQ(hud->texts.lock_ignoring_poison().get(), (OverlayTexts{"one", "two", "three"}));
  ASSERT_TRUE(update_overlay_content(hud, "one", "two", "three", kStatusUrgent));
  EXPECT_EQ(hud->status.lock_ignoring_poison().get(), kStatusUrgent);
  EXPECT_EQ(slot_state(hud->window), SlotState::Empty);
}

template <class T>
void poison(core::Guarded<T>& guarded) {
  try {
    auto guard = guarded.lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
}

TEST(OverlayTexts, APoisonedLockEndsTheUpdateWithItsTextAfterTheEarlierSteps) {
  const auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  poison(hud->status);
  const auto answer = update_overlay_content(hud, "new", "new", "new", kStatusUrgent);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(hud->texts.lock_ignoring_poison().get().line1, "new");

  const auto other = new_hud_overlay("a", "b", "c", kStatusMatch);
  poison(other->window->value);
  EXPECT_EQ(update_overlay_content(other, "x", "y", "z", kStatusKeep).error(),
            "poisoned lock: another task failed inside");
  request_overlay_close(other->window);  // skipped, no crash
  EXPECT_EQ(slot_state(other->window), std::nullopt);
}

TEST(OverlayTexts, ACloseBeforeTheWindowExistsMarksTheSlot) {
  const auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  request_overlay_close(hud->window);
  EXPECT_EQ(slot_state(hud->window), SlotState::CloseRequested);
  request_overlay_close(hud->window);
  EXPECT_EQ(slot_state(hud->window), SlotState::CloseRequested);
  request_overlay_close(nullptr);
}

// ---- Line 3 mark-up ----

TEST(OverlayMarkup, RowsAreClassifiedByTheirFirstColumn) {
  struct Case {
    std::string name;
    std::string row;
    MarkupRow expected;
  };
  const std::vector<Case> cases = {
      {"header", "#\tPos\tJoueur\tScore", {RowKind::Header, "Pos", "Joueur", "Score"}},
      {"single blank is ordinary", " \t1\tAnna\t1 000", {RowKind::Ordinary, "1", "Anna", "1 000"}},
      {"own row", ">\t2\tMe\t900", {RowKind::Highlighted, "2", "Me", "900"}},
      {"single letter", "a\t3\tBob\t800", {RowKind::Ordinary, "3", "Bob", "800"}},
      {"# followed by a digit", "#1\t4\tCid\t700", {RowKind::Ordinary, "4", "Cid", "700"}},
      {"play mark alone is one character", "\u25B6\t5\tDan\t600", {RowKind::Ordinary, "5", "Dan", "600"}},
      {"play mark and more", "\u25B6x\t6\tEve\t500", {RowKind::Highlighted, "6", "Eve", "500"}},
      {"columns trimmed, extra ignored", " > \t 7 \t Fay \t 400 \textra", {RowKind::Highlighted, "7", "Fay", "400"}},
      {"empty first column", "\t8\tGus\t300", {RowKind::Ordinary, "8", "Gus", "300"}},
      {"three columns is a plain line", "a\tb\tc", {RowKind::Plain, "", "", ""}},
      {"plain with play mark", "  \u25B6 word", {RowKind::HighlightedPlain, "", "", ""}},
      {"plain text", "\u2713 Anna", {RowKind::Plain, "", "", ""}},
      {"carriage return stays in the row", "text\r", {RowKind::Plain, "", "", ""}},
      {"empty row", "", {RowKind::Plain, "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_row(c.row), c.expected);
  }
}

TEST(OverlayMarkup, OnlyLineFeedsSplitRowsAndEmptyPiecesStay) {
  struct Case {
    std::string text;
    std::vector<std::string_view> rows;
  };
  const std::vector<Case> cases = {
      {"", {""}}, {"one", {"one"}}, {"a\nb\n", {"a", "b", ""}}, {"a\r\nb", {"a\r", "b"}}, {"\n\n", {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_rows(c.text), c.rows);
  }
  EXPECT_EQ(highlighted_row_text("  \u25B6\u25B6  word here"), "word here");
  EXPECT_EQ(highlighted_row_text(">\t\tMe\t900"), ">\t\tMe\t900");
  EXPECT_TRUE(first_line_has_mark("  \u2713 ready"));
  EXPECT_TRUE(first_line_has_mark("\u25CB waiting"));
  EXPECT_TRUE(first_line_has_mark("\u00B7 dot"));
  EXPECT_TRUE(first_line_has_mark("> me"));
  EXPECT_FALSE(first_line_has_mark("Players"));
}

struct Op {
  enum Kind { Fill, Text } kind;
  PixelRect rect;
  Rgb colour;
  std::string text;
  FontSpec font;
  TextAlign align = TextAlign::Left;
};

class RecordingPainter : public platform::Painter {
 public:
  void fill(const PixelRect& rect, Rgb colour) override { ops.push_back({Op::Fill, rect, colour, "", {}}); }
  void draw_text(std::string_view text, const PixelRect& rect, FontSpec font, Rgb colour, TextAlign align) override {
    ops.push_back({Op::Text, rect, colour, std::string(text), font, align});
  }
  std::int32_t text_width(std::string_view text, FontSpec) override {
    return static_cast<std::int32_t>(text.size()) * 7;
  }

  std::vector<Op> texts() const {
    std::vector<Op> out;
    for (const auto& op : ops) {
      if (op.kind == Op::Text) out.push_back(op);
    }
    return out;
  }
  std::vector<Op> ops;
};

constexpr Rgb kAccent{50, 165, 212};
constexpr Rgb kRowText{220, 228, 236};
constexpr Rgb kDim{110, 128, 142};
constexpr Rgb kMuted{143, 154, 164};
constexpr Rgb kUrgent{252, 211, 77};
constexpr Rgb kLine2Colour{234, 239, 245};
constexpr Rgb kRowHighlight{32, 58, 74};

RecordingPainter paint(OverlayStatus status, std::string line3, std::int32_t height = 268, std::string id = "",
                       std::string line1 = "Title", std::string line2 = "Second") {
  RecordingPainter painter;
  paint_overlay(painter, {0, 0, 540, height}, status, OverlayTexts{line1, line2, std::move(line3)}, id);
  return painter;
}

TEST(OverlayPaint, TheCardAndBandsDependOnTheStatus) {
  struct Case {
    OverlayStatus status;
    std::int32_t band_bottom;
    FontSpec line2_font;
    Rgb line2_colour;
  };
  const std::vector<Case> cases = {
      {kStatusSolo, 59, {18, 600}, kMuted},
      {kStatusMatch, 65, {22, 600}, kLine2Colour},
      {kStatusUrgent, 65, {22, 600}, kUrgent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    const auto painter = paint(c.status, "");
    ASSERT_GE(painter.ops.size(), 5u);
    const std::int32_t b = c.band_bottom;
    EXPECT_EQ(painter.ops[0].rect, (PixelRect{0, 0, 540, 268}));
    EXPECT_EQ(painter.ops[0].colour, (Rgb{18, 28, 38}));
    EXPECT_EQ(painter.ops[1].rect, (PixelRect{0, 0, 540, 3}));
    EXPECT_EQ(painter.ops[1].colour, kAccent);
    EXPECT_EQ(painter.ops[2].rect, (PixelRect{0, 3, 540, b}));
    EXPECT_EQ(painter.ops[2].colour, (Rgb{22, 32, 43}));
    EXPECT_EQ(painter.ops[3].rect, (PixelRect{0, b + 1, 540, 268}));
    EXPECT_EQ(painter.ops[3].colour, (Rgb{26, 36, 47}));
    EXPECT_EQ(painter.ops[4].rect, (PixelRect{18, b, 522, b + 1}));
    EXPECT_EQ(painter.ops[4].colour, (Rgb{42, 54, 66}));
    const auto texts = painter.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Title");
    EXPECT_EQ(texts[0].rect, (PixelRect{18, 5, 522, 31}));
    EXPECT_EQ(texts[0].font, (FontSpec{13, 500}));
    EXPECT_EQ(texts[0].colour, (Rgb{186, 220, 236}));
    EXPECT_EQ(texts[1].rect, (PixelRect{18, 31, 522, b - 2}));
    EXPECT_EQ(texts[1].font, c.line2_font);
    EXPECT_EQ(texts[1].colour, c.line2_colour);
  }
}

TEST(OverlayPaint, ASessionIdTakesTheRightOfTheTitleRow) {
  const auto painter = paint(kStatusMatch, "", 268, "ABC123");
  const auto texts = painter.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "ABC123");
  EXPECT_EQ(texts[0].align, TextAlign::Right);
  EXPECT_EQ(texts[0].font, (FontSpec{11, 600}));
  EXPECT_EQ(texts[0].colour, kMuted);
  EXPECT_EQ(texts[1].text, "Title");
  EXPECT_EQ(texts[1].rect, (PixelRect{18, 5, 522 - (6 * 7 + 12), 31}));
}

TEST(OverlayPaint, APoisonedTextsLockLeavesAnEmptyCard) {
  RecordingPainter painter;
  paint_overlay(painter, {0, 0, 540, 268}, kStatusMatch, std::nullopt, "id");
  EXPECT_EQ(painter.ops.size(), 5u);
  EXPECT_TRUE(painter.texts().empty());
}

TEST(OverlayPaint, NamesAreHandedOverAsTyped) {
  const auto painter = paint(kStatusMatch, " \t1\tTom&Jerry\t<b>10</b>", 268, "", "A&&B <i>", "Q&A");
  const auto texts = painter.texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].text, "A&&B <i>");
  EXPECT_EQ(texts[1].text, "Q&A");
  EXPECT_EQ(texts[3].text, "Tom&Jerry");
  EXPECT_EQ(texts[4].text, "<b>10</b>");
}

TEST(OverlayPaint, TableRowsLayTheirColumnsOut) {
  const std::string line3 = "#\tPos\tJoueur\tScore\n \t1\tAnna\t1 000\n>\t2\tMe\t900\n>\t\tMe alone\t";
  const auto painter = paint(kStatusMatch, line3);
  const auto texts = painter.texts();
  // Title, line 2, three columns for each of three rows, one text for the last.
  ASSERT_EQ(texts.size(), 2u + 9u + 1u);
  struct Case {
    std::size_t index;
    std::string text;
    PixelRect rect;
    FontSpec font;
    Rgb colour;
    TextAlign align;
  };
  const std::vector<Case> cases = {
      {2, "Pos", {18, 76, 62, 98}, {11, 600}, kDim, TextAlign::Left},
      {3, "Joueur", {72, 76, 394, 98}, {11, 600}, kDim, TextAlign::Left},
      {4, "Score", {404, 76, 522, 98}, {11, 600}, kDim, TextAlign::Right},
      {5, "1", {18, 98, 62, 120}, {13, 400}, kRowText, TextAlign::Left},
      {7, "1 000", {404, 98, 522, 120}, {13, 400}, kRowText, TextAlign::Right},
      {8, "2", {18, 120, 62, 142}, {13, 400}, kAccent, TextAlign::Left},
      {10, "900", {404, 120, 522, 142}, {13, 400}, kAccent, TextAlign::Right},
      {11, ">  Me alone ", {18, 142, 522, 164}, {13, 400}, kAccent, TextAlign::Left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(texts[c.index].text, c.text);
    EXPECT_EQ(texts[c.index].rect, c.rect);
    EXPECT_EQ(texts[c.index].font, c.font);
    EXPECT_EQ(texts[c.index].colour, c.colour);
    EXPECT_EQ(texts[c.index].align, c.align);
  }
  // The highlight fill and the accent bar of the two highlighted rows.
  std::vector<PixelRect> highlights;
  for (const auto& op : painter.ops) {
    if (op.kind == Op::Fill && (op.colour == kRowHighlight || (op.colour == kAccent && op.rect.left == 8))) {
      highlights.push_back(op.rect);
    }
  }
  EXPECT_EQ(highlights,
            (std::vector<PixelRect>{{8, 120, 532, 142}, {8, 124, 11, 138}, {8, 142, 532, 164}, {8, 146, 11, 160}}));
}

TEST(OverlayPaint, PlainLinesTakeTheirColourFromTheirPlace) {
  struct Case {
    std::string name;
    std::string line3;
    std::vector<std::pair<std::string, Rgb>> rows;
  };
  const std::vector<Case> cases = {
      {"first line without a mark is dim",
       "Joueurs\n\u2713 Anna\n\u25CB Bob",
       {{"Joueurs", kDim}, {"\u2713 Anna", kRowText}, {"\u25CB Bob", kRowText}}},
      {"first line with a mark", "  \u2713 Anna\nBob", {{"  \u2713 Anna", kRowText}, {"Bob", kRowText}}},
      {"play mark shows the word alone", "\u25B6 word", {{"word", kAccent}}},
      {"empty line3 draws one empty line", "", {{"", kDim}}},
      {"tabs show as blanks", "a\tb", {{"a b", kDim}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texts = paint(kStatusSolo, c.line3).texts();
    ASSERT_EQ(texts.size(), 2 + c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(texts[2 + i].text, c.rows[i].first);
      EXPECT_EQ(texts[2 + i].colour, c.rows[i].second);
      EXPECT_EQ(texts[2 + i].rect,
                (PixelRect{18, 70 + 22 * static_cast<std::int32_t>(i), 522, 92 + 22 * static_cast<std::int32_t>(i)}));
    }
  }
}

TEST(OverlayPaint, OnlyWholeRowsThatFitAreDrawn) {
  struct Case {
    OverlayStatus status;
    std::int32_t height;
    std::size_t drawn;
  };
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += (i ? "\nrow " : "row ") + std::to_string(i);
  for (const auto& c : std::vector<Case>{{kStatusSolo, 268, 8}, {kStatusMatch, 268, 8}, {kStatusMatch, 320, 10}}) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(paint(c.status, twelve, c.height).texts().size(), 2 + c.drawn);
  }
}

// ---- Placement ----

const MonitorList kOneMonitor{{{0, 0, 1920, 1080}}, 0};
const MonitorList kTwoMonitors{{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0};

TEST(OverlayPlacement, AnchorsPlaceTheHudOnTheirMonitor) {
  struct Case {
    std::string name;
    MonitorList monitors;
    std::optional<MonitorRect> vpx;
    std::optional<AnchorPosition> anchor;
    std::int32_t height;
    ScreenPoint expected;
  };
  const MonitorRect main{0, 0, 1920, 1080};
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"no anchor: top right", kOneMonitor, main, std::nullopt, 268, {1360, 20}},
      {"bottom left", kOneMonitor, main, AnchorPosition{0, 1, std::nullopt}, 268, {20, 792}},
      {"middle", kOneMonitor, main, AnchorPosition{0.5, 0.5, std::nullopt}, 268, {690, 406}},
      {"not a number counts as the middle",
       kOneMonitor,
       main,
       AnchorPosition{nan, INFINITY, std::nullopt},
       268,
       {690, 406}},
      {"fractions clamped", kOneMonitor, main, AnchorPosition{-3, 7, std::nullopt}, 268, {20, 792}},
      {"display 1", kTwoMonitors, main, AnchorPosition{0, 0, 1}, 268, {1940, 20}},
      {"display out of range: VPX monitor",
       kTwoMonitors,
       MonitorRect{1920, 0, 1280, 1024},
       AnchorPosition{0, 0, 3},
       268,
       {1940, 20}},
      {"narrow monitor: no margin",
       MonitorList{{{100, 0, 500, 400}}, 0},
       MonitorRect{100, 0, 500, 400},
       AnchorPosition{1, 0, std::nullopt},
       268,
       {100, 20}},
      {"unknown VPX monitor", MonitorList{}, std::nullopt, std::nullopt, 268, {20, 20}},
      {"display given, VPX monitor unknown", kTwoMonitors, std::nullopt, AnchorPosition{1, 1, 1}, 320, {2640, 684}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_from_anchor(c.monitors, c.vpx, c.anchor, c.height), c.expected);
  }
  EXPECT_EQ(centered_position(main, 320), (ScreenPoint{690, 380}));
  EXPECT_EQ(centered_position(MonitorRect{1920, 0, 1280, 1024}, 268), (ScreenPoint{2290, 378}));
  EXPECT_EQ(centered_position(std::nullopt, 268), (ScreenPoint{20, 20}));
}

TEST(OverlayPlacement, TheVpxMonitorHoldsMostOfThePlayerWindow) {
  struct Case {
    std::string name;
    MonitorList monitors;
    std::optional<PixelRect> player;
    std::optional<MonitorRect> expected;
  };
  const std::vector<Case> cases = {
      {"no player window: the monitor at (1, 1)", kTwoMonitors, std::nullopt, MonitorRect{0, 0, 1920, 1080}},
      {"mostly on the second", kTwoMonitors, PixelRect{1800, 0, 3000, 900}, MonitorRect{1920, 0, 1280, 1024}},
      {"on none: the nearest", kTwoMonitors, PixelRect{3300, 100, 3400, 200}, MonitorRect{1920, 0, 1280, 1024}},
      {"(1, 1) on no monitor: the primary", MonitorList{{{10, 10, 100, 100}, {200, 0, 50, 50}}, 1}, std::nullopt,
       MonitorRect{200, 0, 50, 50}},
      {"no monitors", MonitorList{}, PixelRect{0, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vpx_monitor_of(c.monitors, c.player), c.expected);
  }
}

TEST(OverlayPlacement, ADropGivesTheAnchorThatPutsTheHudBackThere) {
  struct Case {
    std::string name;
    PixelRect window;
    MonitorRect vpx;
    std::optional<AnchorPosition> expected;
    ScreenPoint back;  // where the anchor puts the HUD again
  };
  const MonitorRect main{0, 0, 1920, 1080};
  const MonitorRect second{1920, 0, 1280, 1024};
  const std::vector<Case> cases = {
      {"top right of the VPX monitor", {1360, 20, 1900, 288}, main, AnchorPosition{1, 0, std::nullopt}, {1360, 20}},
      {"middle of the VPX monitor", {690, 406, 1230, 674}, main, AnchorPosition{0.5, 0.5, std::nullopt}, {690, 406}},
      {"inside the margin clamps", {5, 0, 545, 268}, main, AnchorPosition{0, 0, std::nullopt}, {20, 20}},
      {"another monitor names it", {1940, 20, 2480, 288}, main, AnchorPosition{0, 0, 1}, {1940, 20}},
      {"VPX on the second, dropped on the first", {20, 792, 560, 1060}, second, AnchorPosition{0, 1, 0}, {20, 792}},
      {"centre outside every monitor", {3100, 900, 3640, 1168}, main, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto anchor = anchor_from_drop(c.window, kTwoMonitors, c.vpx);
    EXPECT_EQ(anchor, c.expected);
    if (anchor) {
      EXPECT_EQ(position_from_anchor(kTwoMonitors, c.vpx, anchor, c.window.height()), c.back);
    }
  }
  // A monitor too narrow for a margin: the middle.
  EXPECT_EQ(anchor_from_drop({0, 0, 540, 268}, MonitorList{{{0, 0, 500, 268}}, 0}, MonitorRect{0, 0, 500, 268}),
            (AnchorPosition{0.5, 0.5, std::nullopt}));
}

TEST(OverlayPlacement, TheAnchorIsLoggedAndSentInItsOwnForms) {
  struct Case {
    AnchorPosition anchor;
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{0.25, 1.0, 1}, "AnchorPosition { x: 0.25, y: 1.0, display: Some(1) }", R"({"x":0.25,"y":1.0,"display":1})"},
      {{1.0 / 3.0, 0.0, std::nullopt},
       "AnchorPosition { x: 0.3333333333333333, y: 0.0, display: None }",
       R"({"x":0.3333333333333333,"y":0.0,"display":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_anchor(c.anchor), c.text);
    EXPECT_EQ(anchor_json(c.anchor).dump(), c.json);
  }
}

// ---- Commands without a window ----

TEST(OverlayCommands, UpdatesWithoutAHudSucceedAndChangeNothing) {
  EXPECT_EQ(update_solo_overlay("a", "b", "c").value(), nullptr);
  EXPECT_EQ(update_match_wait_overlay("a", "b", "c").value(), nullptr);
  EXPECT_EQ(update_match_ingame_overlay("a", "b", "c", std::nullopt).value(), nullptr);
  EXPECT_EQ(close_match_overlays_command().value(), nullptr);
  EXPECT_EQ(current_solo_overlay(), nullptr);
  EXPECT_EQ(set_overlay_session_id("S-1").value(), nullptr);
  EXPECT_EQ(overlay_session_id(), "S-1");
  EXPECT_EQ(set_overlay_session_id(std::nullopt).value(), nullptr);
  EXPECT_EQ(overlay_session_id(), "");
}

// A window that never goes away, as a hung one would.
class StuckWindow : public platform::OverlayWindow {
 public:
  void post_close() override { ++closes; }
  void invalidate() override {}
  platform::WindowId native_id() const override { return 0; }
  std::atomic<int> closes{0};
};

TEST(OverlayCommands, ClosingMatchHudsWaitsABoundedTimeForEach) {
  // Sleeps never end early, so a wait shows as at least its bound; a call that does not wait stays far below it
  // however busy the machine is.
  const auto time_close = [] {
    const auto start = std::chrono::steady_clock::now();
    close_match_overlays();
    return std::chrono::steady_clock::now() - start;
  };
  auto never_shown = new_hud_overlay("a", "b", "c", kStatusMatch);
  register_match_overlay(never_shown);
  EXPECT_LT(time_close(), 1000ms);
  EXPECT_EQ(slot_state(never_shown->window), SlotState::CloseRequested);

  auto stuck = std::make_shared<StuckWindow>();
  auto hung = new_hud_overlay("a", "b", "c", kStatusMatch);
  hung->window->value.lock_ignoring_poison()->state = SlotState::Open;
  hung->window->value.lock_ignoring_poison()->window = stuck;
  register_match_overlay(hung);
  EXPECT_EQ(current_match_overlay(), hung);
  EXPECT_GE(time_close(), 1000ms);
  EXPECT_EQ(stuck->closes, 1);
  EXPECT_EQ(current_match_overlay(), nullptr);
  EXPECT_EQ(registered_match_overlays(), 0u);

  EXPECT_LT(time_close(), 1000ms);
}

TEST(OverlayCommands, AWindowThatCannotOpenIsReportedAndForgetsNobody) {
  ::unsetenv("DISPLAY");
  auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  int destroyed = 0;
  ::testing::internal::CaptureStderr();
  create_overlay_window(hud, kMatchClass, 0, 0, 268, false, [&] { ++destroyed; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "overlay_win32: CreateWindowExW failed: cannot open display\n");
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(slot_state(hud->window), SlotState::Empty);
}

// ---- Real windows under a private Xvfb ----

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Records every event sent to the page.
class RecordingApp : public AppHandle {
 public:
  Result<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    return {};
  }
  Result<void> emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override { return {}; }
  Result<std::filesystem::path> folder(AppFolder) const override { return fail("no folders"); }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

struct Pixel {
  int red, green, blue;
};

class OverlayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.ready()) GTEST_SKIP() << "Xvfb could not be started";
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
    // A full-screen "game" window in pure red under every HUD.
    const int screen = DefaultScreen(display_.get());
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF0000;
    game_ = XCreateWindow(display_.get(), RootWindow(display_.get(), screen), 0, 0, 3200, 1080, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display_.get(), game_, ButtonPressMask);
    XMapWindow(display_.get(), game_);
    XSync(display_.get(), False);
    set_desktop(Desktop{[] { return kDesktop; }, [] { return std::optional<PixelRect>(PixelRect{0, 0, 1920, 1080}); }});
    store_hud_anchor(app_, std::nullopt);
    app_->clear();
  }

  void TearDown() override {
    if (!display_) return;
    close_match_overlays();
    close_solo_overlay();
    // Every window gone before its server is.
    EXPECT_TRUE(
        wait_until([&] { return windows_of_class(kSoloClass).empty() && windows_of_class(kMatchClass).empty(); }));
    set_desktop(system_desktop());
  }

  // The overlay windows of a class, found as the root's children.
  std::vector<Window> windows_of_class(std::string_view name) {
    Window root_out = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    XSync(display_.get(), False);
    if (!XQueryTree(display_.get(), DefaultRootWindow(display_.get()), &root_out, &parent, &children, &count)) {
      return found;
    }
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (XGetClassHint(display_.get(), children[i], &hint)) {
        if (hint.res_class && name == hint.res_class) found.push_back(children[i]);
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
    return found;
  }

  Pixel pixel(int x, int y) {
    XImage* image = XGetImage(display_.get(), DefaultRootWindow(display_.get()), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>(value & 0xFF)};
  }

  bool pixel_is(int x, int y, Rgb colour) {
    const auto p = pixel(x, y);
    return p.red == colour.red && p.green == colour.green && p.blue == colour.blue;
  }

  int pixels_near(const PixelRect& rect, Rgb colour) {
    XImage* image =
        XGetImage(display_.get(), DefaultRootWindow(display_.get()), rect.left, rect.top,
                  static_cast<unsigned>(rect.width()), static_cast<unsigned>(rect.height()), AllPlanes, ZPixmap);
    int count = 0;
    for (int y = 0; y < rect.height(); ++y) {
      for (int x = 0; x < rect.width(); ++x) {
        const unsigned long v = XGetPixel(image, x, y);
        if (std::abs(static_cast<int>((v >> 16) & 0xFF) - colour.red) < 24 &&
            std::abs(static_cast<int>((v >> 8) & 0xFF) - colour.green) < 24 &&
            std::abs(static_cast<int>(v & 0xFF) - colour.blue) < 24) {
          ++count;
        }
      }
    }
    XDestroyImage(image);
    return count;
  }

  // Kept beside the build as something to look at, not compared with anything.
  void screenshot(const PixelRect& rect, const std::string& name) {
    XImage* image =
        XGetImage(display_.get(), DefaultRootWindow(display_.get()), rect.left, rect.top,
                  static_cast<unsigned>(rect.width()), static_cast<unsigned>(rect.height()), AllPlanes, ZPixmap);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, rect.width(), rect.height());
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rect.height(); ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < rect.width(); ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    cairo_surface_mark_dirty(surface);
    const auto folder = std::filesystem::path(TAVRIX_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    cairo_surface_write_to_png(surface, (folder / name).c_str());
    cairo_surface_destroy(surface);
    XDestroyImage(image);
  }

  int input_rectangles(Window window) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display_.get(), window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }

  static inline const MonitorList kDesktop{{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0};
  testing::XvfbServer xvfb_{"3200x1080x24"};
  std::unique_ptr<Display, DisplayCloser> display_;
  Window game_ = 0;
  // The first launch's handle is kept for the whole process, so every test shares one.
  static std::shared_ptr<RecordingApp> shared_app() {
    static auto* app = new std::shared_ptr<RecordingApp>(std::make_shared<RecordingApp>());
    return *app;
  }
  std::shared_ptr<RecordingApp> app_ = shared_app();
};

TEST_F(OverlayX11, ASoloHudIsShownUpdatedAndClosedFromOtherThreads) {
  ASSERT_EQ(set_overlay_session_id("S-42").value(), nullptr);
  auto hud = new_solo_overlay("Attack & <Revenge>", "Joueurs\n\u2713 Anna\n\u25CB Bob");
  const auto slot = window_slot(hud);
  std::thread([hud] { start_solo_overlay_thread(hud); }).join();
  ASSERT_TRUE(wait_until([&] { return slot_state(slot) == SlotState::Open && current_solo_overlay() == hud; }));
  const auto windows = windows_of_class(kSoloClass);
  ASSERT_EQ(windows.size(), 1u);

  // At the top right of the VPX monitor, click-through, rounded.
  ASSERT_TRUE(wait_until([&] { return pixel_is(1360 + 100, 20 + 1, kAccent); }));
  EXPECT_EQ(platform::top_level_window_rect(windows[0]), (PixelRect{1360, 20, 1900, 288}));
  EXPECT_EQ(input_rectangles(windows[0]), 0);
  EXPECT_TRUE(pixel_is(1360, 20, {255, 0, 0})) << "the corner shows the game";
  EXPECT_TRUE(pixel_is(1360 + 1899 - 1360, 287, {255, 0, 0}));
  EXPECT_TRUE(pixel_is(1360 + 7, 20 + 7, {22, 32, 43}));
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(display_.get(), windows[0], &name));
  EXPECT_STREQ(name, "Tavrix");
  XFree(name);
  screenshot({1360, 20, 1900, 288}, "overlay-status-0.png");

  // A click on the HUD reaches the game.
  XTestFakeMotionEvent(display_.get(), 0, 1600, 150, 0);
  XTestFakeButtonEvent(display_.get(), 1, True, 0);
  XTestFakeButtonEvent(display_.get(), 1, False, 0);
  XSync(display_.get(), False);
  XEvent event;
  ASSERT_TRUE(wait_until([&] { return XCheckTypedWindowEvent(display_.get(), game_, ButtonPress, &event); }));

  std::thread([] { ASSERT_TRUE(update_solo_overlay("Title", "Table", "\u25B6 me")); }).join();
  EXPECT_EQ(hud->texts.lock_ignoring_poison()->line3, "\u25B6 me");
  EXPECT_EQ(hud->status.lock_ignoring_poison().get(), kStatusSolo);
  // The highlight bar of the first row appears at the repaint.
  ASSERT_TRUE(wait_until([&] { return pixel_is(1360 + 9, 20 + 70 + 10, kAccent); }));

  std::thread([] { close_solo_overlay(); }).join();
  ASSERT_TRUE(wait_until([&] { return slot_state(slot) == SlotState::Empty && current_solo_overlay() == nullptr; }));
  EXPECT_TRUE(windows_of_class(kSoloClass).empty());
  set_overlay_session_id(std::nullopt);
}

TEST_F(OverlayX11, AHudStaysAboveAGameRaisedOverIt) {
  auto hud = new_solo_overlay("Table", "");
  start_solo_overlay_thread(hud);
  ASSERT_TRUE(wait_until([&] { return slot_state(window_slot(hud)) == SlotState::Open; }));
  ASSERT_TRUE(wait_until([&] { return pixel_is(1360 + 100, 20 + 1, kAccent); }));

  // The game comes to the top of the stack, as a window manager raising it would do.
  XRaiseWindow(display_.get(), game_);
  XSync(display_.get(), False);
  ASSERT_TRUE(wait_until([&] { return pixel_is(1360 + 100, 20 + 1, kAccent); })) << "the HUD is back on top";
}

TEST_F(OverlayX11, ACloseRequestedBeforeTheWindowClosesItRightAfterIt) {
  auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  request_overlay_close(hud->window);
  std::atomic<int> destroyed{0};
  std::thread window([&] { create_overlay_window(hud, kMatchClass, 20, 20, 268, false, [&] { ++destroyed; }); });
  window.join();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(slot_state(hud->window), SlotState::Empty);
  EXPECT_TRUE(windows_of_class(kMatchClass).empty());
}

TEST_F(OverlayX11, ADragSavesTheAnchorOnceAndTellsThePage) {
  // The second monitor exists for the X server too.
  XRRMonitorInfo* first = XRRAllocateMonitor(display_.get(), 1);
  XRRMonitorInfo* second = XRRAllocateMonitor(display_.get(), 0);
  XRRScreenResources* resources = XRRGetScreenResources(display_.get(), DefaultRootWindow(display_.get()));
  if (resources && resources->noutput > 0) {
    first->name = XInternAtom(display_.get(), "left", False);
    first->x = 0, first->y = 0, first->width = 1920, first->height = 1080;
    first->outputs[0] = resources->outputs[0];
    XRRSetMonitor(display_.get(), DefaultRootWindow(display_.get()), first);
    second->name = XInternAtom(display_.get(), "right", False);
    second->x = 1920, second->y = 0, second->width = 1280, second->height = 1024;
    XRRSetMonitor(display_.get(), DefaultRootWindow(display_.get()), second);
    XSync(display_.get(), False);
  }
  if (resources) XRRFreeScreenResources(resources);
  XFree(first);
  XFree(second);
  // The live monitor list once it reads XRandR; until then the fixture's same two rectangles.
  if (platform::list_monitors().monitors == kDesktop.monitors) {
    set_desktop({system_desktop().monitors, [] { return std::optional<PixelRect>(PixelRect{0, 0, 1920, 1080}); }});
  }

  store_hud_anchor(app_, AnchorPosition{0.5, 0.5, std::nullopt});
  auto hud = new_solo_overlay("Table", "");
  start_solo_overlay_thread(hud);
  ASSERT_TRUE(wait_until([&] { return slot_state(window_slot(hud)) == SlotState::Open; }));
  const auto windows = windows_of_class(kSoloClass);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(wait_until([&] { return pixel_is(690 + 100, 406 + 1, kAccent); }));
  EXPECT_GT(input_rectangles(windows[0]), 0) << "a draggable HUD takes the mouse";

  // Press in the HUD, move it onto the second monitor, then 20 pixels up and release there.
  XTestFakeMotionEvent(display_.get(), 0, 700, 426, 0);
  XTestFakeButtonEvent(display_.get(), 1, True, 0);
  XTestFakeMotionEvent(display_.get(), 0, 1500, 500, 0);
  XTestFakeMotionEvent(display_.get(), 0, 1950, 60, 0);
  XSync(display_.get(), False);
  ASSERT_TRUE(wait_until([&] {
    return platform::top_level_window_rect(windows[0]) == PixelRect{1940, 40, 2480, 308};
  }));
  // A motion over the HUD right after the release, in the same batch, is no part of the drag.
  XTestFakeMotionEvent(display_.get(), 0, 1950, 40, 0);
  XTestFakeButtonEvent(display_.get(), 1, False, 0);
  XTestFakeMotionEvent(display_.get(), 0, 2200, 150, 0);
  XSync(display_.get(), False);
  ASSERT_TRUE(wait_until([&] { return !app_->events().empty(); }));
  EXPECT_EQ(platform::top_level_window_rect(windows[0]), (PixelRect{1940, 20, 2480, 288}));

  const auto events = app_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "HUD_MOVED");
  EXPECT_EQ(events[0].second.dump(), R"({"x":0.0,"y":0.0,"display":1})");
  EXPECT_TRUE(has_hud_anchor());
  EXPECT_EQ(hud_position_from_anchor(kHudHeight), (ScreenPoint{1940, 20}));

  // A motion after the release moves nothing and saves nothing more.
  XTestFakeMotionEvent(display_.get(), 0, 100, 100, 0);
  XSync(display_.get(), False);
  close_solo_overlay();
  ASSERT_TRUE(wait_until([&] { return slot_state(window_slot(hud)) == SlotState::Empty; }));
  EXPECT_EQ(app_->events().size(), 1u);
}

TEST_F(OverlayX11, MatchHudsReplaceEachOtherAndFollowTheirUpdates) {
  ASSERT_EQ(show_match_wait_overlay("Match", "En attente", "\u2713 Anna\n\u25CB Bob").value(), nullptr);
  const auto wait_hud = current_match_overlay();
  ASSERT_TRUE(wait_hud);
  ASSERT_TRUE(wait_until([&] { return slot_state(wait_hud->window) == SlotState::Open; }));
  // Centred on the VPX monitor, 320 high.
  ASSERT_TRUE(wait_until([&] { return pixel_is(690 + 100, 380 + 1, kAccent); }));
  EXPECT_EQ(platform::top_level_window_rect(windows_of_class(kMatchClass).at(0)), (PixelRect{690, 380, 1230, 700}));
  screenshot({690, 380, 1230, 700}, "overlay-status-1.png");

  ASSERT_EQ(show_match_wait_overlay("Match", "Encore", "").value(), nullptr);
  EXPECT_EQ(slot_state(wait_hud->window), SlotState::Empty) << "the first HUD was closed and waited for";
  const auto second_wait = current_match_overlay();
  ASSERT_NE(second_wait, wait_hud);
  ASSERT_EQ(update_match_wait_overlay("Match", "Changé", "x").value(), nullptr);
  EXPECT_EQ(second_wait->texts.lock_ignoring_poison()->line2, "Changé");
  EXPECT_EQ(registered_match_overlays(), 1u);

  ASSERT_TRUE(wait_until([&] { return slot_state(second_wait->window) == SlotState::Open; }));
  ASSERT_EQ(show_match_ingame_overlay("Match", "00:30", "#\tPos\tJoueur\tScore\n>\t1\tMe\t100", std::nullopt).value(),
            nullptr);
  const auto in_game = current_match_overlay();
  EXPECT_EQ(slot_state(second_wait->window), SlotState::Empty);
  ASSERT_TRUE(wait_until([&] { return slot_state(in_game->window) == SlotState::Open; }));
  EXPECT_EQ(in_game->status.lock_ignoring_poison().get(), kStatusMatch);
  const auto windows = windows_of_class(kMatchClass);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(platform::top_level_window_rect(windows[0]), (PixelRect{1360, 20, 1900, 288}));
  EXPECT_EQ(input_rectangles(windows[0]), 0) << "no anchor: not draggable";

  // Line 2 turns amber from another thread.
  const PixelRect line2{1360 + 18, 20 + 31, 1360 + 300, 20 + 63};
  ASSERT_TRUE(wait_until([&] { return pixels_near(line2, kLine2Colour) > 20; }));
  EXPECT_EQ(pixels_near(line2, kUrgent), 0);
  std::thread([] {
    ASSERT_TRUE(update_match_ingame_overlay("Match", "00:09",
                                            "#\tPos\tJoueur\tScore\n>\t1\tMe\t100\n \t2\tTom&Jerry <3\t90", true));
  }).join();
  ASSERT_TRUE(wait_until([&] { return pixels_near(line2, kUrgent) > 20; }));
  screenshot({1360, 20, 1900, 288}, "overlay-status-2.png");

  ASSERT_EQ(close_match_overlays_command().value(), nullptr);
  EXPECT_EQ(slot_state(in_game->window), SlotState::Empty);
  EXPECT_EQ(current_match_overlay(), nullptr);
  EXPECT_TRUE(windows_of_class(kMatchClass).empty());
}

TEST_F(OverlayX11, TheEndOfVpxClosesEveryHudIncludingTheLaunchsOwn) {
  auto launch_hud = new_solo_overlay("Table", "");
  const auto launch_slot = window_slot(launch_hud);
  start_solo_overlay_thread(launch_hud);
  ASSERT_TRUE(wait_until([&] { return slot_state(launch_slot) == SlotState::Open; }));
  auto newer = new_solo_overlay("Other", "");
  start_solo_overlay_thread(newer);
  ASSERT_TRUE(
      wait_until([&] { return slot_state(window_slot(newer)) == SlotState::Open && current_solo_overlay() == newer; }));
  ASSERT_TRUE(show_match_wait_overlay("Match", "", ""));
  const auto match = current_match_overlay();
  ASSERT_TRUE(wait_until([&] { return slot_state(match->window) == SlotState::Open; }));

  std::thread([&] { on_vpx_ended_overlays(launch_slot); }).join();
  EXPECT_EQ(slot_state(match->window), SlotState::Empty);
  ASSERT_TRUE(wait_until([&] {
    return slot_state(launch_slot) == SlotState::Empty && slot_state(window_slot(newer)) == SlotState::Empty;
  }));
  EXPECT_EQ(current_solo_overlay(), nullptr);
  EXPECT_TRUE(windows_of_class(kSoloClass).empty());
  EXPECT_TRUE(windows_of_class(kMatchClass).empty());
  on_vpx_ended_overlays(nullptr);
}

TEST_F(OverlayX11, ALostDisplayEndsTheWindowButNotTheProcess) {
  auto hud = new_hud_overlay("a", "b", "c", kStatusMatch);
  std::atomic<int> destroyed{0};
  std::atomic<bool> returned{false};
  ::testing::internal::CaptureStderr();
  std::thread window([&] {
    create_overlay_window(hud, kMatchClass, 20, 20, 268, false, [&] { ++destroyed; });
    returned = true;
  });
  ASSERT_TRUE(wait_until([&] { return slot_state(hud->window) == SlotState::Open; }));
  display_.reset();
  xvfb_.kill_now();
  const bool ended = wait_until([&] { return returned.load(); });
  window.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(slot_state(hud->window), SlotState::Empty);
  EXPECT_NE(err.find("overlay_win32: GetMessageW failed\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace tavrix::overlay
