/*
 * Lets one copy of a program run per application identifier. At init the plug-in asks the platform
 * layer for a guard and then keeps it, ends this process because another copy took the message, or
 * goes on without one. Messages from later starts come in through on_message, which passes them to
 * the callback by way of app.dispatch.
 */
#include "shell/single_instance.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/log.hpp"
#include "platform/single_instance.hpp"

namespace tavrix::shell {
namespace {

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::shell";

std::string working_folder() {
  // The error_code overload turns a failure, such as a deleted folder, into an empty string
  // instead of an exception.
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SingleInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string name() const override { return std::string(kSingleInstancePluginName); }

  Status init(App& app) override {
    const platform::InstanceMessage mine{app.args(), working_folder()};
    auto on_message = [&app, callback = callback_](platform::InstanceMessage message) {
      if (!callback) return;
      app.dispatch([&app, callback, message = std::move(message)]() mutable {
        callback(app, std::move(message.args), std::move(message.cwd));
      });
    };
    auto outcome = platform::acquire_single_instance(app.context().config.identifier, mine, std::move(on_message));
    if (!outcome) {
      // Better a second window than no window at all.
      log::warn(kLogTarget, "[single-instance] running without the single-instance guard: " + outcome.error());
      return {};
    }
    if (auto* forwarded = std::get_if<platform::Forwarded>(&*outcome)) {
      if (!forwarded->accepted) std::fputs("the running copy of the program refused this start\n", stderr);
      // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
      // flushed by hand.
      std::fflush(stderr);
      std::_Exit(0);
    }
    guard_ = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*outcome));
    return {};
  }

  void on_exit(App&) override {
    // There is no guard when acquiring it failed in init.
    if (guard_) guard_->release();
  }

 private:
  SingleInstanceCallback callback_;
  std::unique_ptr<platform::InstanceGuard> guard_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SingleInstanceCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace tavrix::shell
