// Hands a URL or a path to the desktop's own program for it (browser, mail client, file manager).
#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"

namespace tavrix::platform {

// The program that opens things; on Linux "xdg-open", looked up through PATH.
std::string desktop_opener();

// Starts the desktop opener with target as its one argument (no shell) and waits up to bound
// for it to end. A non-zero exit within the bound fails ("xdg-open exited with code 4");
// an opener still running after it counts as started and is reaped in the background.
Status open_with_desktop(const std::string& target, std::chrono::milliseconds bound);

}  // namespace tavrix::platform
