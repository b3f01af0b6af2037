#include "shell/gpu.hpp"

#include <string_view>
#include <system_error>

namespace tavrix::shell::gpu {

bool has_render_node(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (std::string_view(name).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace tavrix::shell::gpu
