/*
 * Turns three UTF-8 texts into the picture of one HUD card. Texts are first cut by character
 * count; at paint time paint_overlay draws the background layers, the title with the session id
 * beside it and the second line, then splits the third text into rows. classify_row sorts a row by
 * its tab-separated columns, and that kind decides between a table row and a single line of text,
 * its font and its colour. Nothing is kept between calls.
 */
#include "overlay/overlay_markup.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace tavrix::overlay {
namespace {

using platform::FontSpec;
using platform::PixelRect;
using platform::Rgb;
using platform::TextAlign;

constexpr Rgb kCard{18, 28, 38};
constexpr Rgb kAccent{50, 165, 212};
constexpr Rgb kHeaderBand{22, 32, 43};
constexpr Rgb kBody{26, 36, 47};
constexpr Rgb kSeparator{42, 54, 66};
constexpr Rgb kTitle{186, 220, 236};
constexpr Rgb kMuted{143, 154, 164};
constexpr Rgb kLine2{234, 239, 245};
constexpr Rgb kUrgent{252, 211, 77};
constexpr Rgb kRowHighlight{32, 58, 74};
constexpr Rgb kRowText{220, 228, 236};
constexpr Rgb kDim{110, 128, 142};

constexpr FontSpec kTitleFont{13, 500};
constexpr FontSpec kSecondLineFont{18, 600};
constexpr FontSpec kRowFont{13, 400};
constexpr FontSpec kSmallFont{11, 600};
constexpr FontSpec kLargeFont{22, 600};

constexpr std::int32_t kRowHeight = 22;
constexpr char32_t kPlay = U'\u25B6';

// Stops at the first byte that does not decode, so broken text is left in place. The result points
// into the caller's storage.
std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto point = core::decode_utf8(text);
    if (!point || !core::is_unicode_white_space(point->point)) break;
    text.remove_prefix(point->length);
  }
  return text;
}

std::optional<char32_t> first_point(std::string_view text) {
  const auto point = core::decode_utf8(text);
  if (!point) return std::nullopt;
  return point->point;
}

bool is_one_scalar(std::string_view text) {
  const auto point = core::decode_utf8(text);
  return point && point->length == text.size();
}

// Yields at least one piece, even for empty text: "a,,b" split at the comma gives "a", "" and "b".
// The pieces are views and live no longer than the text.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(at, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The painter draws text as it is; a tab would be widened there, the HUD shows it as one blank.
std::string shown(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

void draw_columns(platform::Painter& painter, const PixelRect& client, std::int32_t y, const MarkupRow& row,
                  FontSpec font, Rgb colour) {
  const std::int32_t bottom = y + kRowHeight;
  painter.draw_text(row.position, {client.left + 18, y, client.left + 62, bottom}, font, colour, TextAlign::Left);
  // The name takes what the fixed columns leave: in a client 400 wide it runs from 72 to 254.
  // Below a width of 238 it stays 20 wide instead of turning negative.
  painter.draw_text(row.name, {client.left + 72, y, std::max(client.right - 146, client.left + 92), bottom}, font,
                    colour, TextAlign::Left);
  painter.draw_text(row.score, {client.right - 136, y, client.right - 18, bottom}, font, colour, TextAlign::Right);
}

}  // namespace

std::string cut_to_scalars(std::string_view text, std::size_t limit) {
  std::size_t offset = 0;
  // Counts characters but moves by bytes, so a cut does not split a sequence: "aéb" with limit 2
  // stops at offset 3.
  for (std::size_t count = 0; count < limit && offset < text.size(); ++count) {
    const auto point = core::decode_utf8(text.substr(offset));
    // Text from the page is UTF-8; a stray byte counts as one character.
    offset += point ? point->length : 1;
  }
  return std::string(text.substr(0, offset));
}

OverlayTexts cut_texts(std::string_view line1, std::string_view line2, std::string_view line3) {
  return {cut_to_scalars(line1, kLine1Limit), cut_to_scalars(line2, kLine2Limit), cut_to_scalars(line3, kLine3Limit)};
}

std::vector<std::string_view> split_rows(std::string_view line3) {
  return split(line3, '\n');
}

MarkupRow classify_row(std::string_view row) {
  const auto columns = split(row, '\t');
  MarkupRow out;
  // With fewer than four columns the three fields stay empty and the painter uses the raw row;
  // columns past the fourth are ignored.
  if (columns.size() < 4) {
    out.kind = first_point(trim_start(row)) == kPlay ? RowKind::HighlightedPlain : RowKind::Plain;
    return out;
  }
  const auto first = core::trim_white_space(columns[0]);
  if (first == "#") {
    out.kind = RowKind::Header;
  } else if (first == ">") {
    out.kind = RowKind::Highlighted;
  } else if (is_one_scalar(first)) {
    out.kind = RowKind::Ordinary;
  } else if (first_point(first) == kPlay) {
    out.kind = RowKind::Highlighted;
  } else {
    out.kind = RowKind::Ordinary;
  }
  out.position = std::string(core::trim_white_space(columns[1]));
  out.name = std::string(core::trim_white_space(columns[2]));
  out.score = std::string(core::trim_white_space(columns[3]));
  return out;
}

