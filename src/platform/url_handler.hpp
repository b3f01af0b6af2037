// Makes the program the desktop's handler of its own URL schemes, so that opening such a URL
// (from a browser or a file manager) starts the program with the URL as its one argument.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

struct UrlHandler {
  std::string identifier;
  std::string product_name;
  std::vector<std::string> schemes;
  std::filesystem::path program;
};

// Registers the handler for the current user; registering again replaces the earlier entry.
Status register_url_handler(const UrlHandler& handler);

}  // namespace tavrix::platform
