// Our window shell: windows by label, the page bridge, plug-ins and the event loop.
// Only the main thread touches windows; every other thread goes through App::dispatch.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "shell/app_config.hpp"
#include "shell/permissions.hpp"

namespace tavrix::shell {

class App;

// Answers one page call exactly once; thread-safe. A responder dropped without an answer
// answers with an error so the page's promise never hangs.
class Responder {
 public:
  using Send = std::function<void(bool ok, nlohmann::ordered_json value)>;
  Responder(std::string command, Send send);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(nlohmann::ordered_json value);
  void reject(std::string text);
  bool answered() const { return answered_.load(); }

 private:
  bool claim();
  std::string command_;
  Send send_;
  std::atomic<bool> answered_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

// A page callback that receives values while a command runs; copyable, thread-safe.
// Values sent before the command answers reach the page before the answer.
class ProgressChannel {
 public:
  using Send = std::function<void(std::uint64_t seq, nlohmann::ordered_json value)>;
  ProgressChannel() = default;
  ProgressChannel(std::uint64_t id, Send send);
  std::uint64_t id() const { return id_; }
  void send(nlohmann::ordered_json value) const;

 private:
  struct State {
    Send send;
    std::atomic<std::uint64_t> next{0};
  };
  std::uint64_t id_ = 0;
  std::shared_ptr<State> state_;
};

// Whether a text is a path the save dialog gave the calling window's page in this run.
using SaveChoiceCheck = std::function<bool(std::string_view path)>;

// One call of a program command from a page.
struct CommandRequest {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;
  std::string window_label;
  ResponderPtr responder;
  std::function<ProgressChannel(std::uint64_t id)> channel;
  // None means no path was ever chosen.
  SaveChoiceCheck chosen_for_saving;
};

// The paths the save dialog answered to each window's current page, text for text. A new page
// load of the window starts with none. Thread-safe.
class SaveChoices {
 public:
  void add(const std::string& label, std::string path);
  bool contains(const std::string& label, std::string_view path) const;
  void forget(const std::string& label);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> paths_;
};

// Answers the request (now or later) and returns true, or returns false when no command has the name.
using CommandHandler = std::function<bool(CommandRequest& request)>;
using SetupHook = std::function<Status(App& app)>;
using SingleInstanceCallback = std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// One call of a plug-in operation ("plugin:<plugin>|<op>"), already granted to the window.
struct PluginCall {
  std::string plugin;
  std::string op;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  ResponderPtr responder;
  std::function<ProgressChannel(std::uint64_t id)> channel;
  // Checks a path argument against the window's scopes for this operation.
  std::function<Status(const std::filesystem::path& path)> check_scope;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Runs while the application is built, in registration order; an error stops the build.
  virtual Status init(App& /*app*/) { return {}; }
  // Answers the call and returns true, or false when the plug-in has no such operation.
  virtual bool handle(App& /*app*/, PluginCall& /*call*/) { return false; }
  // Runs on the main thread before the process exits or restarts (flush files, release locks).
  virtual void on_exit(App& /*app*/) {}
};

class WindowRef {
 public:
  explicit WindowRef(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  // Each call runs on the main thread (inline when already there) and reports a missing window.
  Status show() const;
  Status hide() const;
  Status unminimize() const;
  Status set_focus() const;
  Result<bool> is_visible() const;
  // Runs fn once on the main thread once the window is on screen (at once when it is already).
  Status when_shown(std::function<void()> fn) const;

 private:
  App* app_;
  std::string label_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Names in the order they were registered (plug-ins, "setup", "invoke_handler").
  const std::vector<std::string>& registration_order() const;

  // Initialises the toolkit and the plug-ins, runs the setup hook and creates the configured
  // windows. Must run on the main thread, once.
  Result<std::unique_ptr<App>> build(AppContext context, std::vector<std::string> args);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  virtual ~App() = default;

  virtual const AppContext& context() const = 0;
  virtual AppHandlePtr handle() const = 0;
  virtual const std::vector<std::string>& args() const = 0;
  virtual FolderVars folders() const = 0;
  virtual std::optional<WindowRef> window(std::string_view label) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs fn on the main thread; posts from one thread run in the order they were made.
  virtual void dispatch(std::function<void()> fn) = 0;
  // Runs fn on the main thread and waits for it (inline when already there).
  virtual void dispatch_and_wait(std::function<void()> fn) = 0;
  // Hands the main thread to the event loop; the process ends from inside it.
  [[noreturn]] virtual void run() = 0;
  // Ends the process from any thread after every plug-in's on_exit and a log flush.
  [[noreturn]] virtual void exit(int code) = 0;
  // Replaces the process with a new copy of the program (same arguments) after the same steps.
  [[noreturn]] virtual void restart() = 0;
  // The save dialog's answers per window, which write_text_file accepts.
  virtual SaveChoices& save_choices() = 0;
  // Plug-ins registered on this application, for plug-ins that need each other.
  virtual Plugin* plugin(std::string_view name) = 0;
  // Registers and initialises a plug-in while the application is built (the setup routine's).
  virtual Status add_plugin(std::unique_ptr<Plugin> plugin) = 0;
};

}  // namespace tavrix::shell
