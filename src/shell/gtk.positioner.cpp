// The positioner's view of a window on GDK: its monitor's work area, its outer size, its move.
#include "shell/gtk.internal.hpp"
#include "shell/positioner_plugin.hpp"

namespace tavrix::shell::positioner {

// The result starts as the failure for an unknown label and is replaced inside the dispatched
// function. Capturing by reference works because dispatch_and_wait returns only after that
// function has run.
Result<WindowFrame> window_frame(App& app, std::string_view label, const std::optional<Point>& on_monitor_at) {
  Result<WindowFrame> result = fail("window not found: " + std::string(label));
  app.dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp&>(app).entry(label);
    if (!entry) return;
    GtkWindow* window = GTK_WINDOW(entry->window);
    GdkDisplay* display = gtk_widget_get_display(entry->window);
    GdkWindow* surface = gtk_widget_get_window(entry->window);
    GdkMonitor* monitor = nullptr;
    // The monitor is sought in order: at the given point, under the window, the primary one, then
    // the first. GDK answers a point outside the monitors with a nearby one; a window not yet
    // realized has no surface to ask about.
    if (on_monitor_at) monitor = gdk_display_get_monitor_at_point(display, on_monitor_at->x, on_monitor_at->y);
    if (!monitor && surface) monitor = gdk_display_get_monitor_at_window(display, surface);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) {
      result = fail("no monitor to place window " + std::string(label) + " on");
      return;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    WindowFrame frame;
    // GDK gives these in application pixels, so a 3840 pixel wide monitor at scale 2 is 1920 wide
    // here; scale is passed along for conversion.
    frame.work_area = ScreenRect{area.x, area.y, area.width, area.height};
    frame.scale = gdk_monitor_get_scale_factor(monitor);
    // A mapped window has a frame from the window manager (if any); a hidden one only its size.
    if (surface && gtk_widget_get_mapped(entry->window)) {
      GdkRectangle extents{};
      gdk_window_get_frame_extents(surface, &extents);
      frame.width = extents.width;
      frame.height = extents.height;
    } else {
      gtk_window_get_size(window, &frame.width, &frame.height);
    }
    result = frame;
  });
  return result;
}

// Success means that the window was found and the move requested. The window manager may still
// place it elsewhere, so the position is not read back.
Status move_window_to(App& app, std::string_view label, Point point) {
  Status result = fail("window not found: " + std::string(label));
  app.dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp&>(app).entry(label);
    if (!entry) return;
    gtk_window_move(GTK_WINDOW(entry->window), point.x, point.y);
    result = {};
  });
  return result;
}

}  // namespace tavrix::shell::positioner
