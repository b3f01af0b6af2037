// What the RandR readers share (display_modes_xrandr.cpp and monitors_xrandr.cpp): owners of
// the Xlib and RandR handles and a private connection that survives vanishing outputs.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <mutex>

#include "platform/linux/x11_windows.hpp"

namespace tavrix::platform::xrandr {

using x11::DisplayPtr;

struct ResourcesFreer {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFreer {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct CrtcFreer {
  void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFreer>;
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFreer>;
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFreer>;

inline int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// A connection of the caller's own to the default display (none when it cannot be opened), so
// the state is read live from any thread. An output or CRTC can vanish between two requests:
// without a handler Xlib would end the process, so X errors are ignored from the first call.
inline DisplayPtr open_display() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
  return DisplayPtr(XOpenDisplay(nullptr));
}

// The screen's outputs, CRTCs and modes as the server last saw them, without a new probe.
inline ResourcesPtr current_resources(Display* display, Window root) {
  return ResourcesPtr(XRRGetScreenResourcesCurrent(display, root));
}

}  // namespace tavrix::platform::xrandr
