/*
 * Checks how monitors, video modes and the desktop DPI are read, first with made-up input through
 * plain functions and then against a real X server. The code under test takes no display handle
 * and finds the server through the environment, while PrivateXvfb changes the same server over a
 * connection of its own. Each change must therefore be synced before the code under test looks.
 * The last test ties the parts together: it writes a DMD configuration, opens a window and
 * compares the window's place with the predicted area.
 */
#include "vpx/displays.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/display_modes.hpp"
#include "platform/windows.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"
#include "vpx/display_settings.hpp"
#include "vpx/dmd_layout.hpp"

// X11 last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace tavrix::displays {
namespace {

namespace fs = std::filesystem;
using platform::DisplayDevice;
using platform::DisplayMode;
using platform::MonitorList;
using platform::MonitorRect;
using testing::TempDir;

TEST(MonitorListing, FollowsTheDeviceRules) {
  struct Case {
    std::string name;
    std::vector<DisplayDevice> devices;
    std::vector<MonitorRect> monitors;
    std::size_t primary;
  };
  const MonitorRect left{-1920, 0, 1920, 1080};
  const MonitorRect main{0, 0, 2560, 1440};
  // The two flags of a device are attached and primary, in that order. The expected primary is an
  // index into the monitors that were kept, not into the devices: in the detached case the flagged
  // device is third in the input but has index 1 in the result. With nothing attached it is still
  // 0, so a caller has to check that the list is not empty before using it.
  const std::vector<Case> cases = {
      {"a monitor left of the primary", {{true, true, main}, {true, false, left}}, {main, left}, 0},
      {"the primary listed second", {{true, false, left}, {true, true, main}}, {left, main}, 1},
      {"a detached device takes no index",
       {{true, false, left}, {false, true, main}, {true, true, MonitorRect{0, -600, 800, 600}}},
       {left, {0, -600, 800, 600}},
       1},
      {"no readable mode or zero size is skipped",
       {{true, true, std::nullopt},
        {true, false, MonitorRect{0, 0, 0, 1080}},
        {true, false, MonitorRect{0, 0, 800, 0}},
        {true, false, main}},
       {main},
       0},
      {"no primary flag gives 0", {{true, false, main}, {true, false, left}}, {main, left}, 0},
      {"the last primary wins", {{true, true, main}, {true, true, left}}, {main, left}, 1},
      {"nothing attached", {{false, true, main}}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = platform::monitors_from_devices(c.devices);
    EXPECT_EQ(list.monitors, c.monitors);
    EXPECT_EQ(list.primary, c.primary);
  }
}

TEST(DisplayInfos, FlattenTheRectangleInDeclaredKeyOrder) {
  // The primary flag is worked out from the index stored beside the list: index 1 gives false for
  // the first entry and true for the second. Negative positions, for a monitor left of or above
  // the origin, pass through unchanged.
  const MonitorList list{{{0, 0, 1920, 1080}, {-800, -600, 800, 600}}, 1};
  EXPECT_EQ(display_infos(list).dump(),
            R"([{"index":0,"left":0,"top":0,"width":1920,"height":1080,"primary":false},)"
            R"({"index":1,"left":-800,"top":-600,"width":800,"height":600,"primary":true}])");
  EXPECT_EQ(display_infos({}).dump(), "[]");
  EXPECT_EQ(log_text({-800, 0, 800, 600}), "Rect { left: -800, top: 0, width: 800, height: 600 }");
}

TEST(ScreenDpi, FallsBackTo96) {
  struct Case {
    std::optional<int> reported;
    int dpi;
  };
  // Zero and negative values count as not reported, while 1 is the smallest value taken as it is.
  for (const auto& c : std::vector<Case>{{std::nullopt, 96}, {0, 96}, {-3, 96}, {1, 1}, {120, 120}, {144, 144}}) {
    // -999 only labels the empty case in the trace; no case uses it as a value.
    SCOPED_TRACE(c.reported.value_or(-999));
    EXPECT_EQ(dpi_or_default(c.reported), c.dpi);
  }
}

TEST(VideoModes, AreCleanedDeduplicatedAndSortedByNumber) {
  struct Case {
    std::string name;
    std::vector<DisplayMode> modes;
    std::vector<std::string> keys;
    std::vector<std::string> sizes;
  };
  // A key is width x height @ rate @ depth. As text 1024x768 would come before 800x600, and rate
  // 144 before 59, so the order has to come from the numbers. Defaults are filled in before
  // duplicates are dropped: a mode with rate 0 and depth 0 becomes 60 and 32 and merges with the
  // explicit one. Sizes ignore rate and depth, so they can be fewer than the modes.
  const std::vector<Case> cases = {
      {"numbers against texts",
       {{1024, 768, 60, 32}, {800, 600, 60, 32}},
       {"800x600@60@32", "1024x768@60@32"},
       {"1024x768", "800x600"}},
      {"a repeated mode is listed once", {{800, 600, 60, 32}, {800, 600, 60, 32}}, {"800x600@60@32"}, {"800x600"}},
      {"depths both listed, smaller first",
       {{800, 600, 60, 32}, {800, 600, 60, 16}},
       {"800x600@60@16", "800x600@60@32"},
       {"800x600"}},
      {"frequency 0 reads as 60, depth 0 as 32",
       {{800, 600, 0, 0}, {800, 600, 60, 32}},
       {"800x600@60@32"},
       {"800x600"}},
      {"frequency 1 stays", {{800, 600, 1, 8}}, {"800x600@1@8"}, {"800x600"}},
      {"no size is skipped", {{0, 600, 60, 32}, {800, 0, 60, 32}}, {}, {}},
      {"rates in order",
       {{1920, 1080, 144, 32}, {1920, 1080, 59, 32}, {1280, 720, 60, 32}},
       {"1280x720@60@32", "1920x1080@59@32", "1920x1080@144@32"},
       {"1280x720", "1920x1080"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys;
    for (const auto& mode : settings::video_modes_from(c.modes)) keys.push_back(mode.key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(settings::screen_resolutions_from(c.modes), c.sizes);
  }
  // The raw strings need the json delimiter because the label ends in a parenthesis followed by a
  // quote, which would close a plain raw string.
  const std::vector<DisplayMode> one = {{1280, 720, 59, 32}};
  EXPECT_EQ(nlohmann::ordered_json(settings::video_modes_from(one)).dump(),
            R"json([{"width":1280,"height":720,"refreshRate":59,"colorDepth":32,"label":"1280x720 (59Hz, 32-bit)",)json"
            R"json("key":"1280x720@59@32"}])json");
}

// A private X server for one test, gone with the object, and a connection to it.
class PrivateXvfb {
 public:
  // display_ stays null when the server does not start or refuses the connection; REQUIRE_XVFB
  // turns that into a skipped test.
  PrivateXvfb() : server_("3840x1080x24") {
    if (server_.ready()) display_ = XOpenDisplay(server_.name().c_str());
  }
  // The connection closes here, before server_ is destroyed as a member. In the other order Xlib
  // would find a dead connection, and its default handler for that ends the process.
  ~PrivateXvfb() {
    if (display_) XCloseDisplay(display_);
  }
  // A copy would close the same connection a second time.
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;

  Display* display() const { return display_; }
  // Needs an open display, so call it only after REQUIRE_XVFB.
  Window root() const { return DefaultRootWindow(display_); }

  // Splits the screen into monitors (the first on the screen's output, which hides the
  // automatic one); they live as long as this connection.
  bool set_monitors(const std::vector<std::pair<MonitorRect, bool>>& monitors) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    if (!resources || resources->noutput < 1) return false;
    // The id is copied out because the array goes away with the resources on the next line.
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);
    int index = 0;
    for (const auto& [rect, primary] : monitors) {
      XRRMonitorInfo* info = XRRAllocateMonitor(display_, index == 0 ? 1 : 0);
      // Each monitor needs a name of its own: RandR replaces an existing monitor when a new one
      // has the same name.
      info->name = XInternAtom(display_, ("TAVRIX-" + std::to_string(index)).c_str(), False);
      info->x = rect.x;
      info->y = rect.y;
      info->width = rect.width;
      info->height = rect.height;
      // The physical size in millimetres, set to a quarter of the pixels: 1920 pixels become 480
      // mm, or about 102 dpi.
      info->mwidth = rect.width / 4;
      info->mheight = rect.height / 4;
      info->primary = primary;
      if (index == 0) info->outputs[0] = output;
      XRRSetMonitor(display_, root(), info);
      XRRFreeMonitors(info);
      ++index;
    }
    // Xlib buffers requests, so this waits until the server has handled them; otherwise the code
    // under test could still see the old layout over its own connection.
    XSync(display_, False);
    return true;
  }

  void set_resources(const std::string& text) {
    // Replaces the whole property, so nothing from an earlier call is left over. The 8 means that
    // the data is made of single bytes.
    XChangeProperty(display_, root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSync(display_, False);
  }

  // A mapped top-level window with this title; no window manager moves it.
  Window open_window(const std::string& title, int x, int y, unsigned width, unsigned height) {
    // The border width is 0, so the client area is exactly the requested rectangle and can be
    // compared with it.
    const Window window = XCreateSimpleWindow(display_, root(), x, y, width, height, 0, 0, 0);
    XStoreName(display_, window, title.c_str());
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

 private:
  testing::XvfbServer server_;
  Display* display_ = nullptr;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on without a display. It declares the variable in the
// test's own scope.
#define REQUIRE_XVFB(x) \
  PrivateXvfb x;        \
  if (!x.display()) GTEST_SKIP() << "Xvfb could not be started"

TEST(XDesktop, ListsTheWholeScreenAndItsOnlyMode) {
  REQUIRE_XVFB(xvfb);
  const auto list = list_monitors();
  // The size comes from the 3840x1080x24 screen that PrivateXvfb asks for.
  EXPECT_EQ(list.monitors, (std::vector<MonitorRect>{{0, 0, 3840, 1080}}));
  EXPECT_EQ(list.primary, 0u);
  EXPECT_EQ(list_displays().value().dump(),
            R"([{"index":0,"left":0,"top":0,"width":3840,"height":1080,"primary":true}])");
  // Xvfb's mode carries no timing, so its rate reads as 60; depth 24 is stored in 32 bits.
  const auto modes = settings::list_available_video_modes();
  ASSERT_TRUE(modes) << modes.error();
  ASSERT_FALSE(modes->empty());
  EXPECT_EQ((*modes)[0]["key"], "3840x1080@60@32");
  EXPECT_EQ((*modes)[0]["label"], "3840x1080 (60Hz, 32-bit)");
  const auto sizes = settings::list_available_screen_resolutions();
  ASSERT_TRUE(sizes) << sizes.error();
  EXPECT_EQ((*sizes)[0], "3840x1080");
  // No resource text has been set on this server, so the value is the fallback.
  EXPECT_EQ(screen_dpi(), 96);
}

TEST(XDesktop, ListsTwoRandrMonitorsWithThePrimaryFlagged) {
  REQUIRE_XVFB(xvfb);
  // Splits the 3840 pixels into two halves. The primary is the right one, so code that takes the
  // monitor at the origin for the primary fails here.
  ASSERT_TRUE(xvfb.set_monitors({{{0, 0, 1920, 1080}, false}, {{1920, 0, 1920, 1080}, true}}));
  const auto list = list_monitors();
  ASSERT_EQ(list.monitors.size(), 2u);
  // The server decides the order; each entry keeps its own rectangle and flag.
  const auto right = std::ranges::find(list.monitors, MonitorRect{1920, 0, 1920, 1080});
  ASSERT_NE(right, list.monitors.end());
  EXPECT_EQ(list.primary, static_cast<std::size_t>(right - list.monitors.begin()));
  EXPECT_NE(std::ranges::find(list.monitors, MonitorRect{0, 0, 1920, 1080}), list.monitors.end());

  const auto infos = list_displays().value();
  ASSERT_EQ(infos.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(infos[i]["index"], i);
    // A left edge of 1920 identifies the primary half whichever index the server gave it.
    EXPECT_EQ(infos[i]["primary"], infos[i]["left"] == 1920);
  }
  // The geometry of the second display is that monitor.
  const auto geometry = dmd_layout::compute_dmd_geometry(list.primary);
  ASSERT_TRUE(geometry) << geometry.error();
  EXPECT_EQ(geometry->area, (Rect{1920, 0, 1920, 1080}));
}

TEST(XDesktop, ReadsTheDesktopDpiFromXftDpi) {
  REQUIRE_XVFB(xvfb);
  // The value is found behind another resource line and after a tab, not only after a space.
  xvfb.set_resources("Xft.antialias:\t1\nXft.dpi:\t120\n");
  EXPECT_EQ(screen_dpi(), 120);
  // A fraction is rounded to the nearest whole number: 143.6 gives 144, where cutting it off would
  // give 143.
  xvfb.set_resources("Xft.dpi: 143.6\n");
  EXPECT_EQ(screen_dpi(), 144);
  xvfb.set_resources("Xft.dpi: 0\n");
  EXPECT_EQ(screen_dpi(), 96);
  // Text that is no number is treated like a missing value.
  xvfb.set_resources("Xft.dpi: lots\n");
  EXPECT_EQ(screen_dpi(), 96);
  // Far outside the int range, either way.
  xvfb.set_resources("Xft.dpi: -1e300\n");
  EXPECT_EQ(screen_dpi(), 96);
  // Large values are held at 1000000. The limit must be applied before the conversion to int,
  // which is undefined for a double outside the int range.
  xvfb.set_resources("Xft.dpi: 1e300\n");
  EXPECT_EQ(screen_dpi(), 1000000);
}

TEST(XDesktop, AnswersEmptyWithoutADesktop) {
  // Copies the text, because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  std::optional<std::string> saved;
  if (const char* old = std::getenv("DISPLAY")) saved = old;
  ::setenv("DISPLAY", ":65000", 1);
  EXPECT_TRUE(list_monitors().monitors.empty());
  // Without a desktop the display list is a successful empty answer, while the two mode lists
  // below answer with an error.
  EXPECT_EQ(list_displays().value().dump(), "[]");
  EXPECT_EQ(settings::list_available_video_modes().error(), "No video modes found");
  EXPECT_EQ(settings::list_available_screen_resolutions().error(), "No screen resolutions found");
  EXPECT_EQ(screen_dpi(), 96);
  EXPECT_EQ(platform::window_client_area(1), std::nullopt);
  // A variable that was not set before is removed again and not left empty, so later tests see the
  // environment they started with.
  if (saved) {
    ::setenv("DISPLAY", saved->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

TEST(XDesktop, PlayAreaCheckMeasuresTheRealPlayerWindow) {
  REQUIRE_XVFB(xvfb);
  ASSERT_TRUE(xvfb.set_monitors({{{0, 0, 1920, 1080}, true}, {{1920, 0, 1920, 1080}, false}}));
  TempDir temp;
  ::setenv("APPDATA", (temp / "AppData").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  fs::create_directories(temp / "AppData" / "VPinballX");
  // Full screen on display 0 makes the predicted area the whole first listed monitor, which is why
  // first serves as the prediction below.
  std::ofstream(temp / "AppData" / "VPinballX" / "VPinballX.ini") << "[Player]\nFullScreen=1\nDisplay=0\n";
  fs::create_directories(temp / "VPinMAME");
  // The content is only filler text.
  std::ofstream(temp / "VPinMAME" / "DmdDevice64.dll") << "dll";
  const auto first = list_monitors().monitors.at(0);
  const std::string predicted = log_text(to_rect(first));

  struct Case {
    std::string name;
    MonitorRect window;  // a window placed relative to the first listed monitor
    std::string level;
    std::string message;
  };
  // The server decides which half is listed first, so the other one is worked out from it and not
  // assumed to be on the right.
  const MonitorRect other = first.x == 0 ? MonitorRect{1920, 0, 1920, 1080} : MonitorRect{0, 0, 1920, 1080};
  // The window position selects the message: equal to the prediction, within it, or on the other
  // monitor. The second window reaches 1380 by 820 from the monitor's corner, so it lies fully
  // inside the 1920 by 1080 area.
  const std::vector<Case> cases = {
      {"exactly the predicted area", first, "INFO", "[dmd] VPX plays in the predicted area " + predicted},
      {"inside it",
       {first.x + 100, first.y + 100, 1280, 720},
       "WARN",
       "[dmd] VPX plays in " + log_text({first.x + 100, first.y + 100, 1280, 720}) + ", not the predicted " +
           predicted + ": the DMD margins are off"},
      {"on the other monitor",
       {other.x + 100, 100, 1280, 720},
       "WARN",
       "[dmd] VPX plays in " + log_text({other.x + 100, 100, 1280, 720}) + ", outside the predicted " + predicted +
           ": the DMD may be on another screen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    command_args::DmdLaunchConfig config;
    config.enabled = true;
    // check_vpx_play_area takes no arguments, so the prediction it compares with has to be left
    // behind by this call, made before the window is checked.
    ASSERT_TRUE(dmd_layout::write_dmd_device_ini((temp / "VPinMAME").string(), "afm", config));
    const Window window =
        xvfb.open_window("Visual Pinball Player", c.window.x, c.window.y, static_cast<unsigned>(c.window.width),
                         static_cast<unsigned>(c.window.height));
    const auto found = platform::find_window_by_title("Visual Pinball Player");
    ASSERT_TRUE(found);
    EXPECT_EQ(platform::window_client_area(*found),
              (platform::ClientArea{c.window.x, c.window.y, c.window.width, c.window.height}));
    ::testing::internal::CaptureStdout();
    // The check returns nothing that is used here; its finding is read from the log line it
    // prints.
    dmd_layout::check_vpx_play_area();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[" + c.level + "][tavrix_desktop_lib::dmd_layout] " + c.message + "\n"), std::string::npos)
        << printed;
    // The next case opens a window with the same title, so this one must be gone before the lookup
    // by title runs again.
    XDestroyWindow(xvfb.display(), window);
    XSync(xvfb.display(), False);
    // The id now names no window. X reports that as an error, and Xlib's default handler would end
    // the process, so it has to come back as an empty value.
    EXPECT_EQ(platform::window_client_area(*found), std::nullopt);
  }
  ::unsetenv("APPDATA");
}

}  // namespace
}  // namespace tavrix::displays
