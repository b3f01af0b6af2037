/*
 * Shows an always-on-top X11 window, painted with cairo and Pango, and runs its event loop on the
 * calling thread. run_overlay_window opens a connection, sets the window up under the extension
 * lock, gives a mailbox to on_create, maps the window and stays in WindowLoop::run until it ends.
 * Other threads post to the mailbox, which keeps requests as bits and wakes the loop's poll
 * through an eventfd. On the way out the loop shuts the mailbox before it calls on_destroy.
 * top_level_window_rect stands apart and uses a connection of its own.
 */
#include "platform/overlay_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/unique_fd.hpp"
#include "platform/linux/x11_connection.hpp"

namespace tavrix::platform {
namespace {

using x11::DisplayPtr;

struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
struct FontDescriptionFree {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using FontPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

// Displays of overlay windows: their X errors are reported, never fatal.
std::mutex g_displays_mutex;
// Never deleted, so an X error during static destruction still finds a live set. Callers must hold
// g_displays_mutex.
std::set<Display*>& overlay_displays() {
  static auto* displays = new std::set<Display*>();
  return *displays;
}

// Takes the place of Xlib's default handler, which ends the process. It serves the whole process,
// so errors of displays outside the set come here too and pass without a message.
int on_x_error(Display* display, XErrorEvent* event) {
  bool ours = false;
  {
    std::lock_guard lock(g_displays_mutex);
    ours = overlay_displays().contains(display);
  }
  if (ours) {
    std::fprintf(stderr, "overlay_win32: X error %d (request %d.%d)\n", static_cast<int>(event->error_code),
                 static_cast<int>(event->request_code), static_cast<int>(event->minor_code));
  }
  return 0;
}

// XInitThreads has to precede other Xlib calls, so both entry points call this before
// XOpenDisplay.
void prepare_xlib_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
}

// Keeps a display in the set for the object's lifetime. It is declared after the connection in
// run_overlay_window, so the entry goes before the display does.
class RegisteredDisplay {
 public:
  explicit RegisteredDisplay(Display* display) : display_(display) {
    std::lock_guard lock(g_displays_mutex);
    overlay_displays().insert(display_);
  }
  RegisteredDisplay(const RegisteredDisplay&) = delete;
  RegisteredDisplay& operator=(const RegisteredDisplay&) = delete;
  ~RegisteredDisplay() {
    std::lock_guard lock(g_displays_mutex);
    overlay_displays().erase(display_);
  }

 private:
  Display* display_;
};

// Bits of X11OverlayWindow::pending_, so one take() can return both requests at once, as 3.
constexpr unsigned kWantClose = 1;
constexpr unsigned kWantPaint = 2;

// The mailbox other threads post to; the window's loop polls its eventfd.
class X11OverlayWindow final : public OverlayWindow {
 public:
  X11OverlayWindow(int wake_fd, WindowId id) : wake_fd_(wake_fd), id_(id) {}

  void post_close() override { post(kWantClose); }
  void invalidate() override { post(kWantPaint); }
  WindowId native_id() const override { return id_; }

  // Drains the eventfd and clears the bits under the lock that post() uses. A post is therefore
  // either in the returned bits or leaves the eventfd readable for the next poll.
  unsigned take() {
    std::lock_guard lock(mutex_);
    std::uint64_t drained = 0;
    // The first read returns the whole counter and resets it; the next one fails at once, as the
    // eventfd is non-blocking, and ends the loop.
    while (::read(wake_fd_, &drained, sizeof drained) > 0) {
    }
    return std::exchange(pending_, 0u);
  }
  // After this, posts are dropped: the loop is about to close the eventfd.
  void shut() {
    // Waits for a post in the middle of its write, so none touches the descriptor once shut() has
    // returned.
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  void post(unsigned what) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    // Requests are merged, not queued: ten invalidate() calls before the next take() lead to one
    // paint.
    pending_ |= what;
    const std::uint64_t one = 1;
    // A write refused because the counter is full loses nothing: the eventfd is readable already
    // and the bit is set.
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  }

