// Programs started and left to run on their own.
#pragma once

#include <chrono>
#include <filesystem>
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

// As launch_detached, then waits up to bound for the program to end: a non-zero exit or a signal
// within it fails ("xdg-open exited with code 4"); a program still running then counts as started,
// and its failure after that is logged rather than lost.
Status launch_watched(const DetachedLaunch& launch, std::chrono::milliseconds bound);

// The program that shows a folder to the user, looked up on PATH: explorer on Windows,
// xdg-open on Linux.
std::string file_manager_program();

}  // namespace tavrix::platform
