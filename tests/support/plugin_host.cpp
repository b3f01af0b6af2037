/*
 * Serves a queue of functions on one thread that stands in for the main thread. Plug-in set-up,
 * exit steps and page calls that pass the permission check go through it, so they run one at a
 * time in the order posted. The mutex guards the queue and the stop flag but not plugins_: add()
 * changes that list on the calling thread once init is over, so no page call may be running then.
 */
#include "support/plugin_host.hpp"

#include <future>

#include "build_settings.hpp"
#include "shell/permissions.hpp"

namespace tavrix::testing {

namespace fs = std::filesystem;

shell::FolderVars folders_under(const fs::path& root, const std::string& identifier) {
  shell::FolderVars vars{root / "tmp", root / "config" / identifier, root / "data" / identifier,
                         root / "data" / identifier / "logs"};
  for (const auto& dir : {vars.temp, vars.app_data, vars.app_cache, vars.app_log}) fs::create_directories(dir);
  return vars;
}

std::unique_ptr<PluginHost> host_with_plugin(shell::AppContext context, const fs::path& root,
                                             std::unique_ptr<shell::Plugin> plugin) {
  auto host = std::make_unique<PluginHost>(std::move(context), folders_under(root, std::string(build::kIdentifier)));
  if (!host->add(std::move(plugin))) return nullptr;
  return host;
}

PluginHost::PluginHost(shell::AppContext context, shell::FolderVars folders)
    : HeadlessApp(std::move(context), std::move(folders), {"tavrix"}) {
  // Started in the body, when the mutex, queue and flag that loop() uses already exist.
  loop_ = std::thread([this] { loop(); });
}

PluginHost::~PluginHost() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  loop_.join();
  // Plug-ins end on the test's thread, after the loop: their own threads join here.
  plugins_.clear();
}

void PluginHost::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping ends the loop only once the queue is empty, so functions already posted still run
    // before the destructor's join returns.
    if (queue_.empty()) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while fn runs, because fn may call dispatch(), which takes the same non-recursive
    // mutex.
    lock.unlock();
    fn();
    lock.lock();
  }
}

void PluginHost::dispatch(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  changed_.notify_all();
}

void PluginHost::dispatch_and_wait(std::function<void()> fn) {
  // Queueing from the main thread would wait for a function that only this same thread can run.
  if (on_main_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  dispatch([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

shell::Plugin* PluginHost::plugin(std::string_view name) {
  for (auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

Status PluginHost::add(std::unique_ptr<shell::Plugin> plugin) {
  Status status;
  dispatch_and_wait([&] { status = plugin->init(*this); });
  if (status) plugins_.push_back(std::move(plugin));
  return status;
}

void PluginHost::run_exit_steps() {
  dispatch_and_wait([this] {
    for (auto& plugin : plugins_) plugin->on_exit(*this);
  });
}

Answer PluginHost::call(const std::string& plugin, const std::string& op, nlohmann::json args, const std::string& label,
                        std::chrono::milliseconds bound) {
  // Shared with the responder's callback, so an answer that comes after the bound still has a
  // promise to set.
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  auto responder = std::make_shared<shell::Responder>("plugin:" + plugin + "|" + op,
                                                      [answer](bool ok, nlohmann::ordered_json value) {
                                                        answer->set_value(Answer{ok, std::move(value), false});
                                                      });
  // Static because check_scope keeps a reference to the set, which a plug-in may use after this
  // call has timed out.
  static const shell::PermissionSet kNothing;
  const auto found = context_.permissions.find(label);
  const shell::PermissionSet& set = found == context_.permissions.end() ? kNothing : found->second;
  if (!shell::is_granted(set, plugin, op)) {
    responder->reject(shell::not_allowed_text(plugin, op, label));
  } else {
    shell::PluginCall call{plugin, op, std::move(args), label, responder, nullptr, nullptr};
    call.check_scope = [this, &set, plugin, op](const fs::path& path) {
      return shell::check_scope(set, plugin, op, path, folders_);
    };
    dispatch([this, call = std::move(call)]() mutable {
      for (auto& item : plugins_) {
        // A false from handle() moves on to the next plug-in and, with none left, ends in the same
        // rejection as an unknown name.
        if (item->name() == call.plugin && item->handle(*this, call)) return;
      }
      call.responder->reject("Command plugin:" + call.plugin + "|" + call.op + " not found");
    });
  }
  responder.reset();
  if (future.wait_for(bound) != std::future_status::ready) return Answer{false, nullptr, true};
  return future.get();
}

}  // namespace tavrix::testing
