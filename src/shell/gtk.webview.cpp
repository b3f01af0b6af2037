#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "core/log.hpp"
#include "shell/bridge.hpp"
#include "shell/gpu.hpp"
#include "shell/gtk.internal.hpp"
#include "shell/page_restarts.hpp"
#include "shell/permissions.hpp"
#include "shell/store_plugin.hpp"

namespace tavrix::shell::gtk {
namespace {

constexpr char kShimTemplate[] =
#include "bridge_shim.inc"
    ;

struct ViewContext {
  GtkApp* app;
  std::string label;
  PageRestarts restarts{PageRestartLimits{}};
  // The view taken out of the window for the stopped text: kept for the code that still
  // addresses it, released with the window.
  WebKitWebView* set_aside = nullptr;
};

std::string random_token() {
  std::random_device device;
  std::array<std::uint32_t, 4> words{};
  for (auto& word : words) word = device();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (auto word : words) {
    for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(word >> shift) & 0xF];
  }
  return token;
}

// Where GL runs on the CPU, a composited frame costs cores however little moved, so the view
// paints without compositing and the page keeps decorative motion still.
bool software_rendering() {
  static const bool software = gpu::renders_in_software();
  return software;
}

std::string replace_once(std::string text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

const WindowConfig* config_of(GtkApp& app, std::string_view label) {
  for (const auto& config : app.context().config.windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

// {"path", "entries"} of the window's start store as it is now, or null: no such store, a
// page that may not read stores, or a file its calls have to load (and mend) first.
std::string start_store_json(GtkApp& app, const std::string& label) {
  const auto* config = config_of(app, label);
  if (!config || config->start_store.empty()) return "null";
  const auto granted = app.context().permissions.find(label);
  if (granted == app.context().permissions.end() || !is_granted(granted->second, "store", "load") ||
      !is_granted(granted->second, "store", "get")) {
    return "null";
  }
  auto* stores = find_store_plugin(app);
  auto entries = stores ? stores->current_entries(app, config->start_store) : std::nullopt;
  if (!entries) return "null";
  const nlohmann::ordered_json start = {{"path", config->start_store}, {"entries", std::move(*entries)}};
  return start.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// The start store as a script's string literal of its JSON text, which the page parses: a
// parsed "__proto__" key is an entry like any other, where an object literal would set the
// object's prototype.
std::string start_store_literal(GtkApp& app, const std::string& label) {
  return nlohmann::json(start_store_json(app, label)).dump(-1, ' ', true);
}

// A fresh token for every page load; the previous document's token stops working, and so do the
// answers to its calls.
void install_shim(GtkApp& app, WebKitUserContentManager* manager, WindowEntry& entry) {
  entry.token = random_token();
  ++entry.load;
  std::string script = replace_once(kShimTemplate, "__TAVRIX_TOKEN__", entry.token);
  script = replace_once(std::move(script), "__TAVRIX_LABEL__", entry.label);
  script = replace_once(std::move(script), "__TAVRIX_MAX_MESSAGE_BYTES__", std::to_string(kMaxMessageBytes));
  script = replace_once(std::move(script), "__TAVRIX_TOO_LARGE__", message_too_large_text());
  script = replace_once(std::move(script), "__TAVRIX_RENDERING__", software_rendering() ? "software" : "gpu");
  // Last: the stored values are the user's text, which no other placeholder may be found in.
  script = replace_once(std::move(script), "__TAVRIX_START_STORE__", start_store_literal(app, entry.label));
  webkit_user_content_manager_remove_all_scripts(manager);
  auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* context = static_cast<ViewContext*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  auto* entry = context->app->entry(context->label);
  if (entry) context->app->on_page_message(entry->view, text ? text : "");
  g_free(text);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* context = static_cast<ViewContext*>(data);
  if (auto* entry = context->app->entry(context->label)) {
    install_shim(*context->app, webkit_web_view_get_user_content_manager(view), *entry);
    // The new document was given no save dialog answer yet.
    context->app->save_choices().forget(context->label);
  }
}

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(std::string(kAppOrigin) + "/");
}

// The page stays on the app's origin. WebKitGTK does not say which frame sends a script
// message, so no frame may load anything: the content security policy refuses frames of any
// origin, and here nothing but app documents loads, which leaves srcdoc and blank frames empty.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target);
  if (allowed) return FALSE;
  log::warn(kLogTarget, "[bridge] blocked navigation to " + std::string(target));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string start_url(const WindowConfig& config) {
  return std::string(kAppOrigin) + "/" + config.url;
}

const char* end_cause(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by API";
  }
  return "ended";
}

// The window says in plain words that its page is not coming back, in place of the view, and
// shows itself: a page that ended its process before it showed the window would leave nothing.
void show_stopped_text(ViewContext& context, WindowEntry& entry) {
  const auto* config = config_of(*context.app, context.label);
  auto* stores = find_store_plugin(*context.app);
  const auto preferences = config && stores && !config->start_store.empty()
                               ? stores->current_entries(*context.app, config->start_store)
                               : std::nullopt;
  const std::string words = page_stopped_text(preferences, context.app->context().config.product_name);
  GtkWidget* text = gtk_label_new(words.c_str());
  gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_widget_set_margin_start(text, 32);
  gtk_widget_set_margin_end(text, 32);
  context.set_aside = WEBKIT_WEB_VIEW(g_object_ref(entry.view));
  gtk_container_remove(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
  gtk_container_add(GTK_CONTAINER(entry.window), text);
  gtk_widget_show(text);
  // The page drew the window's title bar: without it the system's lets the player move and
  // close the window.
  gtk_window_set_decorated(GTK_WINDOW(entry.window), TRUE);
  gtk_widget_show(entry.window);
}

// The page comes back as at start, in a new web process; its calls get a new token. A page that
// keeps ending its process is not loaded again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* context = static_cast<ViewContext*>(data);
  auto* entry = context->app->entry(context->label);
  const auto* config = config_of(*context->app, context->label);
  if (!entry || !config || context->set_aside) return;
  const std::string ended = "[bridge] the web process of window " + context->label + " " + end_cause(reason);
  if (context->restarts.reload_after_end(std::chrono::steady_clock::now())) {
    log::warn(kLogTarget, ended + "; loading the page again");
    webkit_web_view_load_uri(view, start_url(*config).c_str());
    return;
  }
  const auto& limits = context->restarts.limits();
  log::error(kLogTarget, ended + "; it ended " + std::to_string(limits.ends) + " times within " +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.within).count()) +
                             " s, the page is not loaded again");
  show_stopped_text(*context, *entry);
}

[[maybe_unused]] gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                          gpointer) {
  return TRUE;
}

