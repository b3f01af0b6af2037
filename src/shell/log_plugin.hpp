// The logging plug-in: opens the log file when the application is built and takes the page's lines.
#pragma once

#include <memory>

#include "core/log.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

struct LogPluginSettings {
  log::Level level = log::Level::Info;
  std::string file_base_name = "tavrix";
  std::uint64_t max_file_size = 40000;
};

std::unique_ptr<Plugin> make_log_plugin(LogPluginSettings settings);

// The page's numeric levels (1 trace ... 5 error); anything else is Info.
log::Level page_log_level(int level);

}  // namespace tavrix::shell
