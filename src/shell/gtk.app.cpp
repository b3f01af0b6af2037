/*
 * Assembles the GTK application from plugins, a setup hook and a command handler, then runs it
 * until the last window closes, a signal arrives or the program asks to exit. Work from other
 * threads reaches GTK as functions posted to the main loop, which is how WindowRef and the
 * application handle do theirs. A page message is checked for origin and token, then routed to the
 * command handler or to a permitted plugin, and the answer is posted back to the page load that
 * asked. Leaving goes through before_exit and ends in _Exit or exec, so the app's destructor does
 * not run then.
 */
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "core/guarded.hpp"
#include "core/log.hpp"
#include "core/panic.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "shell/automation.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk.internal.hpp"

namespace tavrix::shell {

struct Builder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  std::size_t setup_position = 0;
  CommandHandler handler;
  std::vector<std::string> order;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->order.push_back(plugin->name());
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->order.push_back("setup");
  parts_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->order.push_back("invoke_handler");
  parts_->handler = std::move(handler);
  return *this;
}

const std::vector<std::string>& Builder::registration_order() const {
  return parts_->order;
}

// Has to run on the thread that will run the loop. The steps build on one another: folders are
// known before plugins start, plugins are ready before windows open, and windows exist before the
// setup hook, which can therefore look them up. The first failure ends the build and destroys the
// app. Plugins and handler are moved out, so a builder serves for one build.
Result<std::unique_ptr<App>> Builder::build(AppContext context, std::vector<std::string> args) {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  // The page is dark: native dialogs (message boxes, file choosers, drop-downs) match it.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  // Read before args is moved into the app.
  const bool automation = automation_requested(args);
  auto app = std::make_unique<gtk::GtkApp>(std::move(context), std::move(args), std::move(parts_->plugins),
                                           std::move(parts_->handler), automation);
  if (auto status = app->init_folders(); !status) return fail(status.error());
  if (auto status = app->init_plugins(); !status) return fail(status.error());
  app->quit_on_signals();
  if (auto status = app->create_windows(); !status) return fail(status.error());
  if (parts_->setup) {
    if (auto status = parts_->setup(*app); !status) return fail(status.error());
  }
  return std::unique_ptr<App>(std::move(app));
}

// The error stands unless the lambda finds the window. The lambda may capture locals by reference
// because dispatch_and_wait returns only after it has run. The label is looked up afresh on each
// call, so a reference to a closed window gives an error, not a dangling pointer. The methods
// below work the same way.
Status WindowRef::show() const {
  Status result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (!entry) return;
    gtk_widget_show(entry->window);
    result = {};
  });
  return result;
}

Status WindowRef::hide() const {
  Status result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (!entry) return;
    gtk_widget_hide(entry->window);
    result = {};
  });
  return result;
}

Status WindowRef::unminimize() const {
  Status result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (!entry) return;
    gtk_window_deiconify(GTK_WINDOW(entry->window));
    result = {};
  });
  return result;
}

Status WindowRef::set_focus() const {
  Status result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (!entry) return;
    gtk_window_present_with_time(GTK_WINDOW(entry->window), GDK_CURRENT_TIME);
    result = {};
  });
  return result;
}

Result<bool> WindowRef::is_visible() const {
  Result<bool> result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (entry) result = gtk_widget_get_visible(entry->window) != FALSE;
  });
  return result;
}

namespace {

struct ShownCallback {
  std::function<void()> fn;
};

// Runs the function once. It is moved out before the disconnect, since disconnecting lets go of
// the closure that owns data, after which shown may be gone. FALSE lets other handlers see the
// event.
gboolean on_first_map(GtkWidget* widget, GdkEvent* /*event*/, gpointer data) {
  auto& shown = *static_cast<ShownCallback*>(data);
  auto fn = std::move(shown.fn);
  g_signal_handlers_disconnect_by_data(widget, data);
  if (fn) fn();
  return FALSE;
}

void free_shown_callback(gpointer data, GClosure* /*closure*/) {
  std::unique_ptr<ShownCallback>(static_cast<ShownCallback*>(data));
}

}  // namespace

