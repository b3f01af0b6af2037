// The GPU devices a process could render with.
#pragma once

#include <filesystem>
#include <vector>

namespace tavrix::platform {

// The DRM render nodes of the folder ("renderD128" and the like) that are character devices of
// the DRM major and open for reading and writing. A node whose driver is missing (a container's
// copy of the host's node) does not open.
std::vector<std::filesystem::path> openable_render_nodes(const std::filesystem::path& dri_folder);

}  // namespace tavrix::platform
