// Shared between the GTK/WebKit sources of the shell; never included outside src/shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "platform/shared_block.hpp"
#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell::gtk {

inline constexpr std::string_view kAppScheme = "tavrix-app";
inline constexpr std::string_view kMediaScheme = "tavrix-asset";
inline constexpr std::string_view kAppOrigin = "tavrix-app://localhost";
inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::shell";

struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string token;
  // Counts the page loads; an answer goes only to the load whose page made the call.
  std::uint64_t load = 0;
};

class GtkApp;

// Creates the window and its webview from the configuration (hidden when so configured).
Result<WindowEntry> create_window(GtkApp& app, const WindowConfig& config);
// Lets WebKitWebDriver drive the configured windows.
void enable_automation(GtkApp& app);
// Evaluates a script in a window's page; main thread only.
void run_script(WebKitWebView* view, const std::string& script);
// Delivers an event whose payload is JSON text (a string GVariant) as a function argument, so
// that the page parses it as JSON, never as script; main thread only.
void run_event_with_text(WebKitWebView* view, std::string_view event, GVariant* payload_json, std::string_view target);
// Has WebKit load our web process extension, written into this folder; before any view exists.
Status install_web_extension(WebKitWebContext* context, const std::filesystem::path& folder);
// A payload in a shared block: the raw bytes of its Base64 member first (none without one), then
// text_size bytes of its text with the member's characters left out, then a NUL. The member's
// bytes refer to the block.
struct SharedPayload {
  std::shared_ptr<const platform::SharedBlock> block;
  std::size_t text_size = 0;
  std::optional<JsonWriter::Base64Member> base64;
};
// Delivers an event through the web process extension, which reads the block, parses the text
// as JSON in the page and encodes the member's bytes there. Where no extension takes it,
// run_event_with_text delivers the whole text. Main thread only.
void send_event_block(WebKitWebView* view, std::string_view event, const SharedPayload& payload,
                      std::string_view target);
// Opens the page's file inputs in a file chooser of ours, over the window with this label.
void handle_file_inputs(GtkApp& app, WebKitWebView* view, const std::string& label);
// Registers the app and media schemes on the web context.
void register_schemes(GtkApp& app, WebKitWebContext* context);
// The page's operations on windows and events, served by the shell itself.
bool handle_core_plugin(GtkApp& app, PluginCall& call);

class GtkApp final : public App {
 public:
  GtkApp(AppContext context, std::vector<std::string> args, std::vector<std::unique_ptr<Plugin>> plugins,
         CommandHandler handler, bool automation);
  ~GtkApp() override;

  const AppContext& context() const override { return context_; }
  AppHandlePtr handle() const override { return handle_; }
  const std::vector<std::string>& args() const override { return args_; }
  FolderVars folders() const override { return folders_; }
  std::optional<WindowRef> window(std::string_view label) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void dispatch(std::function<void()> fn) override;
  void dispatch_and_wait(std::function<void()> fn) override;
  [[noreturn]] void run() override;
  [[noreturn]] void exit(int code) override;
  [[noreturn]] void restart() override;
  Plugin* plugin(std::string_view name) override;
  SaveChoices& save_choices() override { return save_choices_; }
  Status add_plugin(std::unique_ptr<Plugin> plugin) override;

  Status init_folders();
  Status init_plugins();
  // SIGTERM, SIGINT and SIGHUP end the program through exit(0), from the event loop.
  void quit_on_signals();
  Status create_windows();
  WebKitWebContext* web_context() const { return web_context_; }
  bool automation() const { return automation_; }

  // Main thread only.
  WindowEntry* entry(std::string_view label);
  WindowEntry* entry_for_view(WebKitWebView* view);
  void forget_window(GtkWidget* window);
  void on_page_message(WebKitWebView* view, std::string_view text);
  void broadcast_script(const std::string& script, std::string_view target);
  // Runs the script in the window's page while it is the given load's; `stale` is logged
  // where a later load took its place (nothing when empty).
  void post_to_load(std::string label, std::uint64_t load, std::string script, std::string stale);
  void broadcast_event_block(std::string_view event, const SharedPayload& payload, std::string_view target);
  void broadcast_event_text(std::string_view event, const std::string& payload_json, std::string_view target);
  // Keeps an object (a tray icon, ...) until the application ends.
  void keep_alive(std::shared_ptr<void> object) { kept_.push_back(std::move(object)); }

 private:
  void route(WindowEntry& entry, PageMessage&& message);
  void before_exit();
  std::function<ProgressChannel(std::uint64_t)> channel_factory(const WindowEntry& window);
  ResponderPtr responder_for(const WindowEntry& window, std::uint64_t id, const std::string& cmd);

  AppContext context_;
  std::vector<std::string> args_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  bool automation_;
  std::thread::id main_thread_;
  FolderVars folders_;
  SaveChoices save_choices_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, WindowEntry, std::less<>> windows_;
  AppHandlePtr handle_;
  std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace tavrix::shell::gtk
