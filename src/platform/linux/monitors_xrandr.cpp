/*
 * Lists the monitors of an X display as rectangles in root window coordinates. display_devices
 * opens a connection, takes the extension lock and picks one of three sources by what the server
 * offers: the monitor list of RandR 1.5, the outputs and CRTCs of an older RandR, or the whole
 * screen as a single primary monitor. The list is empty when the display cannot be opened or the
 * chosen query returns nothing.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "platform/linux/xrandr_display.hpp"
#include "platform/monitors.hpp"

namespace tavrix::platform {
namespace {

using xrandr::CrtcPtr;
using xrandr::DisplayPtr;
using xrandr::OutputPtr;

// XRRGetMonitors returns a single block for the entire array, so one call frees every entry.
struct MonitorsFreer {
  void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};

MonitorRect rect_of(int x, int y, unsigned width, unsigned height) {
  return {x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// RandR before 1.5 has no monitors: connected outputs driven by a CRTC stand for them.
std::vector<DisplayDevice> devices_from_outputs(Display* display, Window root) {
  std::vector<DisplayDevice> devices;
  const xrandr::ResourcesPtr resources = xrandr::current_resources(display, root);
  if (!resources) return devices;
  const RROutput primary = XRRGetOutputPrimary(display, root);
  for (int i = 0; i < resources->noutput; ++i) {
    const RROutput output = resources->outputs[i];
    OutputPtr info(XRRGetOutputInfo(display, resources.get(), output));
    if (!info) continue;
    DisplayDevice device;
    // A connected output without a CRTC shows no picture; it stays in the list as not attached,
    // with its mode left at the default.
    device.attached = info->connection == RR_Connected && info->crtc != None;
    device.primary = output == primary;
    if (device.attached) {
      CrtcPtr crtc(XRRGetCrtcInfo(display, resources.get(), info->crtc));
      if (crtc) device.mode = rect_of(crtc->x, crtc->y, crtc->width, crtc->height);
    }
    devices.push_back(device);
  }
  return devices;
}

}  // namespace

std::vector<DisplayDevice> display_devices() {
  // A private connection per call: the state is read live and callers may be on any thread.
  DisplayPtr display = xrandr::open_display();
  if (!display) return {};
  Display* dpy = display.get();
  // Declared after display, so the lock is released before the connection goes.
  const auto lock = x11::lock_extensions();
  const Window root = DefaultRootWindow(dpy);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor)) {
    const int screen = DefaultScreen(dpy);
    return {DisplayDevice{true, true,
                          rect_of(0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
                                  static_cast<unsigned>(DisplayHeight(dpy, screen)))}};
  }
  // Version 1.4 takes the fallback; 1.5 and 2.0 go on to the monitor list.
  if (major < 1 || (major == 1 && minor < 5)) return devices_from_outputs(dpy, root);
  int count = 0;
  // True asks for active monitors only, which is why each entry below is marked as attached.
  std::unique_ptr<XRRMonitorInfo, MonitorsFreer> monitors(XRRGetMonitors(dpy, root, True, &count));
  std::vector<DisplayDevice> devices;
  if (!monitors) return devices;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& monitor = monitors.get()[i];
    devices.push_back(DisplayDevice{
        true, monitor.primary != 0,
        rect_of(monitor.x, monitor.y, static_cast<unsigned>(monitor.width), static_cast<unsigned>(monitor.height))});
  }
  return devices;
}

}  // namespace tavrix::platform
