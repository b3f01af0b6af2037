/*
 * Answers the plugin calls that the shell handles itself: events, window operations and paths. The
 * family is picked by plugin name, and a result of false means the call was not taken, so route
 * can offer it to the registered plugins. Event calls check their arguments and pass the payload
 * to the application handle. Window calls look the operation up in a table and run it on the
 * window named by label, or on the caller's own. Event and window calls that are taken are settled
 * through their responder.
 */
#include "shell/gtk.internal.hpp"
#include "shell/path_plugin.hpp"

namespace tavrix::shell::gtk {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A missing value and one that is not a string look the same to the caller, who decides whether
// that is an error or means a default.
std::optional<std::string> string_arg(const json& args, const char* key) {
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

ordered_json payload_arg(const json& args) {
  const auto found = args.find("payload");
  // json keeps object keys sorted and ordered_json keeps them in insertion order; going through
  // text turns one into the other. A missing payload becomes null.
  return found == args.end() ? ordered_json(nullptr) : ordered_json::parse(found->dump());
}

bool handle_event(GtkApp& app, PluginCall& call) {
  if (call.op == "listen" || call.op == "unlisten") {
    // Nothing is recorded: events go to the target windows whether or not a page listens, so there
    // is only success to report.
    call.responder->resolve(nullptr);
    return true;
  }
  const auto event = string_arg(call.args, "event");
  // An unknown op leaves before the argument check, so that it counts as not taken rather than as
  // a bad event.
  if (call.op != "emit" && call.op != "emit_to") return false;
  if (!event || event->empty()) {
    call.responder->reject("invalid args `event` for command `" + call.op + "`: expected a non-empty string");
    return true;
  }
  Status sent;
  if (call.op == "emit") {
    sent = app.handle()->emit(*event, payload_arg(call.args));
  } else {
    const auto target = string_arg(call.args, "target");
    if (!target) {
      call.responder->reject("invalid args `target` for command `emit_to`: expected a string");
      return true;
    }
    sent = app.handle()->emit_to(*target, *event, payload_arg(call.args));
  }
  if (sent)
    call.responder->resolve(nullptr);
  else
    call.responder->reject(sent.error());
  return true;
}

using WindowOp = void (*)(WindowEntry&, PluginCall&);

void start_dragging(WindowEntry& entry, PluginCall&) {
  GdkDisplay* display = gtk_widget_get_display(entry.window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  // The page asks after its press event: a quick click (a touchpad tap) has been released by
  // then, and a move begun without the button down would follow the pointer until the next click.
  GdkWindow* window = gtk_widget_get_window(entry.window);
  // A widget that has not been realized has no GdkWindow, and so nothing to drag.
  if (!window) return;
  GdkModifierType state{};
  gdk_device_get_state(pointer, window, nullptr, &state);
  if ((state & GDK_BUTTON1_MASK) == 0) return;
  gint x = 0;
  gint y = 0;
  // These are root coordinates, as gtk_window_begin_move_drag expects. Its button number 1 matches
  // the mask tested above.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(entry.window), 1, x, y, GDK_CURRENT_TIME);
}

const std::map<std::string, WindowOp, std::less<>>& window_ops() {
  // The map is built once, on the first call. Each operation gets an existing window and settles
  // the call itself; handle_window adds no answer.
  static const std::map<std::string, WindowOp, std::less<>> kOps = {
      {"show",
       [](WindowEntry& e, PluginCall& c) {
         gtk_widget_show(e.window);
         c.responder->resolve(nullptr);
       }},
      {"hide",
       [](WindowEntry& e, PluginCall& c) {
         gtk_widget_hide(e.window);
         c.responder->resolve(nullptr);
       }},
      {"close",
       [](WindowEntry& e, PluginCall& c) {
         // gtk_window_close only asks, as the title bar's button does, so a delete-event handler
         // can still keep the window open. The destroy operation below does not ask.
         c.responder->resolve(nullptr);
         gtk_window_close(GTK_WINDOW(e.window));
       }},
      {"destroy",
       [](WindowEntry& e, PluginCall& c) {
         // Answered first, because the entry behind e may be gone once the widget is destroyed.
         c.responder->resolve(nullptr);
         gtk_widget_destroy(e.window);
       }},
      {"minimize",
       [](WindowEntry& e, PluginCall& c) {
         gtk_window_iconify(GTK_WINDOW(e.window));
         c.responder->resolve(nullptr);
       }},
      {"unminimize",
       [](WindowEntry& e, PluginCall& c) {
         gtk_window_deiconify(GTK_WINDOW(e.window));
         c.responder->resolve(nullptr);
       }},
      {"center",
       [](WindowEntry& e, PluginCall& c) {
         gtk_window_set_position(GTK_WINDOW(e.window), GTK_WIN_POS_CENTER_ALWAYS);
         gtk_window_set_position(GTK_WINDOW(e.window), GTK_WIN_POS_NONE);
         c.responder->resolve(nullptr);
       }},
      {"set_focus",
       [](WindowEntry& e, PluginCall& c) {
         gtk_window_present_with_time(GTK_WINDOW(e.window), GDK_CURRENT_TIME);
         c.responder->resolve(nullptr);
       }},
      {"toggle_maximize",
       [](WindowEntry& e, PluginCall& c) {
         auto* window = GTK_WINDOW(e.window);
         if (gtk_window_is_maximized(window))
           gtk_window_unmaximize(window);
         else
           gtk_window_maximize(window);
         c.responder->resolve(nullptr);
       }},
      {"start_dragging",
       [](WindowEntry& e, PluginCall& c) {
         start_dragging(e, c);
         c.responder->resolve(nullptr);
       }},
      {"is_visible",
       [](WindowEntry& e, PluginCall& c) { c.responder->resolve(gtk_widget_get_visible(e.window) != FALSE); }},
      {"is_maximized",
       [](WindowEntry& e, PluginCall& c) {
         c.responder->resolve(gtk_window_is_maximized(GTK_WINDOW(e.window)) != FALSE);
       }},
      {"is_decorated",
       [](WindowEntry& e, PluginCall& c) {
         c.responder->resolve(gtk_window_get_decorated(GTK_WINDOW(e.window)) != FALSE);
       }},
      {"title",
       [](WindowEntry& e, PluginCall& c) {
         const char* title = gtk_window_get_title(GTK_WINDOW(e.window));
         // GTK returns null for a window without a title, and a JSON string cannot be made from a
         // null pointer.
         c.responder->resolve(title ? title : "");
       }},
      {"inner_size",
       [](WindowEntry& e, PluginCall& c) {
         gint width = 0;
         gint height = 0;
         // The size is in application pixels, before the scale factor: at scale 2 a window 1600
         // device pixels wide gives 800.
         gtk_window_get_size(GTK_WINDOW(e.window), &width, &height);
         c.responder->resolve(ordered_json{{"width", width}, {"height", height}});
       }},
      {"set_title",
       [](WindowEntry& e, PluginCall& c) {
         // A missing value, or one that is not a string, clears the title.
         gtk_window_set_title(GTK_WINDOW(e.window), string_arg(c.args, "value").value_or("").c_str());
         c.responder->resolve(nullptr);
       }},
      {"set_decorations",
       [](WindowEntry& e, PluginCall& c) {
         const auto found = c.args.find("value");
         // Only a boolean true turns decorations on; a missing value or the number 1 turns them
         // off.
         gtk_window_set_decorated(GTK_WINDOW(e.window),
                                  found != c.args.end() && found->is_boolean() && found->get<bool>());
         c.responder->resolve(nullptr);
       }},
      {"set_fullscreen",
       [](WindowEntry& e, PluginCall& c) {
         const auto found = c.args.find("value");
         if (found != c.args.end() && found->is_boolean() && found->get<bool>())
           gtk_window_fullscreen(GTK_WINDOW(e.window));
         else
           gtk_window_unfullscreen(GTK_WINDOW(e.window));
         c.responder->resolve(nullptr);
       }},
  };
  return kOps;
}

bool handle_window(GtkApp& app, PluginCall& call) {
  const auto& ops = window_ops();
  const auto op = ops.find(call.op);
  if (op == ops.end()) return false;
  // A call may name another window; without a string label it acts on the window it came from.
  // Either way, route has checked the permissions of the calling window.
  const std::string label = string_arg(call.args, "label").value_or(call.window_label);
  auto* entry = app.entry(label);
  if (!entry) {
    call.responder->reject("window not found: " + label);
    return true;
  }
  op->second(*entry, call);
  return true;
}

}  // namespace

bool handle_core_plugin(GtkApp& app, PluginCall& call) {
  if (call.plugin == "event") return handle_event(app, call);
  if (call.plugin == "window") return handle_window(app, call);
  if (call.plugin == kPathPluginName) {
    // Made on the first path call and kept until the process ends, so all path calls share one
    // instance.
    static const auto path = make_path_plugin();
    return path->handle(app, call);
  }
  return false;
}

}  // namespace tavrix::shell::gtk
