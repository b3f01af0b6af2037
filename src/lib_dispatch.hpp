// The command table: the commands the page calls by name, how each takes its arguments and
// where its work runs (light: on the calling main thread; task: on the worker pool; blocking:
// decoded on the worker pool, worked on the blocking pool). commands.json declares each name,
// mode and argument record; tests/lib_dispatch_test.cpp holds this table to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::lib {

enum class CommandMode { Light, Task, Blocking };

// The page's settings store in the app data folder, which names the VPX programs.
inline constexpr std::string_view kSettingsFileName = "app.json";

// A call whose arguments were all taken: runs once, where the command's mode says.
using CommandWork = std::function<Result<nlohmann::ordered_json>()>;

// One recognised call while its arguments are taken. Cheap; lives only while decoding.
class CommandCall {
 public:
  CommandCall(const nlohmann::json& args, bool bytes_payload, std::string_view name, AppHandlePtr app,
              std::function<shell::ProgressChannel(std::uint64_t)> channels,
              shell::SaveChoiceCheck chosen_for_saving = nullptr)
      : args_(args, bytes_payload, name),
        app_(std::move(app)),
        channels_(std::move(channels)),
        chosen_for_saving_(std::move(chosen_for_saving)) {}

  const command_args::ArgReader& args() const { return args_; }
  // The implicit application argument; never read from the arguments, null before the
  // setup routine stored one.
  Result<AppHandlePtr> app() const { return app_; }
  // A progress channel argument as the page serialises it ("__CHANNEL__:<id>").
  Result<shell::ProgressChannel> progress_channel(std::string_view key) const;
  // Whether the save dialog gave the calling page this path; never when the shell gave no check.
  shell::SaveChoiceCheck chosen_for_saving() const {
    return [check = chosen_for_saving_](std::string_view path) { return check && check(path); };
  }

 private:
  command_args::ArgReader args_;
  AppHandlePtr app_;
  std::function<shell::ProgressChannel(std::uint64_t)> channels_;
  shell::SaveChoiceCheck chosen_for_saving_;
};

struct CommandSpec {
  std::string name;
  CommandMode mode = CommandMode::Task;
  // Put before the join error's text when the blocking job does not finish; may be empty.
  std::string join_prefix;
  // Takes the arguments in the command's order (first failure wins) and binds them to the work.
  std::function<Result<CommandWork>(const CommandCall&)> decode;
  // When set, a blocking job that does not finish is answered with this value of the join
  // error's text instead of the prefixed error.
  std::function<nlohmann::ordered_json(const std::string& join_text)> join_answer;
};

using CommandTable = std::vector<CommandSpec>;

// The program's commands, as commands.json declares them.
const CommandTable& command_table();

// Answers the request through the table's entry of that exact name and returns true, or returns
// false and leaves the request untouched. Every handled call is answered exactly once, also when
// its work throws. Called on the main thread; the table may go away once this returns.
bool dispatch_with(const CommandTable& table, shell::CommandRequest& request);

// The application handle handed to the commands that take one; thread-safe.
void set_command_app_handle(AppHandlePtr app);
AppHandlePtr command_app_handle();

}  // namespace tavrix::lib