std::string highlighted_row_text(std::string_view row) {
  // With two marks, "  ▶▶ Ann" becomes "Ann"; a mark further inside the text stays.
  auto text = trim_start(row);
  while (first_point(text) == kPlay) text.remove_prefix(core::decode_utf8(text)->length);
  return std::string(trim_start(text));
}

bool first_line_has_mark(std::string_view row) {
  const auto text = trim_start(row);
  const auto point = first_point(text);
  return point == U'\u2713' || point == U'\u25CB' || point == U'\u00B7' || point == kPlay || point == U'>';
}

void paint_overlay(platform::Painter& painter, const PixelRect& client, OverlayStatus status,
                   const std::optional<OverlayTexts>& texts, std::string_view session_id) {
  const std::int32_t left = client.left;
  const std::int32_t top = client.top;
  const std::int32_t right = client.right;
  const std::int32_t bottom = client.bottom;
  const std::int32_t band_bottom = top + (status == kStatusSolo ? 59 : 65);

  painter.fill(client, kCard);
  painter.fill({left, top, right, top + 3}, kAccent);
  painter.fill({left, top + 3, right, band_bottom}, kHeaderBand);
  // Starts one pixel lower than the band ends; the separator fills that pixel row except 18 pixels
  // at either side, where the card shows.
  painter.fill({left, band_bottom + 1, right, bottom}, kBody);
  painter.fill({left + 18, band_bottom, right - 18, band_bottom + 1}, kSeparator);
  if (!texts) return;

  PixelRect title{left + 18, top + 5, right - 18, top + 31};
  if (!session_id.empty()) {
    painter.draw_text(session_id, title, kSmallFont, kMuted, TextAlign::Right);
    // The title gives up the width of the id and a gap of 12 pixels, so the two areas do not
    // overlap.
    title.right -= painter.text_width(session_id, kSmallFont) + 12;
  }
  painter.draw_text(texts->line1, title, kTitleFont, kTitle, TextAlign::Left);

  const PixelRect second{left + 18, top + 31, right - 18, band_bottom - 2};
  if (status == kStatusSolo) {
    painter.draw_text(texts->line2, second, kSecondLineFont, kMuted, TextAlign::Left);
  } else {
    painter.draw_text(texts->line2, second, kLargeFont, status == kStatusUrgent ? kUrgent : kLine2, TextAlign::Left);
  }

  std::int32_t y = band_bottom + 11;
  bool first = true;
  for (const auto row : split_rows(texts->line3)) {
    // A row is drawn whole or not at all: with a solo card from 0 to 200, rows start at 70, 92,
    // 114, 136 and 158, and one at 180 would end at 202, past 190.
    if (y + kRowHeight > bottom - 10) break;
    const auto parsed = classify_row(row);
    const PixelRect line{left + 18, y, right - 18, y + kRowHeight};
    const bool highlighted = parsed.kind == RowKind::Highlighted || parsed.kind == RowKind::HighlightedPlain;
    if (highlighted) {
      // Painted before the text, which it would otherwise cover.
      painter.fill({left + 8, y, right - 8, y + kRowHeight}, kRowHighlight);
      painter.fill({left + 8, y + 4, left + 11, y + 18}, kAccent);
    }
    switch (parsed.kind) {
      case RowKind::Header:
        draw_columns(painter, client, y, parsed, kSmallFont, kDim);
        break;
      case RowKind::Ordinary:
        draw_columns(painter, client, y, parsed, kRowFont, kRowText);
        break;
      case RowKind::Highlighted:
        // With no position to show, the row is drawn as one line, its tabs turned into blanks.
        if (!parsed.position.empty()) {
          draw_columns(painter, client, y, parsed, kRowFont, kAccent);
        } else {
          painter.draw_text(shown(highlighted_row_text(row)), line, kRowFont, kAccent, TextAlign::Left);
        }
        break;
      case RowKind::HighlightedPlain:
        painter.draw_text(shown(highlighted_row_text(row)), line, kRowFont, kAccent, TextAlign::Left);
        break;
      case RowKind::Plain:
        // Dimming is for a first row without a mark; plain rows further down use the row text
        // colour.
        painter.draw_text(shown(row), line, kRowFont, !first || first_line_has_mark(row) ? kRowText : kDim,
                          TextAlign::Left);
        break;
    }
    // An empty row gets here too, so blank lines in the text leave a gap, and a header in first
    // place ends the dimming for the plain rows after it.
    first = false;
    y += kRowHeight;
  }
}

}  // namespace tavrix::overlay
