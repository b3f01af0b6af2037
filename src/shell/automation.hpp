// The automation flag WebKitWebDriver starts the program with: only such runs allow automation
// and serve the test hooks.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tavrix::shell {

inline bool automation_requested(const std::vector<std::string>& args) {
  return std::ranges::find(args, "--automation") != args.end();
}

}  // namespace tavrix::shell