  std::mutex mutex_;
  bool open_ = true;
  unsigned pending_ = 0;
  // Borrowed from run_overlay_window, whose UniqueFd owns it. Holders of the mailbox may outlive
  // that call, hence open_.
  int wake_fd_;
  WindowId id_;
};

// Rounds down to the nearest of four steps: 650 gives semibold, and anything under 500 gives
// normal.
PangoWeight pango_weight(std::int32_t weight) {
  if (weight >= 700) return PANGO_WEIGHT_BOLD;
  if (weight >= 600) return PANGO_WEIGHT_SEMIBOLD;
  if (weight >= 500) return PANGO_WEIGHT_MEDIUM;
  return PANGO_WEIGHT_NORMAL;
}

// Draws on a cairo context that it does not own. It exists only within WindowLoop::paint(), so
// on_paint must not keep a reference to it.
class CairoPainter final : public Painter {
 public:
  explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

  void fill(const PixelRect& rect, Rgb colour) override {
    set_colour(colour);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr_);
  }

  void draw_text(std::string_view text, const PixelRect& rect, FontSpec font, Rgb colour, TextAlign align) override {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    auto layout = make_layout(text, font);
    // Pango counts in 1024ths of a pixel here, so a width of 120 becomes 122 880. The width is
    // also what the ellipsis and right alignment go by.
    pango_layout_set_width(layout.get(), rect.width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout.get(), align == TextAlign::Right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    // Save and restore confine the clip to this text; otherwise later drawing would stay limited
    // to rect.
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr_);
    set_colour(colour);
    // Centres the line: in a rect 30 high with its top at 10, text 18 high starts at 16. Taller
    // text gets a negative offset and is clipped at both edges.
    cairo_move_to(cr_, rect.left, rect.top + (rect.height() - height) / 2);
    pango_cairo_show_layout(cr_, layout.get());
    cairo_restore(cr_);
  }

  // Sets no width limit, so the result is the full width of the text, before draw_text would
  // shorten it.
  std::int32_t text_width(std::string_view text, FontSpec font) override {
    auto layout = make_layout(text, font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    return width;
  }

 private:
  void set_colour(Rgb colour) {
    cairo_set_source_rgb(cr_, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  }

  LayoutPtr make_layout(std::string_view text, FontSpec font) {
    LayoutPtr layout(pango_cairo_create_layout(cr_));
    FontPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), "Segoe UI");
    pango_font_description_set_weight(description.get(), pango_weight(font.weight));
    // An absolute size is in device units, not points, so the text does not grow with the DPI of
    // the display.
    pango_font_description_set_absolute_size(description.get(), font.pixel_height * PANGO_SCALE);
    // The layout takes a copy, so the description may be freed on return.
    pango_layout_set_font_description(layout.get(), description.get());
    // Keeps line breaks in the text from starting a second line.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    // Plain text on purpose: names typed by players must never be read as mark-up.
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
  }

