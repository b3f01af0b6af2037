/*
 * Finds out whether drawing would run on the CPU, checking from cheap to costly: an environment
 * variable, then the render nodes, then the renderer string of a real GL context. EGL and GLES are
 * opened at run time and called through a table of pointers, so a machine without them still gets
 * an answer. The probe makes a display and a context, reads the string and undoes both before it
 * returns. A step that fails yields no string, which counts as software.
 */
#include "shell/gpu.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>
#include <cctype>
#include <cstdlib>

#include "platform/render_nodes.hpp"
#include "platform/shared_library.hpp"

namespace tavrix::shell::gpu {
namespace {

// The GL_RENDERER name for glGetString, defined here because no GL header is included.
constexpr unsigned kGlRenderer = 0x1F01;

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, and plain char may be signed: without
  // the cast a UTF-8 byte such as 0xC3 could be passed as -61.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool software_forced() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Unset and empty both mean not forced. Otherwise only 0, false and no switch it off, in upper
  // or lower case: "1" and "yes" force software, while "False" is lowered to "false" and does not.
  if (value == nullptr || *value == '\0') return false;
  const std::string text = lower(value);
  return text != "0" && text != "false" && text != "no";
}

// decltype borrows only the signatures from the EGL header, so nothing here links against EGL. The
// pointers are good only while the library they came from stays open.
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
F symbol(const platform::SharedLibrary& library, const char* name) {
  return library.function<F>(name).value_or(nullptr);
}

std::optional<Egl> load_egl(const platform::SharedLibrary& library) {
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
  // get_proc_address is called right below, so this check has to come first.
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
std::optional<std::string> renderer_of(const Egl& egl, const platform::SharedLibrary& gles) {
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = symbol<GetString>(gles, "glGetString");
  if (!get_string) return std::nullopt;
  EGLDisplay display = egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!egl.initialize(display, &major, &minor)) return std::nullopt;
  // From here on no path returns before terminate and release_thread below.
  std::optional<std::string> renderer;
  const std::array<EGLint, 3> config_attributes{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  const std::array<EGLint, 3> context_attributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, with a count of 0, so the count is checked
  // as well as the result.
  if (egl.bind_api(EGL_OPENGL_ES_API) && egl.choose_config(display, config_attributes.data(), &config, 1, &count) &&
      count > 0) {
    EGLContext context = egl.create_context(display, config, EGL_NO_CONTEXT, context_attributes.data());
    if (context != EGL_NO_CONTEXT) {
      if (egl.make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The string belongs to GL, so it is copied while the context is still current.
        if (const unsigned char* text = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(text);
        // eglDestroyContext only marks a context that is still current for deletion, so it is
        // released first.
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
  return platform::openable_render_nodes(dri_folder);
}

bool is_software_renderer(std::string_view renderer) {
  // Entries have to be lower case, since they are searched for in lowered text. A match anywhere
  // counts: "llvmpipe (LLVM, 256 bits)" contains "llvmpipe".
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
  const auto egl_library = platform::SharedLibrary::open("libEGL.so.1");
  const auto gles_library = platform::SharedLibrary::open("libGLESv2.so.2");
  if (!egl_library || !gles_library) return std::nullopt;
  const auto egl = load_egl(*egl_library);
  if (!egl) return std::nullopt;
  return renderer_of(*egl, *gles_library);
}

bool renders_in_software(const std::filesystem::path& dri_folder) {
  if (software_forced()) return true;
  if (openable_render_nodes(dri_folder).empty()) return true;
  const auto renderer = egl_renderer();
  return !renderer || is_software_renderer(*renderer);
}

}  // namespace tavrix::shell::gpu
