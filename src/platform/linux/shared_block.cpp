/*
 * Shares a block of memory through an anonymous file. create() sizes, seals and maps it for
 * writing, and reader() hands out read-only descriptors of the same memory. The object owns both
 * mapping and descriptor, and a move leaves the source with neither.
 */
#include "platform/shared_block.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {

Result<SharedBlock> SharedBlock::create(std::size_t size) {
  posix::UniqueFd fd(::memfd_create("tavrix-block", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return fail(os_error_text(errno));
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return fail(os_error_text(errno));
  // The reader may trust the size it is told: the block cannot shrink under it.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) return fail(os_error_text(errno));
  // mmap refuses a length of 0, so an empty block has no mapping and a null data pointer.
  void* data = size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return fail(os_error_text(errno));
  return SharedBlock(static_cast<char*>(data), size, fd.release());
}

// The caller owns the returned descriptor and must close it.
Result<std::intptr_t> SharedBlock::reader() const {
  // Opened again, not duplicated: a file description of its own, with its own read position.
  const std::string path = "/proc/self/fd/" + std::to_string(handle_);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, -1)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    // Has to run before size_ is overwritten, since munmap needs the old length.
    unmap();
    // Takes over the old descriptor and closes it at the end of this block.
    posix::UniqueFd closed(static_cast<int>(handle_));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

SharedBlock::~SharedBlock() {
  unmap();
  posix::UniqueFd closed(static_cast<int>(handle_));
}

void SharedBlock::unmap() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
}

}  // namespace tavrix::platform
