// A block of memory that another process maps by its handle: written once here, read there,
// with no copy through a pipe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.hpp"

namespace tavrix::platform {

// Mapped for writing from creation until unmap(); the handle stays open until destruction.
// Move-only.
class SharedBlock {
 public:
  static Result<SharedBlock> create(std::size_t size);

  SharedBlock(SharedBlock&& other) noexcept;
  SharedBlock& operator=(SharedBlock&& other) noexcept;
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;
  ~SharedBlock();

  // Null once unmapped.
  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The OS handle (a file descriptor on Linux).
  std::intptr_t handle() const { return handle_; }
  // A new handle for the other process: read only, reading from the block's start whatever was
  // read before. The caller owns it.
  Result<std::intptr_t> reader() const;
  void unmap();

 private:
  SharedBlock(char* data, std::size_t size, std::intptr_t handle) : data_(data), size_(size), handle_(handle) {}
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::intptr_t handle_ = -1;
};

}  // namespace tavrix::platform
