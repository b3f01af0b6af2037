// The GPU devices a process could render with, and the shared libraries of the GL stack.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::platform {

// The DRM render nodes of the folder ("renderD128" and the like) that are character devices of
// the DRM major and open for reading and writing. A node whose driver is missing (a container's
// copy of the host's node) does not open.
std::vector<std::filesystem::path> openable_render_nodes(const std::filesystem::path& dri_folder);

// A shared library loaded for this object's lifetime.
class SharedLibrary {
 public:
  // Nothing where the library cannot be loaded.
  static std::optional<SharedLibrary> load(const std::string& name);

  // The address of a symbol, or null where the library has none of that name.
  void* symbol(const char* name) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  std::unique_ptr<void, Closer> handle_;
};

}  // namespace tavrix::platform
