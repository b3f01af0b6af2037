/*
 * Starts a program from a Windows-style parameter string and tells the outcome in Windows terms.
 * launch fills a report step by step, so its flags show how far the run came, and run_elevated
 * passes that report to elevated_outcome for the final result.
 */
#include "platform/elevation.hpp"

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/command_line.hpp"
#include "core/os_error.hpp"
#include "core/unicode_text.hpp"
#include "platform/linux/spawn_posix.hpp"
#include "platform/linux/win32_errno.hpp"

namespace tavrix::platform {
namespace {

constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;

// Linux has no elevation prompt: the program starts directly, with this process's rights.
ElevatedLaunchReport launch(std::string_view file, std::string_view parameters, std::string_view directory, bool wait) {
  ElevatedLaunchReport report;
  // A NUL would cut the text short once it is handed on as a C string, so such input is refused
  // before anything starts.
  if (core::holds_nul(file) || core::holds_nul(parameters) || core::holds_nul(directory)) {
    report.start_error = core::win32::kInvalidName;
    return report;
  }
  linux_spawn::Request request;
  std::error_code unresolved;
  const std::filesystem::path program = core::path_from_utf8(file);
  const std::filesystem::path absolute = std::filesystem::absolute(program, unresolved);
  // A relative name is resolved against this process's current folder, not the directory given for
  // the child; if that fails, the name is used as it came.
  request.program = (unresolved ? program : absolute).string();
  request.args = core::split_windows_command_line(parameters);
  request.working_dir = std::string(directory);
  pid_t pid = 0;
  if (const int error = linux_spawn::start(request, pid)) {
    report.start_error = linux_errors::win32_from_errno(error);
    return report;
  }
  report.started = true;
  if (!wait) {
    // An ended child stays a zombie until its parent collects it, even when nobody wants its exit
    // code.
    linux_spawn::reap_in_background(pid);
    return report;
  }
  report.has_process = true;
  int status = 0;
  if (linux_spawn::wait_for(pid, status) != 0) {
    report.wait_result = kWaitFailed;
    return report;
  }
  // A program killed by signal 9 gives 137, the same value as one that exits with 137 itself.
  report.exit_code_read = true;
  // A program ended by a signal reads as the shell shows it: 128 + the signal.
  report.exit_code = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status))
                                       : 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return report;
}

}  // namespace

Result<std::optional<std::uint32_t>> run_elevated(std::string_view file, std::string_view parameters,
                                                  std::string_view directory, bool wait) {
  return elevated_outcome(launch(file, parameters, directory, wait), wait);
}

}  // namespace tavrix::platform
