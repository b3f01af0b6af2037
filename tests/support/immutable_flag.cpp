/*
 * Sets the flag on construction and clears it on destruction by reading and rewriting the inode
 * flags, clearing only when setting had worked.
 */
#include "support/immutable_flag.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <utility>

namespace tavrix::testing {

ImmutableFlag::ImmutableFlag(std::filesystem::path path) : path_(std::move(path)) {
  ok_ = set(true);
}

ImmutableFlag::~ImmutableFlag() {
  if (ok_) set(false);
}

bool ImmutableFlag::set(bool on) const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // The set call replaces the whole word, so the other flags are carried over.
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

}  // namespace tavrix::testing
