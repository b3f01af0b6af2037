/*
 * Lists the DRM render nodes in a folder that this process can really open. An entry must have the
 * right name, be a DRM character device and open for reading and writing. A missing or unreadable
 * folder gives an empty list.
 */
#include "platform/render_nodes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

namespace tavrix::platform {
namespace {

constexpr unsigned kDrmMajor = 226;

bool is_drm_device(const std::filesystem::path& node) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0) return false;
  return S_ISCHR(info.st_mode) && ::major(info.st_rdev) == kDrmMajor;
}

// Tries a real open, because permission bits alone do not tell whether the driver accepts it; the
// descriptor is closed at once.
bool opens(const std::filesystem::path& node) {
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::vector<std::filesystem::path> openable_render_nodes(const std::filesystem::path& dri_folder) {
  std::vector<std::filesystem::path> nodes;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!std::string_view(name).starts_with("renderD")) continue;
    if (is_drm_device(it->path()) && opens(it->path())) nodes.push_back(it->path());
  }
  return nodes;
}

}  // namespace tavrix::platform