  cairo_t* cr_;
};

void set_utf8_property(Display* display, Window window, const char* name, std::string_view value) {
  const Atom property = XInternAtom(display, name, False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

// Xlib wants format 32 data as an array of longs, even where a long has 64 bits. Atom is an
// unsigned long, so its address can be passed directly.
void set_atom_property(Display* display, Window window, const char* name, const char* value) {
  const Atom property = XInternAtom(display, name, False);
  const Atom atom = XInternAtom(display, value, False);
  XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&atom), 1);
}

// Marks our overlay windows, so that they never fight each other for the top of the stack.
constexpr const char* kOverlayMarker = "_TAVRIX_OVERLAY";

bool is_overlay_window(Display* display, Window window, Atom marker) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int got =
      XGetWindowProperty(display, window, marker, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  // Only the presence of the property counts: a missing one still returns Success, but with a type
  // of 0. If the window is already gone the call fails, and the answer is false.
  return got == Success && type != 0;
}

// Both sides must be in root coordinates, which holds for the direct children of the root that
// stay_on_top passes. Touching edges do not count: a window from 0 to 100 does not overlap a rect
// that starts at 100.
bool overlaps(const XWindowAttributes& a, const PixelRect& b) {
  return a.x < b.right && b.left < a.x + a.width && a.y < b.bottom && b.top < a.y + a.height;
}

// Clips the window to a rounded rectangle (the mask is also what shows on screen).
void apply_rounded_shape(Display* display, Window window, int screen, int width, int height, int diameter) {
  const Pixmap mask = XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
  {
    SurfacePtr surface(
        cairo_xlib_surface_create_for_bitmap(display, mask, ScreenOfDisplay(display, screen), width, height));
    CairoPtr cr(cairo_create(surface.get()));
    // A new pixmap has undefined contents, so it is cleared before the shape is drawn.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    // The mask has one bit per pixel and cannot hold partly covered edges.
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
    const double r = diameter / 2.0;
    cairo_new_sub_path(cr.get());
    // The arcs run clockwise from the top right corner, and cairo joins them with straight lines
    // that form the sides. For 200 by 60 and a diameter of 20, the first centre is (190, 10).
    cairo_arc(cr.get(), width - r, r, r, -G_PI / 2, 0);
    cairo_arc(cr.get(), width - r, height - r, r, 0, G_PI / 2);
    cairo_arc(cr.get(), r, height - r, r, G_PI / 2, G_PI);
    cairo_arc(cr.get(), r, r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr.get());
    cairo_fill(cr.get());
    // Sends cairo's drawing on before the mask is read below. The block then ends the surface
    // before its pixmap is freed.
    cairo_surface_flush(surface.get());
  }
  XShapeCombineMask(display, window, ShapeBounding, 0, 0, mask, ShapeSet);
  XFreePixmap(display, mask);
}

// An empty input region lets the mouse through to whatever lies beneath, while the visible shape
// stays as it was.
void make_click_through(Display* display, Window window) {
  const XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
  XFixesSetWindowShapeRegion(display, window, ShapeInput, 0, 0, empty);
  XFixesDestroyRegion(display, empty);
}

std::optional<PixelRect> screen_rect(Display* display, Window window) {
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  // XGetGeometry gives a position relative to the parent, which may be a window manager's frame,
  // so the origin is translated to the root. A 300 by 80 window at (50, 20) gives the edges 50,
  // 20, 350 and 100.
  if (!XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
  return PixelRect{root_x, root_y, root_x + static_cast<std::int32_t>(width),
                   root_y + static_cast<std::int32_t>(height)};
}

// Pointer and window positions at the button press, both in root coordinates. Each move is worked
// out from these, so errors do not add up.
struct Drag {
  bool active = false;
  int cursor_x = 0;
  int cursor_y = 0;
  int window_x = 0;
  int window_y = 0;
};

// Holds references to objects owned by run_overlay_window and must not outlive that call.
class WindowLoop {
 public:
  WindowLoop(Display* display, Window window, Visual* visual, const OverlayWindowSpec& spec,
             OverlayWindowCallbacks& callbacks, X11OverlayWindow& mailbox, int wake_fd, const std::atomic<bool>& lost)
      : display_(display),
        window_(window),
        visual_(visual),
        spec_(spec),
        callbacks_(callbacks),
        mailbox_(mailbox),
        wake_fd_(wake_fd),
        lost_(lost) {}

  // Runs until a close request, the window's destruction or a lost connection.
  void run() {
    bool paint_due = false;
    for (;;) {
      // Xlib may already hold events in its own queue, where poll cannot see them, so the queue
      // has to be empty before the loop sleeps.
      while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (!handle(event, paint_due)) return destroy();
      }
      if (lost_) return fail("connection to the display lost");
      // Taken before poll: a request posted after this line leaves the eventfd readable, and poll
      // returns at once.
      const unsigned wanted = mailbox_.take();
      // A close wins over a paint asked for in the same batch.
      if (wanted & kWantClose) return destroy();
      if (wanted & kWantPaint) paint_due = true;
      if (paint_due) {
        paint();
        paint_due = false;
        // The paint's requests may have brought events in; read them before sleeping.
        continue;
      }
      // Sleeps without a time limit. Which entry fired is not read, since the next round checks
      // both sources anyway; a signal just starts another round.
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return fail(std::strerror(errno));
    }
  }

 private:
  bool handle(const XEvent& event, bool& paint_due) {
    switch (event.type) {
      case Expose:
        // The count tells how many Expose events still follow, so a run of them leads to one
        // paint.
        if (event.xexpose.count == 0) paint_due = true;
        return true;
      // The window's own moves and raises arrive here too and are passed over, so raising it does
      // not set off another check.
      case ConfigureNotify:
        // Another top-level window was moved or restacked.
        if (event.xconfigure.window != window_) stay_on_top();
        return true;
      case MapNotify:
        if (event.xmap.window != window_) stay_on_top();
        return true;
      case DestroyNotify:
        // The root selection reports the end of other top-level windows as well; only our own
        // stops the loop.
        if (event.xdestroywindow.window == window_) {
          gone_ = true;
          return false;
        }
        return true;
      case ButtonPress:
        if (spec_.draggable && event.xbutton.button == Button1) start_drag(event.xbutton);
        return true;
      case MotionNotify:
        if (drag_.active) follow_pointer(event.xmotion);
        return true;
      case ButtonRelease:
        if (drag_.active && event.xbutton.button == Button1) end_drag();
        return true;
      default:
        return true;
    }
  }

  void start_drag(const XButtonEvent& press) {
    const auto rect = screen_rect(display_, window_);
    if (!rect) return;
    drag_ = {true, press.x_root, press.y_root, rect->left, rect->top};
  }

  void follow_pointer(const XMotionEvent& motion) {
    // Only the newest position matters; skip the motions queued right behind it, but never one
    // past a release, which would move the window after the drag ended.
    int x_root = motion.x_root;
    int y_root = motion.y_root;
    XEvent newer;
    while (XPending(display_) > 0) {
      // Peeking leaves the event in the queue, so a release found here is still handled by run()
      // in its turn.
      XPeekEvent(display_, &newer);
      if (newer.type != MotionNotify || newer.xmotion.window != window_) break;
      XNextEvent(display_, &newer);
      x_root = newer.xmotion.x_root;
      y_root = newer.xmotion.y_root;
    }
    // A press at (500, 300) on a window at (450, 280), followed by the pointer at (520, 290),
    // moves the window to (470, 270).
    XMoveWindow(display_, window_, drag_.window_x + (x_root - drag_.cursor_x),
                drag_.window_y + (y_root - drag_.cursor_y));
  }

  void end_drag() {
    drag_.active = false;
    // The query follows the moves on the same connection, so the server answers with the final
    // position.
    const auto rect = screen_rect(display_, window_);
    if (rect && callbacks_.on_drag_end) callbacks_.on_drag_end(*rect);
  }

  // Topmost: when a window of someone else comes over the HUD (a game raised by its window
  // manager), the HUD is raised again. At most once a tenth of a second, so that another
  // always-on-top window and the HUD never spin.
  void stay_on_top() {
    const auto now = std::chrono::steady_clock::now();
    // Counted from the last actual raise, not the last check, so checks that find nothing do not
    // hold back the next raise.
    if (now - last_raise_ < std::chrono::milliseconds(100)) return;
    const auto own = screen_rect(display_, window_);
    if (!own) return;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return;
    const Atom marker = XInternAtom(display_, kOverlayMarker, False);
    bool covered = false;
    bool above = false;
    // XQueryTree lists windows from bottom to top, so only those after our own can cover it. With
    // game, HUD and menu in that order, just the menu is examined.
    for (unsigned i = 0; i < count && !covered; ++i) {
      if (children[i] == window_) {
        above = true;
        continue;
      }
      if (!above) continue;
      XWindowAttributes attributes{};
      // A window may vanish after the tree was read; it is skipped.
      if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
      // The marker is asked for last, which saves a round trip for windows that are hidden or lie
      // elsewhere.
      covered = attributes.map_state == IsViewable && overlaps(attributes, *own) &&
                !is_overlay_window(display_, children[i], marker);
    }
    if (children) XFree(children);
    if (!covered) return;
    last_raise_ = now;
    XRaiseWindow(display_, window_);
    XFlush(display_);
  }

  // Cairo draws through RENDER: the painter runs under the extension lock, so it only reads its
  // state and draws.
  void paint() {
    if (!callbacks_.on_paint) return;
    const auto lock = x11::lock_extensions();
    SurfacePtr surface(cairo_xlib_surface_create(display_, window_, visual_, spec_.width, spec_.height));
    CairoPtr cr(cairo_create(surface.get()));
    // Drawn off screen first so that a repaint never flickers.
    cairo_push_group(cr.get());
    CairoPainter painter(cr.get());
    // Coordinates are relative to the window, with (0, 0) at its top left corner.
    callbacks_.on_paint(painter, PixelRect{0, 0, spec_.width, spec_.height});
    cairo_pop_group_to_source(cr.get());
    // Replaces the old pixels, alpha included, instead of blending over them. What the callback
    // left undrawn does not keep the previous frame.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_surface_flush(surface.get());
    XFlush(display_);
  }

  // Reports the cause, then leaves by the same way as a close, so on_destroy still follows. Inside
  // this class the name hides the free function that makes an error Result.
  void fail(std::string_view cause) {
    if (callbacks_.on_loop_error) callbacks_.on_loop_error(cause);
    destroy();
  }

  void destroy() {
    // No request is sent for a window that is already destroyed or over a lost connection.
    if (!gone_ && !lost_) {
      XDestroyWindow(display_, window_);
      XSync(display_, False);
    }
    // Comes before on_destroy, so requests posted from that callback or later are dropped.
    mailbox_.shut();
    if (callbacks_.on_destroy) callbacks_.on_destroy();
  }

  Display* display_;
  Window window_;
  Visual* visual_;
  const OverlayWindowSpec& spec_;
  OverlayWindowCallbacks& callbacks_;
  X11OverlayWindow& mailbox_;
  int wake_fd_;
  const std::atomic<bool>& lost_;
  Drag drag_;
  bool gone_ = false;
  std::chrono::steady_clock::time_point last_raise_{};
};

}  // namespace

