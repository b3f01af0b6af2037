// Calls a shell plug-in as the bridge would, without a window: the answer and the channel
// messages are recorded, and a test waits for them with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "support/headless_app.hpp"

namespace tavrix::testing {

// Every call runs inline on the caller's thread, which counts as the main thread.
class FakeShellApp final : public HeadlessApp {
 public:
  FakeShellApp(shell::AppContext context, shell::FolderVars folders)
      : HeadlessApp(std::move(context), std::move(folders)) {}

  bool on_main_thread() const override { return true; }
  void dispatch(std::function<void()> fn) override { fn(); }
  void dispatch_and_wait(std::function<void()> fn) override { fn(); }
  shell::Plugin* plugin(std::string_view) override { return nullptr; }
  Status add_plugin(std::unique_ptr<shell::Plugin>) override { return fail("not here"); }

  shell::AppContext& mutable_context() { return context_; }
};

// One call in flight.
class PluginCallRecord {
 public:
  struct Answer {
    bool ok = false;
    nlohmann::ordered_json value;
  };

  void on_answer(bool ok, nlohmann::ordered_json value) {
    std::lock_guard lock(mutex_);
    answers_ += 1;
    answer_ = Answer{ok, std::move(value)};
    changed_.notify_all();
  }
  void on_message(std::uint64_t seq, nlohmann::ordered_json value) {
    std::lock_guard lock(mutex_);
    if (answers_ > 0) message_after_answer_ = true;
    if (seq != messages_.size()) out_of_order_ = true;
    messages_.push_back(std::move(value));
    changed_.notify_all();
  }

  // The answer, or nullopt when none came within the bound.
  std::optional<Answer> wait(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, bound, [&] { return answers_ > 0; })) return std::nullopt;
    return answer_;
  }
  bool wait_messages(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return messages_.size() >= count || answers_ > 0; }) &&
           messages_.size() >= count;
  }
  std::vector<nlohmann::ordered_json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  int answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  bool message_after_answer() const {
    std::lock_guard lock(mutex_);
    return message_after_answer_;
  }
  bool out_of_order() const {
    std::lock_guard lock(mutex_);
    return out_of_order_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int answers_ = 0;
  Answer answer_;
  std::vector<nlohmann::ordered_json> messages_;
  bool message_after_answer_ = false;
  bool out_of_order_ = false;
};

// Starts plugin.handle with the arguments as the page would send them; a channel argument
// is "__CHANNEL__:<id>" and its messages land in the record.
inline std::shared_ptr<PluginCallRecord> start_plugin_call(shell::App& app, shell::Plugin& plugin,
                                                           const std::string& op, nlohmann::json args,
                                                           const std::string& window = "main") {
  auto record = std::make_shared<PluginCallRecord>();
  shell::PluginCall call;
  call.plugin = plugin.name();
  call.op = op;
  call.args = std::move(args);
  call.window_label = window;
  call.responder = std::make_shared<shell::Responder>(
      "plugin:" + plugin.name() + "|" + op,
      [record](bool ok, nlohmann::ordered_json value) { record->on_answer(ok, std::move(value)); });
  call.channel = [record](std::uint64_t id) {
    return shell::ProgressChannel(
        id, [record](std::uint64_t seq, nlohmann::ordered_json value) { record->on_message(seq, std::move(value)); });
  };
  // The window's scopes, as the bridge checks them.
  call.check_scope = [&app, plugin = call.plugin, op, window](const std::filesystem::path& path) -> Status {
    static const shell::PermissionSet kNothing;
    const auto& permissions = app.context().permissions;
    const auto found = permissions.find(window);
    const shell::PermissionSet& set = found == permissions.end() ? kNothing : found->second;
    return shell::check_scope(set, plugin, op, path, app.folders());
  };
  if (!plugin.handle(app, call)) call.responder->reject("not handled");
  return record;
}

}  // namespace tavrix::testing
