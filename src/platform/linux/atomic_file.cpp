#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/linux/unique_fd.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view bytes) {
  auto failed = [&](const std::string& cause) { return fail("cannot write " + path.string() + ": " + cause); };
  const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return failed(error.message());

  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));
  if (file.get() < 0) return failed(os_error_text(errno));
  auto discard = [&](int errnum) {
    file.close();
    ::unlink(temp.c_str());
    return failed(os_error_text(errnum));
  };
  if (int errnum = posix::write_all(file.get(), bytes)) return discard(errnum);
  if (::fsync(file.get()) != 0) return discard(errno);
  if (int errnum = file.close()) return discard(errnum);
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno);
  // The rename itself is durable only once the folder is flushed.
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace tavrix::platform
