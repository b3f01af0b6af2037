/*
 * Recognises PNG, JPEG, WebP and GIF by their leading bytes and takes width and height from the
 * header, decoding no picture data. read_header tries one parser after another and returns the
 * first match; checked then applies the bounds on bytes, sides and pixels. The parsers read
 * through has and the small integer readers, which accept any offset in a short input.
 */
#include "shell/picture_check.hpp"

namespace tavrix::shell::picture {
namespace {

// Past the end a byte reads as 0, and the cast keeps values from 0x80 up from turning negative.
std::uint32_t u8(std::string_view bytes, std::size_t at) {
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
}
std::uint32_t be16(std::string_view b, std::size_t at) {
  return (u8(b, at) << 8) | u8(b, at + 1);
}
std::uint32_t le16(std::string_view b, std::size_t at) {
  return u8(b, at) | (u8(b, at + 1) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t at) {
  return le16(b, at) | (u8(b, at + 2) << 16);
}
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}

bool has(std::string_view bytes, std::size_t at, std::string_view text) {
  // The size test comes first because substr throws when at lies past the end.
  return bytes.size() >= at + text.size() && bytes.substr(at, text.size()) == text;
}

std::optional<Header> png(std::string_view b) {
  if (!has(b, 0, "\x89PNG\r\n\x1a\n") || b.size() < 24 || !has(b, 12, "IHDR")) return std::nullopt;
  return Header{"image/png", be32(b, 16), be32(b, 20)};
}

std::optional<Header> gif(std::string_view b) {
  if ((!has(b, 0, "GIF87a") && !has(b, 0, "GIF89a")) || b.size() < 10) return std::nullopt;
  return Header{"image/gif", le16(b, 6), le16(b, 8)};
}

std::optional<Header> webp(std::string_view b) {
  if (!has(b, 0, "RIFF") || !has(b, 8, "WEBP") || b.size() < 30) return std::nullopt;
  if (has(b, 12, "VP8 ")) {
    if (!has(b, 23, "\x9d\x01\x2a")) return std::nullopt;
    // The low 14 bits are the size; the top two hold a scaling hint and are masked off.
    return Header{"image/webp", le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
  }
  if (has(b, 12, "VP8L")) {
    if (u8(b, 20) != 0x2f) return std::nullopt;
    const std::uint32_t bits = u8(b, 21) | (u8(b, 22) << 8) | (u8(b, 23) << 16) | (u8(b, 24) << 24);
    // Two 14-bit fields, each storing the size minus one: bits of 0x3fff mean 16384 by 1.
    return Header{"image/webp", (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (has(b, 12, "VP8X")) return Header{"image/webp", le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

// The start-of-frame markers, whose segment holds the picture's size.
bool is_start_of_frame(std::uint32_t marker) {
  // The three values left out lie in the range but mark Huffman tables, a reserved code and
  // arithmetic coding settings.
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<Header> jpeg(std::string_view b) {
  if (!has(b, 0, "\xff\xd8\xff")) return std::nullopt;
  // Skips ff d8 only: the third signature byte already begins the next marker.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (u8(b, at) != 0xff) return std::nullopt;
    const std::uint32_t marker = u8(b, at + 1);
    // Fill bytes and markers without a segment.
    if (marker == 0xff) {
      at += 1;
      continue;
    }
    if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    if (is_start_of_frame(marker)) {
      // Marker, length and precision take five bytes, then height comes before width, two bytes
      // each.
      if (at + 9 > b.size()) return std::nullopt;
      return Header{"image/jpeg", be16(b, at + 7), be16(b, at + 5)};
    }
    // The picture data starts before any size was given.
    if (marker == 0xda || marker == 0xd9) return std::nullopt;
    // The length counts its own two bytes but not the marker's, so a length of 16 moves on by 18.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Header> read_header(std::string_view bytes) {
  for (auto reader : {png, jpeg, webp, gif}) {
    if (auto header = reader(bytes)) return header;
  }
  return std::nullopt;
}

std::optional<Header> checked(std::string_view bytes) {
  if (bytes.size() > kByteLimit) return std::nullopt;
  auto header = read_header(bytes);
  if (!header) return std::nullopt;
  const auto [mime, width, height] = *header;
  if (width < 1 || height < 1 || width > kSideLimit || height > kSideLimit) return std::nullopt;
  // Both sides can be in range and the product still too large: 8192 x 2048 just passes, 8192 x
  // 2049 does not.
  if (static_cast<std::uint64_t>(width) * height > kPixelLimit) return std::nullopt;
  return header;
}

}  // namespace tavrix::shell::picture
