// A source of bytes read piece by piece (a file, a decompressed archive entry).
#pragma once

#include <cstddef>
#include <span>

#include "core/result.hpp"

namespace tavrix::core {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to buffer.size() bytes; 0 only at the end. The error is the source's own text.
  virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
};

}  // namespace tavrix::core
