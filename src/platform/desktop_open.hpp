// Hands a URL or a path to the desktop's own program for it (browser, mail client, file manager).
#pragma once

#include <string>

#include "core/result.hpp"
#include "platform/spawn.hpp"

namespace tavrix::platform {

// The program that opens things; on Linux "xdg-open", looked up through PATH.
std::string desktop_opener();

// Starts the desktop opener with target as its one argument (no shell) and returns once it
// started; its failure to start is the error ("cannot start xdg-open: ..."). When it ends with a
// failure later, however late, on_failure gets the text ("xdg-open exited with code 4").
Status open_with_desktop(const std::string& target, LaunchFailure on_failure);

}  // namespace tavrix::platform
