// Programs started and left to run on their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tavrix::platform {

struct DetachedLaunch {
  std::filesystem::path program;  // relative: to the current folder
  std::vector<std::string> args;  // after the program itself
  std::optional<std::filesystem::path> working_dir;
  bool search_path = false;  // program is a bare name looked up on PATH
};

// Starts the program with this process's environment and standard handles and returns at
// once; nothing of the child stays open here (it is reaped in the background when it ends).
// Fails with the system's text ("<message> (os error N)") when it cannot start.
Status launch_detached(const DetachedLaunch& launch);

// What a program launched with launch_reported ended with ("xdg-open exited with code 4").
using LaunchFailure = std::function<void(const std::string& failure)>;

// As launch_detached; when the program ends with a non-zero exit or a signal, however late,
// on_failure gets the text on the thread that reaped it. Nothing waits for the program here.
Status launch_reported(const DetachedLaunch& launch, LaunchFailure on_failure);

// The program that shows a folder to the user, looked up on PATH: explorer on Windows,
// xdg-open on Linux.
std::string file_manager_program();

}  // namespace tavrix::platform
