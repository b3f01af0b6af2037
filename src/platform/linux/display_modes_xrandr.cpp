/*
 * Asks the X server which modes the desktop's chosen output offers and what logical DPI is set.
 * Both public functions open a connection of their own and let owning pointers release what Xlib
 * hands out. For the modes, one output is picked, its mode ids are looked up in the screen's
 * shared table, and sizes are swapped when the picture is turned. The list is empty when no
 * display opens or no output is connected; a missing or malformed DPI setting gives 96.
 */
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/display_modes.hpp"
#include "platform/linux/xrandr_display.hpp"

namespace tavrix::platform {
namespace {

using xrandr::CrtcPtr;
using xrandr::DisplayPtr;
using xrandr::OutputPtr;

struct XFreer {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};
struct DatabaseFreer {
  void operator()(_XrmHashBucketRec* database) const { XrmDestroyDatabase(database); }
};

// The resource manager reads the Xft settings only once it is set up.
DisplayPtr open_display() {
  static std::once_flag once;
  std::call_once(once, [] { XrmInitialize(); });
  return xrandr::open_display();
}

// Bits per pixel of the screen's default depth (depth 24 is stored in 32 bits).
std::uint32_t bits_per_pixel(Display* display) {
  const int depth = DefaultDepth(display, DefaultScreen(display));
  int count = 0;
  std::unique_ptr<XPixmapFormatValues, XFreer> formats(XListPixmapFormats(display, &count));
  if (!formats) return 0;
  for (int i = 0; i < count; ++i) {
    if (formats.get()[i].depth == depth) return static_cast<std::uint32_t>(formats.get()[i].bits_per_pixel);
  }
  return 0;
}

// Rounded to the nearest hertz; 0 when the mode carries no timing (as under Xvfb).
std::uint32_t refresh_rate(const XRRModeInfo& mode) {
  // Double scan draws each line twice and interlace sends half the lines per field, so the line
  // total is adjusted before the division: 148500000 / (2200 * 1125) gives 60, and an interlaced
  // 74250000 / (2200 * 562.5) gives 60 as well.
  double vertical = static_cast<double>(mode.vTotal);
  if (mode.modeFlags & RR_DoubleScan) vertical *= 2;
  if (mode.modeFlags & RR_Interlace) vertical /= 2;
  const double pixels = static_cast<double>(mode.hTotal) * vertical;
  if (pixels <= 0 || mode.dotClock == 0) return 0;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(mode.dotClock) / pixels));
}

// The primary output when it shows the desktop, else the first connected output that does,
// else the first connected one.
OutputPtr default_output(Display* display, XRRScreenResources* resources, Window root) {
  const RROutput primary = XRRGetOutputPrimary(display, root);
  OutputPtr first_connected;
  OutputPtr first_shown;
  for (int i = 0; i < resources->noutput; ++i) {
    OutputPtr info(XRRGetOutputInfo(display, resources, resources->outputs[i]));
    if (!info || info->connection != RR_Connected) continue;
    const bool shown = info->crtc != None;
    // The primary output ends the search wherever it stands in the list, so a shown output found
    // before it is only remembered.
    if (resources->outputs[i] == primary && shown) return info;
    if (shown && !first_shown) {
      first_shown = std::move(info);
    } else if (!first_connected) {
      // A second shown output can land here as well; first_shown is then already set and wins
      // below.
      first_connected = std::move(info);
    }
  }
  return first_shown ? std::move(first_shown) : std::move(first_connected);
}

}  // namespace

std::vector<DisplayMode> default_device_modes() {
  DisplayPtr display = open_display();
  if (!display) return {};
  Display* dpy = display.get();
  const auto lock = x11::lock_extensions();
  const Window root = DefaultRootWindow(dpy);
  const std::uint32_t depth_bits = bits_per_pixel(dpy);
  int event_base = 0;
  int error_base = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base)) {
    const int screen = DefaultScreen(dpy);
    // Without RandR only the current size is known: one mode, with 0 for the unknown refresh rate.
    return {DisplayMode{static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                        static_cast<std::uint32_t>(DisplayHeight(dpy, screen)), 0, depth_bits}};
  }
  const xrandr::ResourcesPtr resources = xrandr::current_resources(dpy, root);
  if (!resources) return {};
  OutputPtr output = default_output(dpy, resources.get(), root);
  if (!output) return {};
  // A screen turned a quarter shows its modes with width and height exchanged.
  bool turned = false;
  if (output->crtc != None) {
    CrtcPtr crtc(XRRGetCrtcInfo(dpy, resources.get(), output->crtc));
    if (crtc) turned = (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
  }
  std::vector<DisplayMode> modes;
  // The output holds only mode ids; size and timing sit in the shared table. The output's order is
  // kept, an id missing from the table is dropped, and two modes of equal size and rate both stay.
  for (int i = 0; i < output->nmode; ++i) {
    for (int k = 0; k < resources->nmode; ++k) {
      const XRRModeInfo& mode = resources->modes[k];
      if (mode.id != output->modes[i]) continue;
      DisplayMode out{mode.width, mode.height, refresh_rate(mode), depth_bits};
      if (turned) std::swap(out.width, out.height);
      modes.push_back(out);
      break;
    }
  }
  return modes;
}

std::optional<int> screen_logical_dpi() {
  DisplayPtr display = open_display();
  if (!display) return std::nullopt;
  const char* resources = XResourceManagerString(display.get());
  if (!resources) return 96;
  std::unique_ptr<_XrmHashBucketRec, DatabaseFreer> database(XrmGetStringDatabase(resources));
  if (!database) return 96;
  char* type = nullptr;
  XrmValue value{};
  if (!XrmGetResource(database.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || !value.addr) return 96;
  // The size of an Xrm string counts its closing NUL, so one is taken off; the test keeps a size
  // of 0 from wrapping around.
  std::string_view text(value.addr, value.size > 0 ? value.size - 1 : 0);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\0')) text.remove_suffix(1);
  double dpi = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
  // The whole text must be one finite number: 120.5 passes and rounds to 121, while 120dpi, inf or
  // 1e999 give 96.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(dpi)) return 96;
  // Out of the int range lround has no answer: anything below one dot per inch is no value.
  if (dpi < 1) return 0;
  if (dpi > 1e6) return 1000000;
  return static_cast<int>(std::lround(dpi));
}

}  // namespace tavrix::platform
