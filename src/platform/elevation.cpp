/*
 * Reduces the report of an elevated launch to one result or error text, and offers a waiting form
 * that yields a plain exit code.
 */
#include "platform/elevation.hpp"

#include <string>

#include "core/os_error.hpp"

namespace tavrix::platform {

Result<std::optional<std::uint32_t>> elevated_outcome(const ElevatedLaunchReport& report, bool wait) {
  if (!report.started) {
    return fail(std::string(kElevatedLaunchFailedPrefix) + core::system_error_from_win32(report.start_error).text());
  }
  // ShellExecuteExW reports a refused or cancelled start through an instance value of 32 or less.
  if (report.instance <= 32) return fail(std::string(kElevationRefusedText));
  // Must precede the handle check, as launches that do not wait report no process handle.
  if (!wait) return std::optional<std::uint32_t>();
  if (!report.has_process) return fail(std::string(kNoProcessHandleText));
  // A wait result of 258 ends the text with "WAIT_EVENT(258)".
  if (report.wait_result != 0) {
    return fail(std::string(kWaitFailedPrefix) + "WAIT_EVENT(" + std::to_string(report.wait_result) + ")");
  }
  if (!report.exit_code_read) return fail(core::system_error_from_win32(report.exit_code_error).text());
  // A nonzero exit code is still a success here.
  return std::optional<std::uint32_t>(report.exit_code);
}

Result<std::uint32_t> run_elevated_exit_code(std::string_view file, std::string_view parameters,
                                             std::string_view directory) {
  auto outcome = run_elevated(file, parameters, directory, true);
  if (!outcome) return fail(std::move(outcome.error()));
  // Two layers: the Result holds launch errors, the optional a missing code.
  if (!*outcome) return fail(std::string(kNoExitCodeText));
  return **outcome;
}

}  // namespace tavrix::platform