// Runs fn at once if the window is already mapped, otherwise at its next map event, in both cases
// on the main thread. The check and the connect happen in one main-thread call, so no map event
// slips in between.
Status WindowRef::when_shown(std::function<void()> fn) const {
  Status result = fail("window " + label_ + " not found");
  app_->dispatch_and_wait([&] {
    auto* entry = static_cast<gtk::GtkApp*>(app_)->entry(label_);
    if (!entry) return;
    result = {};
    if (gtk_widget_get_mapped(entry->window)) {
      fn();
      return;
    }
    auto shown = std::make_unique<ShownCallback>(ShownCallback{std::move(fn)});
    // From release on, the signal connection owns the callback: free_shown_callback deletes it
    // once the handler is disconnected, also when the window is destroyed without having been
    // mapped.
    g_signal_connect_data(entry->window, "map-event", G_CALLBACK(on_first_map), shown.release(), free_shown_callback,
                          G_CONNECT_AFTER);
  });
  return result;
}

namespace gtk {
namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  core::run_guarded("main", posted->fn);
  // Removing the source makes GLib call free_posted, so a posted function runs once and is then
  // deleted.
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<Posted*>(data);
}

// The application handle modules hold; it outlives nothing it points to once the loop ends.
class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(GtkApp& app) : app_(app) {}

  // The script is built here, on the caller's thread, so payload need not outlive the call.
  // Success means the script was queued, not that a page ran it.
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    app_.dispatch([this, script = event_script(event, payload, "*")] { app_.broadcast_script(script, "*"); });
    return {};
  }

  // A label that no window has is not an error: broadcast_script then matches nothing. The label
  // "*" reaches every window.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    app_.dispatch([this, target = std::string(label), script = event_script(event, payload, label)] {
      app_.broadcast_script(script, target);
    });
    return {};
  }

  // A large payload is written once, on the caller's thread, into a block the web process reads:
  // it crosses to the page with no copy through the message pipe, its Base64 member as raw bytes
  // that the page encodes, and JSON.parse reads the short rest, the script parser never does. A
  // small one goes as text: a block costs more than it saves there.
  Status emit_written_to(std::string_view label, std::string_view event, const JsonWriter& payload) override {
    const std::size_t raw_size = payload.base64 ? payload.base64->bytes.size() : 0;
    // kSharedFrom is 1 << 20, or 1048576 bytes, compared with raw bytes plus JSON. With 900000 raw
    // bytes and 200000 of JSON the sum is 1100000, so a block of 1100001 is asked for: raw bytes
    // from 0, JSON from 900000, the closing zero at 1100000.
    if (raw_size + payload.size < kSharedFrom) {
      app_.dispatch([this, target = std::string(label), event = std::string(event), text = written_json(payload)] {
        app_.broadcast_event_text(event, text, target);
      });
      return {};
    }
    auto block = block_for(raw_size + payload.size + 1);
    if (!block) return fail("cannot share the payload: " + block.error());
    char* data = (*block)->data();
    std::optional<JsonWriter::Base64Member> base64;
    if (payload.base64) {
      if (raw_size != 0) std::memcpy(data, payload.base64->bytes.data(), raw_size);
      // The new span points into the block, not at the caller's bytes, which may be gone when the
      // main loop sends the event.
      base64 = JsonWriter::Base64Member{payload.base64->key, payload.base64->offset,
                                        std::span(reinterpret_cast<const std::byte*>(data), raw_size)};
    }
    payload.write(data + raw_size);
    data[raw_size + payload.size] = '\0';
    // The lambda's hold on the block keeps the use count above 1 while the event is queued, so
    // block_for does not hand it out meanwhile.
    app_.dispatch([this, target = std::string(label), event = std::string(event),
                   shared = SharedPayload{std::move(*block), payload.size, std::move(base64)}] {
      app_.broadcast_event_block(event, shared, target);
    });
    return {};
  }

  Result<std::filesystem::path> folder(AppFolder which) const override {
    const auto vars = app_.folders();
    switch (which) {
      case AppFolder::AppData:
        return vars.app_data;
      case AppFolder::AppLocal:
        return vars.app_cache;
      case AppFolder::AppLog:
        return vars.app_log;
      case AppFolder::Temp:
        return vars.temp;
    }
    return fail("unknown folder");
  }

 private:
  // From this size a written payload goes through a shared block.
  static constexpr std::size_t kSharedFrom = std::size_t{1} << 20;

  // A block that no event holds any more serves the next payload of about its size, so that a
  // relay sending one every few seconds writes into memory that is already there.
  Result<std::shared_ptr<platform::SharedBlock>> block_for(std::size_t size) {
    std::lock_guard lock(spare_mutex_);
    // A count of 1 means that only spare_ holds the block and no one else is left to copy it. The
    // block must be big enough, but not much over twice the need: a spare of 3000000 bytes serves
    // a request for 1600000, as half of it is 1500000, but not one for 1400000, which makes a new
    // block.
    if (spare_ && spare_.use_count() == 1 && spare_->size() >= size && spare_->size() / 2 <= size) return spare_;
    auto made = platform::SharedBlock::create(size);
    if (!made) return fail(std::move(made.error()));
    spare_ = std::make_shared<platform::SharedBlock>(std::move(*made));
    return spare_;
  }

  GtkApp& app_;
  // Payloads are written on the callers' threads, so several may want the spare block at once.
  std::mutex spare_mutex_;
  std::shared_ptr<platform::SharedBlock> spare_;
};

}  // namespace

