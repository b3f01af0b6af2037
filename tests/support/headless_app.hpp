// What every windowless App of the tests answers alike: the context, folders and arguments it
// was given, no windows, and the handle a test sets (none by default). Running the event loop or ending the process is
// not a test's to do, so those abort. How the "main thread" works is left to each host.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace tavrix::testing {

class HeadlessApp : public shell::App {
 public:
  HeadlessApp(shell::AppContext context, shell::FolderVars folders, std::vector<std::string> args = {})
      : context_(std::move(context)), folders_(std::move(folders)), args_(std::move(args)) {}

  const shell::AppContext& context() const override { return context_; }
  AppHandlePtr handle() const override { return handle_; }
  // What handle() answers from now on (none until set).
  void set_handle(AppHandlePtr handle) { handle_ = std::move(handle); }
  const std::vector<std::string>& args() const override { return args_; }
  shell::FolderVars folders() const override { return folders_; }
  std::optional<shell::WindowRef> window(std::string_view) override { return std::nullopt; }
  [[noreturn]] void run() override { std::abort(); }
  [[noreturn]] void exit(int) override { std::abort(); }
  [[noreturn]] void restart() override { std::abort(); }
  shell::SaveChoices& save_choices() override { return save_choices_; }

 protected:
  shell::AppContext context_;
  shell::FolderVars folders_;
  std::vector<std::string> args_;
  shell::SaveChoices save_choices_;
  AppHandlePtr handle_;
};

}  // namespace tavrix::testing