// Blocks until the window is gone. Setup failures are returned before on_create is called; later
// ones go to on_loop_error, and the result is still a success.
Result<void> run_overlay_window(const OverlayWindowSpec& spec, OverlayWindowCallbacks callbacks) {
  prepare_xlib_once();
  // A lost connection ends the window's loop, not the process.
  const auto connection = x11::PrivateDisplay::adopt(DisplayPtr(XOpenDisplay(nullptr)));
  if (!connection) return fail("cannot open display");
  Display* const display = connection->get();
  RegisteredDisplay registered(display);
  const std::atomic<bool>& lost = connection->lost_flag();

  // SHAPE, XFIXES and cairo's RENDER are set up under the extension lock.
  auto setup_lock = x11::lock_extensions();
  int shape_event = 0;
  int shape_error = 0;
  int fixes_event = 0;
  int fixes_error = 0;
  if (!XShapeQueryExtension(display, &shape_event, &shape_error)) return fail("no SHAPE extension");
  const bool has_fixes = XFixesQueryExtension(display, &fixes_event, &fixes_error);
  // XFIXES serves only to let clicks through, which a draggable window must not do.
  if (!spec.draggable && !has_fixes) return fail("no XFIXES extension");

  posix::UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake.get() < 0) return fail(std::strerror(errno));

  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XVisualInfo info{};
  Visual* visual = DefaultVisual(display, screen);
  int depth = DefaultDepth(display, screen);
  // A 32-bit visual brings an alpha channel; without one the screen's default is used.
  if (XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
    visual = info.visual;
    depth = info.depth;
  }
  // A window whose visual differs from its parent's needs a matching colormap, and a border pixel
  // even at border width 0, or the server refuses it with BadMatch.
  const Colormap colormap = XCreateColormap(display, root, visual, AllocNone);

  XSetWindowAttributes attributes{};
  // Keeps the window manager from placing, framing or stacking the window, which is why WindowLoop
  // handles dragging and raising itself.
  attributes.override_redirect = True;
  attributes.background_pixel = 0;
  attributes.border_pixel = 0;
  attributes.colormap = colormap;
  attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  const Window window = XCreateWindow(
      display, root, spec.x, spec.y, static_cast<unsigned>(spec.width), static_cast<unsigned>(spec.height), 0, depth,
      InputOutput, visual, CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  XSync(display, False);
  if (window == 0) {
    XFreeColormap(display, colormap);
    return fail("XCreateWindow refused the window");
  }

  XStoreName(display, window, spec.title.c_str());
  set_utf8_property(display, window, "_NET_WM_NAME", spec.title);
  // XClassHint wants writable strings, so a local copy lends its buffer.
  std::string class_name = spec.class_name;
  XClassHint class_hint{class_name.data(), class_name.data()};
  XSetClassHint(display, window, &class_hint);
  XWMHints hints{};
  hints.flags = InputHint;
  // Tells the window manager that the window does not want the keyboard focus.
  hints.input = False;
  XSetWMHints(display, window, &hints);
  set_atom_property(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NOTIFICATION");
  set_atom_property(display, window, kOverlayMarker, "_TAVRIX_OVERLAY");
  const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_ABOVE", False),
                         XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False)};
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states), 2);
  // A compositor applies the opacity; without one the window is drawn opaque.
  const unsigned long opacity = 0x01010101UL * spec.alpha;
  // The multiplication repeats alpha in four bytes: 0x80 becomes 0x80808080, and 255 becomes
  // 0xFFFFFFFF, fully opaque.
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);

  // Stacking changes of the other top-level windows, to stay above them.
  XSelectInput(display, root, SubstructureNotifyMask);
  apply_rounded_shape(display, window, screen, spec.width, spec.height, spec.corner_diameter);
  if (spec.draggable) {
    const Cursor cursor = XCreateFontCursor(display, XC_fleur);
    XDefineCursor(display, window, cursor);
    // Frees only the id; the server keeps the cursor for as long as the window uses it.
    XFreeCursor(display, cursor);
  } else {
    make_click_through(display, window);
  }
  // paint() takes this lock again, so setup has to let go of it before the loop starts.
  setup_lock.unlock();

  auto mailbox = std::make_shared<X11OverlayWindow>(wake.get(), static_cast<WindowId>(window));
  // Called before the window is mapped, so the owner has its handle before the first paint.
  if (callbacks.on_create) callbacks.on_create(mailbox);
  XMapRaised(display, window);
  XFlush(display);

  WindowLoop loop(display, window, visual, spec, callbacks, *mailbox, wake.get(), lost);
  loop.run();
  if (!lost) XFreeColormap(display, colormap);
  return {};
}

std::optional<PixelRect> top_level_window_rect(WindowId window) {
  prepare_xlib_once();
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  XWindowAttributes attributes{};
  // The attributes themselves are not used; the call tests whether the window exists. A stale id
  // raises an X error, which the handler set by prepare_xlib_once lets pass, and nullopt is
  // returned.
  if (!XGetWindowAttributes(display.get(), static_cast<Window>(window), &attributes)) return std::nullopt;
  return screen_rect(display.get(), static_cast<Window>(window));
}

}  // namespace tavrix::platform