GtkApp::GtkApp(AppContext context, std::vector<std::string> args, std::vector<std::unique_ptr<Plugin>> plugins,
               CommandHandler handler, bool automation)
    : context_(std::move(context)),
      args_(std::move(args)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      automation_(automation),
      main_thread_(std::this_thread::get_id()) {
  handle_ = std::make_shared<ShellAppHandle>(*this);
}

GtkApp::~GtkApp() = default;

Status GtkApp::init_folders() {
  const auto& id = context_.config.identifier;
  auto data = platform::app_data_dir(id);
  if (!data) return fail(data.error());
  auto local = platform::app_local_dir(id);
  if (!local) return fail(local.error());
  auto logs = platform::app_log_dir(id);
  if (!logs) return fail(logs.error());
  auto temp = platform::private_temp_dir(id);
  if (!temp) return fail(temp.error());
  // Set only when all four are found, so folders_ is not left half filled. The values go in by
  // position and have to follow the order of the members of FolderVars.
  folders_ = FolderVars{*temp, *data, *local, *logs};
  return {};
}

Status GtkApp::init_plugins() {
  for (auto& plugin : plugins_) {
    if (auto status = plugin->init(*this); !status) return fail(status.error());
  }
  return {};
}

namespace {

struct QuitSignal {
  GtkApp* app;
  const char* name;
};

// Runs on the main loop, never inside the signal handler.
gboolean quit_on_signal(gpointer data) {
  const auto* quit = static_cast<const QuitSignal*>(data);
  log::info(kLogTarget, std::string("[shell] ") + quit->name + " received, quitting");
  quit->app->exit(0);
}

}  // namespace

void GtkApp::quit_on_signals() {
  const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    // The high priority puts a signal ahead of functions already posted by dispatch. The GLib
    // source owns the QuitSignal and deletes it through the last argument.
    g_unix_signal_add_full(G_PRIORITY_HIGH, number, quit_on_signal, new QuitSignal{this, name},
                           [](gpointer data) { delete static_cast<QuitSignal*>(data); });
  }
}

