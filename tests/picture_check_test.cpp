// Which bytes the media scheme serves as pictures: the format from the bytes, the size from
// the header, within the bounds.
#include <gtest/gtest.h>

#include <string>

#include "shell/picture_check.hpp"

namespace tavrix {
namespace {

namespace picture = shell::picture;

// Most significant byte first, as PNG stores numbers; each cast keeps the low eight bits.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Least significant byte first, as GIF and WebP store numbers.
std::string le16(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string le24(std::uint32_t v) {
  return le16(v) + static_cast<char>(v >> 16);
}

// A PNG's signature and header chunk, then a few bytes: all a header reader sees of it.
std::string png(std::uint32_t width, std::uint32_t height) {
  // 13 is the length of the header data: two sizes of 4 bytes and 5 bytes of format. The checksum
  // is written as zero, so the check under test cannot depend on it. The 5-byte part holds NULs
  // and needs its explicit length.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x06\x00\x00\x00", 5) + be32(0) + std::string(32, '\0');
}

std::string jpeg(std::uint32_t width, std::uint32_t height) {
  // A segment of 18 bytes, its marker and the 16 that its length field states, which the reader
  // has to step over to reach the frame header.
  const std::string app0 = std::string("\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  // The frame header stores the height before the width: for 1920 x 1080 the bytes are 04 38 07
  // 80.
  const std::string sof = std::string("\xff\xc0\x00\x11\x08", 5) + static_cast<char>(height >> 8) +
                          static_cast<char>(height) + static_cast<char>(width >> 8) + static_cast<char>(width) +
                          std::string(10, '\x01');
  return std::string("\xff\xd8", 2) + app0 + sof + std::string("\xff\xda", 2);
}

std::string gif(std::uint32_t width, std::uint32_t height) {
  return "GIF89a" + le16(width) + le16(height) + std::string(8, '\0');
}

std::string webp_vp8x(std::uint32_t width, std::uint32_t height) {
  // This form stores each side minus one in 24 bits, so 1200 is written as 1199, the bytes AF 04
  // 00. The size fields in front are filler.
  return "RIFF" + std::string(4, '\0') + "WEBPVP8X" + std::string(4, '\x0a') + std::string(4, '\0') + le24(width - 1) +
         le24(height - 1) + std::string(8, '\0');
}

std::string webp_vp8l(std::uint32_t width, std::uint32_t height) {
  // Both sides, minus one, share one number of 14 bits each. 300 x 200 gives 299 + 199 * 16384 =
  // 0x31C12B, so the height begins in the middle of a byte.
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  return "RIFF" + std::string(4, '\0') + "WEBPVP8L" + std::string(4, '\0') + '\x2f' + le16(bits) + le16(bits >> 16) +
         std::string(8, '\0');
}

std::string webp_vp8(std::uint32_t width, std::uint32_t height) {
  // The blank after VP8 belongs to the chunk name. A 3-byte frame tag and the start code 9D 01 2A
  // come before the sizes, which are stored as they are.
  return "RIFF" + std::string(4, '\0') + "WEBPVP8 " + std::string(4, '\0') + std::string(3, '\0') + "\x9d\x01\x2a" +
         le16(width) + le16(height) + std::string(8, '\0');
}

// Ten <use> of the level below at each of six levels: a million shapes from 1.5 KB.
std::string nested_use_svg() {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)";
  svg += R"(<defs><rect id="l0" width="1" height="1"/>)";
  for (int level = 1; level <= 6; ++level) {
    svg += "<g id=\"l" + std::to_string(level) + "\">";
    // A group refers to the level directly below it, so each level multiplies the shapes by ten.
    for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#l" + std::to_string(level - 1) + "\"/>";
    svg += "</g>";
  }
  // All groups sit in the definitions; this one reference draws the top level and with it all the
  // others.
  return svg + R"(</defs><use xlink:href="#l6"/></svg>)";
}

TEST(PictureCheck, ServesRasterPicturesWithinTheBoundsAndNothingElse) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;  // null: refused
  };
  // There is a bound on the side and one on the area. 8192 x 2048 passes, 8193 x 16 fails by one
  // pixel in width, and 8000 x 8000 fails by area although both sides fit. The cut PNG keeps 20
  // bytes, which end after the width and before the height. A format is accepted by its leading
  // bytes, so SVG and HTML are refused whatever name they carry.
  const Case cases[] = {
      {"a PNG", png(512, 512), "image/png"},
      {"a JPEG behind its JFIF segment", jpeg(1920, 1080), "image/jpeg"},
      {"a GIF", gif(64, 64), "image/gif"},
      {"an extended WebP", webp_vp8x(1200, 630), "image/webp"},
      {"a lossless WebP", webp_vp8l(256, 256), "image/webp"},
      {"a lossy WebP", webp_vp8(600, 900), "image/webp"},
      {"the largest side", png(8192, 2048), "image/png"},
      {"the nested <use> SVG", nested_use_svg(), nullptr},
      {"an SVG behind a PNG's name is still an SVG", "<?xml version=\"1.0\"?>" + nested_use_svg(), nullptr},
      {"a 30000 x 30000 PNG of a few bytes", png(30000, 30000), nullptr},
      {"a side past the bound", png(8193, 16), nullptr},
      {"too many pixels", webp_vp8x(8000, 8000), nullptr},
      {"a JPEG past the bound", jpeg(20000, 20000), nullptr},
      {"a GIF past the bound", gif(60000, 60000), nullptr},
      {"no pixels", png(0, 10), nullptr},
      {"a PNG cut before its size", png(1, 1).substr(0, 20), nullptr},
      {"a JPEG without a frame header", std::string("\xff\xd8\xff\xda\x00\x02", 6), nullptr},
      {"HTML", "<!doctype html><img src=x>", nullptr},
      {"nothing", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = picture::checked(c.bytes);
    if (c.mime == nullptr) {
      EXPECT_FALSE(header.has_value());
    } else {
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->mime, c.mime);
    }
  }
}

// `read_header` reports the size without judging it: it answers 30000 for the PNG that `checked`
// refuses.
TEST(PictureCheck, ReadsTheSizeFromTheHeader) {
  EXPECT_EQ(picture::read_header(jpeg(1920, 1080))->width, 1920u);
  EXPECT_EQ(picture::read_header(jpeg(1920, 1080))->height, 1080u);
  EXPECT_EQ(picture::read_header(webp_vp8l(300, 200))->height, 200u);
  EXPECT_EQ(picture::read_header(png(30000, 30000))->width, 30000u);
}

TEST(PictureCheck, RefusesMoreBytesThanThePictureBound) {
  std::string big = png(64, 64);
  // Padding with zeros leaves the header valid, so the length alone decides. Exactly `kByteLimit`
  // bytes still pass, one more does not.
  big.resize(picture::kByteLimit + 1, '\0');
  EXPECT_FALSE(picture::checked(big).has_value());
  big.resize(picture::kByteLimit);
  EXPECT_TRUE(picture::checked(big).has_value());
}

}  // namespace
}  // namespace tavrix
