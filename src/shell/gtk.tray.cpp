// The tray icon on GtkStatusIcon (deprecated in GTK 3, still the one XEmbed tray icon it has).
#include "core/panic.hpp"
#include "shell/gtk.internal.hpp"
#include "shell/tray.hpp"

namespace tavrix::shell {
namespace {

// The state that both button signals receive as their raw data pointer. It must stay at one
// address and live as long as the handlers can run; its destructor drops the icon reference taken
// at creation.
struct Tray {
  App* app = nullptr;
  TrayOptions options;
  GtkStatusIcon* icon = nullptr;

  ~Tray() {
    if (icon) g_object_unref(icon);
  }
};

// GTK may not know where the icon sits, since the panel places it; the rectangle then keeps
// ScreenRect's default values.
ScreenRect icon_rect(GtkStatusIcon* icon) {
  GdkRectangle area{};
  ScreenRect rect;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const gboolean known = gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (known) rect = ScreenRect{area.x, area.y, area.width, area.height};
  return rect;
}

TrayEvent::Button button_of(guint button) {
  switch (button) {
    case 2:
      return TrayEvent::Button::Middle;
    case 3:
      return TrayEvent::Button::Right;
    // Every number but 2 and 3 ends here, so button 1 and also a side button such as 8 are
    // reported as Left.
    default:
      return TrayEvent::Button::Left;
  }
}

void deliver(Tray& tray, TrayEvent event) {
  if (!tray.options.on_event) return;
  core::run_guarded("main", [&] { tray.options.on_event(*tray.app, event); });
}

gboolean on_button(GtkStatusIcon* icon, GdkEventButton* button, gpointer data) {
  auto& tray = *static_cast<Tray*>(data);
  TrayEvent event;
  event.id = tray.options.id;
  // A double press also gets the state Down below, because only a release gives Up.
  event.kind = button->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::DoubleClick : TrayEvent::Kind::Click;
  event.button = button_of(button->button);
  event.button_state = button->type == GDK_BUTTON_RELEASE ? TrayEvent::ButtonState::Up : TrayEvent::ButtonState::Down;
  event.x = static_cast<int>(button->x_root);
  event.y = static_cast<int>(button->y_root);
  event.rect = icon_rect(icon);
  // GTK also sends a plain press before a double press; both are passed on, as clicks are.
  if (button->type == GDK_3BUTTON_PRESS) return FALSE;
  deliver(tray, std::move(event));
  return FALSE;
}

}  // namespace

Status build_tray_icon(App& app, TrayOptions options) {
  auto tray = std::make_shared<Tray>();
  tray->app = &app;
  tray->options = std::move(options);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  tray->icon = gtk_status_icon_new();
  if (!tray->icon) return fail("cannot create the tray icon");
  if (!tray->options.tooltip.empty()) gtk_status_icon_set_tooltip_text(tray->icon, tray->options.tooltip.c_str());
  gtk_status_icon_set_visible(tray->icon, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(tray->icon, "button-press-event", G_CALLBACK(on_button), tray.get());
  g_signal_connect(tray->icon, "button-release-event", G_CALLBACK(on_button), tray.get());
  // The app takes over the only shared_ptr once the handlers are connected. The move leaves the
  // Tray itself where it is on the heap, so the raw pointer the handlers hold stays valid for as
  // long as the app keeps it.
  static_cast<gtk::GtkApp&>(app).keep_alive(std::move(tray));
  return {};
}

}  // namespace tavrix::shell
