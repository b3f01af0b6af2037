// Whether the machine has a GPU the web view can draw with. Without one, GL runs in software on
// the CPU, where compositing a frame costs far more than painting only what changed.
#pragma once

#include <filesystem>

namespace tavrix::shell::gpu {

// True when the folder holds a DRM render node ("renderD128" and the like).
bool has_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace tavrix::shell::gpu
