// Whether the web view can draw with a GPU. Where GL runs in software on the CPU (no render node,
// a node that does not open, or a driver stack that falls back to llvmpipe and the like),
// compositing a frame costs far more than painting only what changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::shell::gpu {

// The DRM render nodes of the folder ("renderD128" and the like) that are character devices of
// the DRM major and open for reading and writing.
std::vector<std::filesystem::path> openable_render_nodes(const std::filesystem::path& dri_folder = "/dev/dri");

// True for the renderer strings of GL implementations that run on the CPU.
bool is_software_renderer(std::string_view renderer);

// The GL renderer string of a surfaceless EGL context, or nothing when EGL or GLES cannot make one.
std::optional<std::string> egl_renderer();

// True unless a render node opens and the GL stack reports a hardware renderer for it. The
// Mesa variable that forces software rendering counts as well.
bool renders_in_software(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace tavrix::shell::gpu
