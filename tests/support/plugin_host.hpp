// Drives a shell plug-in's page operations without a window: an App whose "main thread" is a
// thread of its own, calls checked against the product's permission sets as the bridge checks
// them, and answers awaited with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "support/headless_app.hpp"

namespace tavrix::testing {

struct Answer {
  bool ok = false;
  nlohmann::ordered_json value;  // the value, or the error text
  bool timed_out = false;

  std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : std::string(); }
};

// The application folders under root: tmp, config/<id>, data/<id>, data/<id>/logs (created).
shell::FolderVars folders_under(const std::filesystem::path& root, const std::string& identifier);

class PluginHost;

// A host with the product's folders under root (folders_under with the build's identifier) and
// the one plug-in added; null when the plug-in's set-up failed.
std::unique_ptr<PluginHost> host_with_plugin(shell::AppContext context, const std::filesystem::path& root,
                                             std::unique_ptr<shell::Plugin> plugin);

class PluginHost final : public HeadlessApp {
 public:
  PluginHost(shell::AppContext context, shell::FolderVars folders);
  ~PluginHost() override;

  // Initialises the plug-in on the main thread and keeps it.
  Status add(std::unique_ptr<shell::Plugin> plugin);
  // Calls "plugin:<plugin>|<op>" from the window with this label and waits for the answer.
  Answer call(const std::string& plugin, const std::string& op, nlohmann::json args, const std::string& label = "main",
              std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Runs every plug-in's on_exit on the main thread, as the shell does before exit and restart.
  void run_exit_steps();

  bool on_main_thread() const override { return std::this_thread::get_id() == loop_.get_id(); }
  void dispatch(std::function<void()> fn) override;
  void dispatch_and_wait(std::function<void()> fn) override;
  shell::Plugin* plugin(std::string_view name) override;
  Status add_plugin(std::unique_ptr<shell::Plugin> plugin) override { return add(std::move(plugin)); }

 private:
  void loop();

  std::vector<std::unique_ptr<shell::Plugin>> plugins_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread loop_;
};

}  // namespace tavrix::testing
