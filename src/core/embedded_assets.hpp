// Files compiled into the program as Brotli streams.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix {

struct EmbeddedAsset {
  std::string_view path;  // relative, with forward slashes: "index.html", "assets/app.js"
  std::string_view mime;
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed size
};

struct AssetBundle {
  std::span<const EmbeddedAsset> files;

  const EmbeddedAsset* find(std::string_view path) const;
};

// Decompresses one file; the size is checked against the recorded one.
Result<std::string> inflate_asset(const EmbeddedAsset& asset);

}  // namespace tavrix
