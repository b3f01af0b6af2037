#include "platform/desktop_open.hpp"

#include <utility>

namespace tavrix::platform {

std::string desktop_opener() {
  return "xdg-open";
}

Status open_with_desktop(const std::string& target, LaunchFailure on_failure) {
  const std::string program = desktop_opener();
  // The opener may outlive us as the browser's parent: it runs in its own group.
  const DetachedLaunch launch{.program = program, .args = {target}, .search_path = true};
  if (auto started = launch_reported(launch, std::move(on_failure)); !started) {
    return fail("cannot start " + program + ": " + started.error());
  }
  return {};
}

}  // namespace tavrix::platform
