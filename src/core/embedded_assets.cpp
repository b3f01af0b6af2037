/*
 * Looks up compiled-in files by exact path with a linear scan, and unpacks one into a string of
 * its recorded size.
 */
#include "core/embedded_assets.hpp"

#include <brotli/decode.h>

namespace tavrix {

const EmbeddedAsset* AssetBundle::find(std::string_view path) const {
  for (const auto& file : files) {
    if (file.path == path && !file.path.empty()) return &file;
  }
  return nullptr;
}

Result<std::string> inflate_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, which exposes a stream
  // shorter than recorded.
  std::size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("corrupt embedded file " + std::string(asset.path));
  }
  return out;
}

}  // namespace tavrix
