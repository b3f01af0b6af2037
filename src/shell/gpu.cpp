#include "shell/gpu.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace tavrix::shell::gpu {
namespace {

constexpr unsigned kDrmMajor = 226;
constexpr unsigned kGlRenderer = 0x1F01;

bool is_drm_device(const std::filesystem::path& node) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0) return false;
  return S_ISCHR(info.st_mode) && ::major(info.st_rdev) == kDrmMajor;
}

// A node whose driver is missing (a container's copy of the host's node) fails here with ENXIO.
bool opens(const std::filesystem::path& node) {
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool software_forced() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (value == nullptr || *value == '\0') return false;
  const std::string text = lower(value);
  return text != "0" && text != "false" && text != "no";
}

struct LibraryCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct Egl {
  decltype(&eglGetProcAddress) get_proc_address;
  decltype(&eglInitialize) initialize;
  decltype(&eglTerminate) terminate;
  decltype(&eglBindAPI) bind_api;
  decltype(&eglChooseConfig) choose_config;
  decltype(&eglCreateContext) create_context;
  decltype(&eglDestroyContext) destroy_context;
  decltype(&eglMakeCurrent) make_current;
  decltype(&eglReleaseThread) release_thread;
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display;
};

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

std::optional<Egl> load_egl(void* library) {
  Egl egl{
      symbol<decltype(&eglGetProcAddress)>(library, "eglGetProcAddress"),
      symbol<decltype(&eglInitialize)>(library, "eglInitialize"),
      symbol<decltype(&eglTerminate)>(library, "eglTerminate"),
      symbol<decltype(&eglBindAPI)>(library, "eglBindAPI"),
      symbol<decltype(&eglChooseConfig)>(library, "eglChooseConfig"),
      symbol<decltype(&eglCreateContext)>(library, "eglCreateContext"),
      symbol<decltype(&eglDestroyContext)>(library, "eglDestroyContext"),
      symbol<decltype(&eglMakeCurrent)>(library, "eglMakeCurrent"),
      symbol<decltype(&eglReleaseThread)>(library, "eglReleaseThread"),
      nullptr,
  };
  if (!egl.get_proc_address || !egl.initialize || !egl.terminate || !egl.bind_api || !egl.choose_config ||
      !egl.create_context || !egl.destroy_context || !egl.make_current || !egl.release_thread) {
    return std::nullopt;
  }
  egl.get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.get_proc_address("eglGetPlatformDisplayEXT"));
  if (!egl.get_platform_display) return std::nullopt;
  return egl;
}

// Surfaceless: no window and no X connection; Mesa picks the first render node it can drive
// and falls back to its software renderer otherwise, as the web process's GL would.
std::optional<std::string> renderer_of(const Egl& egl, void* gles) {
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = symbol<GetString>(gles, "glGetString");
  if (!get_string) return std::nullopt;
  EGLDisplay display = egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!egl.initialize(display, &major, &minor)) return std::nullopt;
  std::optional<std::string> renderer;
  const std::array<EGLint, 3> config_attributes{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const std::array<EGLint, 3> context_attributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (egl.bind_api(EGL_OPENGL_ES_API) && egl.choose_config(display, config_attributes.data(), &config, 1, &count) &&
      count > 0) {
    EGLContext context = egl.create_context(display, config, EGL_NO_CONTEXT, context_attributes.data());
    if (context != EGL_NO_CONTEXT) {
      if (egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
        egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      egl.destroy_context(display, context);
    }
  }
  egl.terminate(display);
  egl.release_thread();
  return renderer;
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

bool is_software_renderer(std::string_view renderer) {
  static constexpr std::array<std::string_view, 6> kSoftware{
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "microsoft basic render driver",
  };
  const std::string text = lower(renderer);
  if (text.empty()) return true;
  for (const auto name : kSoftware) {
    if (text.find(name) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> egl_renderer() {
  Library egl_library(::dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL));
  Library gles_library(::dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL));
  if (!egl_library || !gles_library) return std::nullopt;
  const auto egl = load_egl(egl_library.get());
  if (!egl) return std::nullopt;
  return renderer_of(*egl, gles_library.get());
}

bool renders_in_software(const std::filesystem::path& dri_folder) {
  if (software_forced()) return true;
  if (openable_render_nodes(dri_folder).empty()) return true;
  const auto renderer = egl_renderer();
  return !renderer || is_software_renderer(*renderer);
}

}  // namespace tavrix::shell::gpu