// The page (or an ending automation session) asked to close the view: close its window.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* context = static_cast<ViewContext*>(data);
  if (auto* entry = context->app->entry(context->label)) gtk_widget_destroy(entry->window);
}

void on_destroy(GtkWidget* window, gpointer data) {
  auto* context = static_cast<ViewContext*>(data);
  // The context goes with the window: the view, torn down after it or kept elsewhere, calls
  // nothing of it from here on.
  if (auto* entry = context->app->entry(context->label)) {
    g_signal_handlers_disconnect_by_data(entry->view, context);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry->view), context);
  }
  context->app->forget_window(window);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  for (const auto& config : app->context().config.windows) {
    if (auto* entry = app->entry(config.label)) return entry->view;
  }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<GtkApp*>(data);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->context().config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->context().config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

WebKitSettings* make_settings(const WindowConfig& config) {
  auto* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, config.autoplay_without_gesture ? FALSE : TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (software_rendering()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  return settings;
}

void apply_geometry(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, config.focus ? TRUE : FALSE);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

// The window and the view start in the page's first colour: the view paints it where the
// document has painted nothing yet, the window behind the view before its first frame.
void apply_background(GtkWidget* window, WebKitWebView* view, const std::string& background) {
  GdkRGBA colour{};
  if (background.empty() || !gdk_rgba_parse(&colour, background.c_str())) return;
  colour.alpha = 1.0;
  webkit_web_view_set_background_color(view, &colour);
  auto* provider = gtk_css_provider_new();
  const std::string css = "window { background-color: " + background + "; }";
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

}  // namespace

void enable_automation(GtkApp& app) {
  webkit_web_context_set_automation_allowed(app.web_context(), TRUE);
  g_signal_connect(app.web_context(), "automation-started", G_CALLBACK(on_automation_started), &app);
}

void run_script(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void run_event_with_text(WebKitWebView* view, std::string_view event, GVariant* payload_json, std::string_view target) {
  static constexpr std::string_view kBody =
      "window.__TAVRIX_IPC__&&window.__TAVRIX_IPC__.event(name,JSON.parse(payload),target)";
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  const std::string name(event);
  const std::string to(target);
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", payload_json);
  g_variant_builder_add(&arguments, "{sv}", "target", g_variant_new_string(to.c_str()));
  webkit_web_view_call_async_javascript_function(view, kBody.data(), static_cast<gssize>(kBody.size()),
                                                 g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

Result<WindowEntry> create_window(GtkApp& app, const WindowConfig& config) {
  auto* context = new ViewContext{&app, config.label};
  auto* manager = webkit_user_content_manager_new();
  g_signal_connect_data(manager, "script-message-received::tavrix", G_CALLBACK(on_script_message), context, nullptr,
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(manager, "tavrix");
  auto* settings = make_settings(config);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                            "user-content-manager", manager, "settings", settings,
                                            "is-controlled-by-automation", app.automation() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);

  WindowEntry entry;
  entry.label = config.label;
  entry.view = view;
  entry.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_geometry(GTK_WINDOW(entry.window), config);
  apply_background(entry.window, view, config.background);
  gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), context);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), context);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), context);
  handle_file_inputs(app, view, config.label);
#ifdef NDEBUG
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), context);
#endif
  g_signal_connect_data(
      entry.window, "destroy", G_CALLBACK(on_destroy), context,
      [](gpointer data, GClosure*) {
        std::unique_ptr<ViewContext> owned(static_cast<ViewContext*>(data));
        if (owned->set_aside) g_object_unref(owned->set_aside);
      },
      GConnectFlags{});

  install_shim(app, webkit_web_view_get_user_content_manager(view), entry);
  webkit_web_view_load_uri(view, start_url(config).c_str());
  if (config.visible) gtk_widget_show(entry.window);
  return entry;
}

}  // namespace tavrix::shell::gtk
