// A window whose web process ends (a crash, the memory limit, an API call) gets its page loaded
// again; one whose process keeps ending is left with a plain text instead of a reload loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrix::shell {

// So many ends within so long stop the reloads.
struct PageRestartLimits {
  std::size_t ends = 3;
  std::chrono::steady_clock::duration within = std::chrono::seconds(60);
};

class PageRestarts {
 public:
  explicit PageRestarts(PageRestartLimits limits = {}) : limits_(limits) {}

  // Counts an end of the web process at `now`: true when the page is to be loaded again; false
  // once the limits' number of ends fell within their span, and at every end after that.
  bool reload_after_end(std::chrono::steady_clock::time_point now);
  const PageRestartLimits& limits() const { return limits_; }

 private:
  PageRestartLimits limits_;
  std::deque<std::chrono::steady_clock::time_point> ends_;
  bool stopped_ = false;
};

// The window's text once its page is not loaded again, in the page's language as the page
// picks it from its stored preferences: English where "locale" is "en", else French.
std::string page_stopped_text(const std::optional<nlohmann::ordered_json>& preferences, std::string_view product);

}  // namespace tavrix::shell
