#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error close() gives (a late write error on some file systems).
  int reset() {
    int result = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) result = errno;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view bytes) {
  auto failed = [&](const std::string& cause) { return fail("cannot write " + path.string() + ": " + cause); };
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return failed(error.message());

  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) return failed(os_error_text(errno));
  auto discard = [&](int errnum) {
    file.reset();
    ::unlink(temp.c_str());
    return failed(os_error_text(errnum));
  };
  if (int errnum = write_all(file.get(), bytes)) return discard(errnum);
  if (::fsync(file.get()) != 0) return discard(errno);
  if (int errnum = file.reset()) return discard(errnum);
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno);
  // The rename itself is durable only once the folder is flushed.
  Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace tavrix::platform
