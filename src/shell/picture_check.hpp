// What a picture served to the page may be, told by its bytes and never by its name: PNG,
// JPEG, WebP or GIF, within a bound on bytes and on pixels read from the header. The page's
// picture rule holds the same for the pictures written into their own address.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrix::shell::picture {

inline constexpr std::uint64_t kByteLimit = 16 * 1024 * 1024;
inline constexpr std::uint32_t kSideLimit = 8192;
inline constexpr std::uint64_t kPixelLimit = 4096ull * 4096;

struct Header {
  std::string_view mime;  // image/png, image/jpeg, image/webp or image/gif
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The header of a known picture format, whatever its size.
std::optional<Header> read_header(std::string_view bytes);

// The header when the bytes are a picture that may be shown, else none.
std::optional<Header> checked(std::string_view bytes);

}  // namespace tavrix::shell::picture
