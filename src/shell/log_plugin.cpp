/*
 * Takes the page's log lines into the application's logger. init opens the logger with a file sink
 * in the app's log folder, built from the settings the plug-in was made with; afterwards handle
 * checks each "log" call, maps its numeric level and writes the line.
 */
#include "shell/log_plugin.hpp"

#include "platform/folders.hpp"

namespace tavrix::shell {
namespace {

class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(LogPluginSettings settings) : settings_(std::move(settings)) {}

  std::string name() const override { return "log"; }

  Status init(App& app) override {
    log::LoggerConfig config;
    config.level = settings_.level;
    config.file = log::FileSinkConfig{app.folders().app_log, settings_.file_base_name, settings_.max_file_size};
    // Our folders are the user's alone; a folder that cannot be made is reported by the logger.
    (void)platform::create_private_dirs(app.folders().app_log);
    return log::init(std::move(config));
  }

  bool handle(App&, PluginCall& call) override {
    // False leaves the responder untouched, so any other op stays unanswered here.
    if (call.op != "log") return false;
    const auto& args = call.args;
    const auto message = args.find("message");
    if (message == args.end() || !message->is_string()) {
      call.responder->reject("invalid args `message` for command `log`: expected a string");
      return true;
    }
    const auto level = args.find("level");
    const auto target = args.find("target");
    // Only message is required. A missing or mistyped level or target falls back instead of
    // refusing the line: level "5" given as text counts as 3, which is logged as Info.
    log::write(page_log_level(level != args.end() && level->is_number_integer() ? level->get<int>() : 3),
               target != args.end() && target->is_string() ? target->get<std::string>() : "webview",
               message->get<std::string>());
    call.responder->resolve(nullptr);
    return true;
  }

 private:
  LogPluginSettings settings_;
};

}  // namespace

// 3 has no case of its own and reaches default, together with values such as 0 or 6.
log::Level page_log_level(int level) {
  switch (level) {
    case 1:
      return log::Level::Trace;
    case 2:
      return log::Level::Debug;
    case 4:
      return log::Level::Warn;
    case 5:
      return log::Level::Error;
    default:
      return log::Level::Info;
  }
}

std::unique_ptr<Plugin> make_log_plugin(LogPluginSettings settings) {
  return std::make_unique<LogPlugin>(std::move(settings));
}

}  // namespace tavrix::shell
