/*
 * Opens Xlib connections and reads window titles, process ids, map states and the list of
 * top-level windows over them. Properties go through read_property, which copies the data into a
 * vector and frees Xlib's buffer. The first open_display sets an error handler for the whole
 * process, so a request on a vanished window comes back as an empty or false result.
 */
#include "platform/linux/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace tavrix::platform::x11 {
namespace {

struct XFreer {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// A window can vanish between listing and asking: without a handler Xlib ends the process.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// A property of the given type and format, as its raw items; none when absent or of another kind.
std::optional<std::vector<unsigned char>> read_property(Display* display, Window window, Atom property, Atom type,
                                                        int format, long max_items) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  // The length counts 32-bit units whatever the format: 4096 lets up to 16384 bytes of a format 8
  // title through, and the rest stays unread.
  if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type, &actual_format, &count,
                         &after, &raw) != Success) {
    return std::nullopt;
  }
  // Owned before the checks, so a property of the wrong kind is freed too.
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (actual_type != type || actual_format != format || !data) return std::nullopt;
  // Xlib hands 32-bit items over as longs.
  const std::size_t item_size = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
  // With an 8-byte long, two format 32 items make 16 bytes here.
  return std::vector<unsigned char>(data.get(), data.get() + count * item_size);
}

std::vector<Window> as_windows(const std::vector<unsigned char>& bytes) {
  std::vector<Window> out(bytes.size() / sizeof(long));
  for (std::size_t i = 0; i < out.size(); ++i) {
    long item = 0;
    // Copied bytewise, since the buffer holds unsigned char and not long objects.
    std::memcpy(&item, bytes.data() + i * sizeof(long), sizeof(long));
    out[i] = static_cast<Window>(item);
  }
  return out;
}

std::atomic<std::uint64_t> g_displays_opened{0};

}  // namespace

std::unique_lock<std::recursive_mutex> lock_extensions() {
  // Never deleted, so a connection closed during static destruction still finds the mutex alive.
  static auto* mutex = new std::recursive_mutex();
  return std::unique_lock(*mutex);
}

void DisplayCloser::operator()(Display* display) const {
  const auto lock = lock_extensions();
  XCloseDisplay(display);
}

DisplayPtr open_display() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
  DisplayPtr display(XOpenDisplay(nullptr));
  // Relaxed is enough: the count orders no other data.
  if (display) g_displays_opened.fetch_add(1, std::memory_order_relaxed);
  return display;
}

std::uint64_t displays_opened() {
  return g_displays_opened.load(std::memory_order_relaxed);
}

std::optional<std::string> window_title(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  if (const auto name = read_property(display, window, net_wm_name, utf8_string, 8, 4096)) {
    return std::string(name->begin(), name->end());
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    std::unique_ptr<char, XFreer> owned(name);
    return std::string(owned.get());
  }
  return std::nullopt;
}

std::optional<std::int64_t> window_pid(Display* display, Window window) {
  // True looks the atom up without creating it; None means that nobody has named it on this
  // server, so no window carries the property.
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  if (net_wm_pid == None) return std::nullopt;
  const auto value = read_property(display, window, net_wm_pid, XA_CARDINAL, 32, 1);
  // A zero-length property arrives as an empty vector, and the copy below would read past its end.
  if (!value || value->size() < sizeof(long)) return std::nullopt;
  unsigned long pid = 0;
  std::memcpy(&pid, value->data(), sizeof(pid));
  return static_cast<std::int64_t>(pid);
}

bool window_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

std::vector<Window> top_level_windows(Display* display) {
  const Window root = DefaultRootWindow(display);
  std::vector<Window> out;
  Window root_out = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root_out, &parent, &children, &count) && children) {
    std::unique_ptr<Window, XFreer> owned(children);
    out.assign(owned.get(), owned.get() + count);
  }
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (client_list == None) return out;
  if (const auto listed = read_property(display, root, client_list, XA_WINDOW, 32, 65536)) {
    const auto clients = as_windows(*listed);
    // Repeats stay: three children and two clients give five entries, even when both clients are
    // among the children.
    out.insert(out.end(), clients.begin(), clients.end());
  }
  return out;
}

}  // namespace tavrix::platform::x11