Status GtkApp::create_windows() {
  // Needs init_folders to have run, since the views' folders lie under app_cache.
  const auto base = folders_.app_cache;
  // The views' cookies, storage and cache are the user's alone, also where an earlier run left
  // the folders open to others.
  for (const char* name : {"webview", "webview-cache"}) {
    const auto folder = base / name;
    std::error_code error;
    if (auto made = platform::create_private_dirs(folder); made) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    if (!std::filesystem::is_directory(folder, error) || error) {
      log::warn(kLogTarget, "[bridge] cannot make the web view's folder " + folder.string() + " private");
    }
  }
  auto* manager = webkit_website_data_manager_new("base-data-directory", (base / "webview").c_str(),
                                                  "base-cache-directory", (base / "webview-cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (auto installed = install_web_extension(web_context_, base / "web-extension"); !installed) {
    log::warn(kLogTarget, "[bridge] cannot install the web process extension: " + installed.error());
  }
  register_schemes(*this, web_context_);
  if (automation_) enable_automation(*this);
  for (const auto& config : context_.config.windows) {
    auto entry = create_window(*this, config);
    if (!entry) return fail(entry.error());
    windows_.emplace(config.label, std::move(*entry));
  }
  return {};
}

// The window can close right after this check. The WindowRef holds only the label, and its methods
// then report the window as not found.
std::optional<WindowRef> GtkApp::window(std::string_view label) {
  bool found = false;
  dispatch_and_wait([&] { found = entry(label) != nullptr; });
  if (!found) return std::nullopt;
  return WindowRef(*this, std::string(label));
}

// May be called from any thread. An idle source normally waits behind redraws; the default
// priority puts fn level with ordinary events instead.
void GtkApp::dispatch(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
}

void GtkApp::dispatch_and_wait(std::function<void()> fn) {
  // The main thread has to run fn itself: waiting for the loop it is blocking would never end.
  if (on_main_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  dispatch([&] {
    // The inner guard matters: if an exception got as far as the guard in run_posted, set_value
    // would be skipped and the caller would wait for ever.
    core::run_guarded("main", fn);
    done.set_value();
  });
  finished.wait();
}

void GtkApp::run() {
  // gtk_main returns once forget_window has removed the last window. exit ends the process, so run
  // does not return to its caller.
  gtk_main();
  exit(0);
}

void GtkApp::before_exit() {
  dispatch_and_wait([this] {
    // Last registered first: the store is flushed before the single-instance guard goes.
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
      // Each plugin has its own guard, so one that fails does not keep the rest from closing down.
      core::run_guarded("main", [&] { (*it)->on_exit(*this); });
    }
  });
  // Flushed by hand because _Exit and a successful exec both drop whatever stdio still buffers.
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

void GtkApp::exit(int code) {
  before_exit();
  std::_Exit(code);
}

void GtkApp::restart() {
  before_exit();
  // Returns only when the exec failed; on success the process image is replaced.
  const auto failure = platform::exec_self(args_);
  core::fatal_exit("cannot restart the program: " + failure);
}

Plugin* GtkApp::plugin(std::string_view name) {
  for (auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

// The plugin is started before it is listed, so one that fails is not offered calls. As the last
// in the list, it is tried last by route and closed first by before_exit.
Status GtkApp::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (auto status = plugin->init(*this); !status) return status;
  plugins_.push_back(std::move(plugin));
  return {};
}

// The pointer is good only until forget_window erases the entry. Work that runs later has to keep
// the label and look it up again, as post_to_load does.
WindowEntry* GtkApp::entry(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

WindowEntry* GtkApp::entry_for_view(WebKitWebView* view) {
  for (auto& [label, entry] : windows_) {
    if (entry.view == view) return &entry;
  }
  return nullptr;
}

void GtkApp::forget_window(GtkWidget* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.window == window) {
      windows_.erase(it);
      break;
    }
  }
  if (windows_.empty()) gtk_main_quit();
}

void GtkApp::broadcast_script(const std::string& script, std::string_view target) {
  for (auto& [label, entry] : windows_) {
    if (target == "*" || target == label) run_script(entry.view, script);
  }
}

void GtkApp::broadcast_event_block(std::string_view event, const SharedPayload& payload, std::string_view target) {
  for (auto& [label, entry] : windows_) {
    if (target == "*" || target == label) send_event_block(entry.view, event, payload, target);
  }
}

void GtkApp::broadcast_event_text(std::string_view event, const std::string& payload_json, std::string_view target) {
  // ref_sink turns the floating reference into an owned one. Otherwise the first window's call
  // could consume the value and the next window would be handed freed memory; this way one copy
  // serves all windows.
  GVariant* text = g_variant_ref_sink(g_variant_new_string(payload_json.c_str()));
  for (auto& [label, entry] : windows_) {
    if (target == "*" || target == label) run_event_with_text(entry.view, event, text, target);
  }
  g_variant_unref(text);
}

// Load numbers are compared when the function runs, not when it is posted: an answer for load 3 is
// dropped if the window is on load 4 by then. With an empty stale text it is dropped without a log
// line, and so it is when the window has closed.
void GtkApp::post_to_load(std::string label, std::uint64_t load, std::string script, std::string stale) {
  dispatch([this, label = std::move(label), load, script = std::move(script), stale = std::move(stale)] {
    auto* found = entry(label);
    if (!found) return;
    if (found->load == load) {
      run_script(found->view, script);
    } else if (!stale.empty()) {
      log::info(kLogTarget, stale);
    }
  });
}

// A page loaded since the call (a reload, a new web process) numbers its calls from 1 again:
// the answer to an earlier page's call would settle one of its own.
ResponderPtr GtkApp::responder_for(const WindowEntry& window, std::uint64_t id, const std::string& cmd) {
  return std::make_shared<Responder>(
      cmd, [this, label = window.label, load = window.load, id, cmd](bool ok, nlohmann::ordered_json value) {
        post_to_load(label, load, settle_script(id, ok, value),
                     "[bridge] dropped the answer to " + cmd + " for an earlier page of window " + label);
      });
}

// The channels capture label and load by value, as they can outlive the window entry. Progress
// meant for an earlier page is dropped silently, because the stale text is empty.
std::function<ProgressChannel(std::uint64_t)> GtkApp::channel_factory(const WindowEntry& window) {
  return [this, label = window.label, load = window.load](std::uint64_t channel) {
    return ProgressChannel(channel, [this, label, load, channel](std::uint64_t seq, nlohmann::ordered_json value) {
      post_to_load(label, load, channel_script(channel, seq, value), "");
    });
  };
}

void GtkApp::on_page_message(WebKitWebView* view, std::string_view text) {
  auto* window = entry_for_view(view);
  if (!window) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string_view page = uri ? uri : "";
  // The slash is part of the test so that a longer host name that merely starts with kAppOrigin
  // does not pass. A view without an address has an empty page and is refused too.
  if (!page.starts_with(std::string(kAppOrigin) + "/")) {
    log::warn(kLogTarget, "[bridge] refused a call from " + std::string(page));
    return;
  }
  auto message = parse_page_message(text);
  if (!message) {
    // Only a call this load's page made is answered: a wrong token must not settle its calls.
    const auto& error = message.error();
    if (error.id && error.token == window->token) {
      responder_for(*window, *error.id, "?")->reject(error.text);
    } else {
      log::warn(kLogTarget, "[bridge] dropped a message: " + error.text);
    }
    return;
  }
  if (message->token != window->token) {
    log::warn(kLogTarget, "[bridge] dropped a call with a wrong token from " + std::string(page));
    return;
  }
  route(*window, std::move(*message));
}

void GtkApp::route(WindowEntry& window, PageMessage&& message) {
  // Made first, so that each outcome below, the catch included, can answer the page.
  auto responder = responder_for(window, message.id, message.cmd);
  constexpr std::string_view kPluginPrefix = "plugin:";
  const std::string not_found = "Command " + message.cmd + " not found";
  try {
    if (!std::string_view(message.cmd).starts_with(kPluginPrefix)) {
      CommandRequest request{
          message.cmd,
          std::move(message.args),
          message.bytes_payload,
          window.label,
          responder,
          channel_factory(window),
          [this, label = window.label](std::string_view path) { return save_choices_.contains(label, path); }};
      // A handler that returns false does not know the command, which is answered like having no
      // handler at all.
      if (!handler_ || !handler_(request)) responder->reject(not_found);
      return;
    }
    const std::string_view rest = std::string_view(message.cmd).substr(kPluginPrefix.size());
    // For plugin:window|set_title, rest is window|set_title and bar is 6, which gives the plugin
    // window and the op set_title. Plugin commands take JSON arguments only, so a byte payload is
    // turned down.
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || message.bytes_payload) {
      responder->reject(not_found);
      return;
    }
    PluginCall call{std::string(rest.substr(0, bar)),
                    std::string(rest.substr(bar + 1)),
                    std::move(message.args),
                    window.label,
                    responder,
                    channel_factory(window),
                    nullptr};
    static const PermissionSet kNothing;
    // The permissions are those of the calling window, and a window that is not listed has none.
    // The check comes before any plugin sees the call.
    const auto granted = context_.permissions.find(window.label);
    const PermissionSet& set = granted == context_.permissions.end() ? kNothing : granted->second;
    if (!is_granted(set, call.plugin, call.op)) {
      responder->reject(not_allowed_text(call.plugin, call.op, window.label));
      return;
    }
    // set is captured by reference: it is either the static empty set or an entry of context_,
    // which lives as long as the app.
    call.check_scope = [this, &set, plugin = call.plugin, op = call.op](const std::filesystem::path& path) {
      return check_scope(set, plugin, op, path, folders_);
    };
    if (handle_core_plugin(*this, call)) return;
    // A plugin that returns false passes the call on, so several may share a name; the first to
    // accept it wins.
    for (auto& plugin : plugins_) {
      if (plugin->name() == call.plugin && plugin->handle(*this, call)) return;
    }
    responder->reject(not_found);
  } catch (...) {
    // message.cmd can still be read here because only args is moved out of the message above.
    const std::string what = core::current_exception_text();
    core::report_panic("main", what);
    responder->reject("command " + message.cmd + " failed: " + what);
  }
}

}  // namespace gtk
}  // namespace tavrix::shell
