// What a HUD shows and where: the texts' limits, the line-3 mark-up (a "#" header row, ">" or "▶"
// for highlighted rows, tab-separated position, name and score) and the paint of a whole HUD.
// Pure and thread-safe; drawing goes through a platform::Painter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/overlay_window.hpp"

namespace tavrix::overlay {

inline constexpr std::size_t kLine1Limit = 140;
inline constexpr std::size_t kLine2Limit = 140;
inline constexpr std::size_t kLine3Limit = 900;

// 0 solo HUD; 1 match HUD; 2 match HUD with an urgent line 2; 255 "keep" (updates only).
using OverlayStatus = std::uint8_t;
inline constexpr OverlayStatus kStatusSolo = 0;
inline constexpr OverlayStatus kStatusMatch = 1;
inline constexpr OverlayStatus kStatusUrgent = 2;
inline constexpr OverlayStatus kStatusKeep = 255;

struct OverlayTexts {
  std::string line1;
  std::string line2;
  std::string line3;
  bool operator==(const OverlayTexts&) const = default;
};

// The first limit Unicode scalar values of UTF-8 text; nothing marks the cut.
std::string cut_to_scalars(std::string_view text, std::size_t limit);
// The three texts cut to 140, 140 and 900 scalar values.
OverlayTexts cut_texts(std::string_view line1, std::string_view line2, std::string_view line3);

enum class RowKind {
  Header,            // table row whose first column is "#"
  Ordinary,          // other table row
  Highlighted,       // table row whose first column is ">" or begins with U+25B6
  HighlightedPlain,  // plain line that begins with U+25B6
  Plain,             // any other line with fewer than four columns
};

struct MarkupRow {
  RowKind kind = RowKind::Plain;
  // Columns two to four of a table row, trimmed; empty for plain lines.
  std::string position;
  std::string name;
  std::string score;
  bool operator==(const MarkupRow&) const = default;
};

// line3 split at every line feed, empty pieces kept.
std::vector<std::string_view> split_rows(std::string_view line3);
MarkupRow classify_row(std::string_view row);
// The text a highlighted row shows when it has no position column: without its leading white
// space, the U+25B6 marks after it and the white space after them.
std::string highlighted_row_text(std::string_view row);
// Whether the first plain line is drawn in row text rather than dim: it begins (after white
// space) with U+2713, U+25CB, U+00B7, U+25B6 or ">".
bool first_line_has_mark(std::string_view row);

// Paints a whole HUD. status: its stored status (a poisoned lock counts as 0); texts: none
// when its lock is poisoned (the card is drawn without text); session_id: empty when none.
void paint_overlay(platform::Painter& painter, const platform::PixelRect& client, OverlayStatus status,
                   const std::optional<OverlayTexts>& texts, std::string_view session_id);

}  // namespace tavrix::overlay
