// Programs that need administrator rights (ShellExecuteExW with "runas" and SW_SHOW on
// Windows; on Linux the program is started directly, its parameters split by Windows rules).
// Any thread may call these; a waiting launch blocks until the program ends, without limit,
// so call it from the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

inline constexpr std::string_view kElevatedLaunchFailedPrefix = "Failed to launch elevated process: ";
inline constexpr std::string_view kElevationRefusedText =
    "Lancement annulé ou refusé (élévation administrateur requise).";
inline constexpr std::string_view kNoProcessHandleText = "Launch cancelled or process handle unavailable after UAC.";
inline constexpr std::string_view kWaitFailedPrefix = "Waiting for elevated process failed: code ";
inline constexpr std::string_view kNoExitCodeText = "Process exit code unavailable after UAC.";

// file: the program; parameters: its command line without the program (passed even when
// empty); directory: its working folder. The exit code when wait is true (any value, the
// caller judges it), nullopt when not waiting.
Result<std::optional<std::uint32_t>> run_elevated(std::string_view file, std::string_view parameters,
                                                  std::string_view directory, bool wait);

// run_elevated waiting; no exit code becomes kNoExitCodeText.
Result<std::uint32_t> run_elevated_exit_code(std::string_view file, std::string_view parameters,
                                             std::string_view directory);

// What the system reported at each step of one launch, filled in by the OS backend.
struct ElevatedLaunchReport {
  bool started = false;           // ShellExecuteExW succeeded
  std::uint32_t start_error = 0;  // the last error when it did not
  std::uint64_t instance = 42;    // hInstApp
  bool has_process = false;       // a usable process handle (waiting launches only)
  std::uint32_t wait_result = 0;  // WaitForSingleObject (0 = WAIT_OBJECT_0)
  bool exit_code_read = false;    // GetExitCodeProcess succeeded
  std::uint32_t exit_code = 0;
  std::uint32_t exit_code_error = 0;  // the last error when it did not
};

// The outcome and texts the report stands for; the first failing step decides.
Result<std::optional<std::uint32_t>> elevated_outcome(const ElevatedLaunchReport& report, bool wait);

}  // namespace tavrix::platform
