/*
 * Builds Windows error values from a fixed table, without asking the operating system, so the
 * texts do not depend on its language. system_error_from_win32 pairs the HRESULT form of a number
 * with its message, and SystemError::text joins the two for display. A number outside the table
 * still gives a usable error, shown by its code alone.
 */
#include "core/os_error.hpp"

#include <fmt/format.h>

namespace tavrix::core {

std::string SystemError::text() const {
  // Padded to eight upper-case digits: error 2 becomes 0x80070002, from 2, the facility 7 in the
  // upper half and the top bit.
  const std::string code = fmt::format("0x{:08X}", hresult);
  if (message.empty()) return code;
  return message + " (" + code + ")";
}

std::string win32_message(std::uint32_t code) {
  switch (code) {
    case win32::kSuccess:
      return "The operation completed successfully.";
    case win32::kFileNotFound:
      return "The system cannot find the file specified.";
    case win32::kPathNotFound:
      return "The system cannot find the path specified.";
    case win32::kTooManyOpenFiles:
      return "The system cannot open the file.";
    case win32::kAccessDenied:
      return "Access is denied.";
    case win32::kNotEnoughMemory:
      return "Not enough memory resources are available to process this command.";
    case win32::kGenFailure:
      return "A device attached to the system is not functioning.";
    case win32::kSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case win32::kInvalidName:
      return "The filename, directory name, or volume label syntax is incorrect.";
    case win32::kBadExeFormat:
      // The "%1" is returned as it stands; neither this function nor text() fills it in.
      return "%1 is not a valid Win32 application.";
    case win32::kFilenameExcedRange:
      return "The filename or extension is too long.";
    case win32::kDirectory:
      return "The directory name is invalid.";
    case win32::kIoDevice:
      return "The request could not be performed because of an I/O device error.";
    case win32::kResourceDataNotFound:
      return "The specified image file did not contain a resource section.";
    case win32::kResourceTypeNotFound:
      return "The specified resource type cannot be found in the image file.";
    case win32::kResourceNameNotFound:
      return "The specified resource name cannot be found in the image file.";
    case win32::kResourceLangNotFound:
      return "The specified resource language ID cannot be found in the image file.";
    case win32::kCantResolveFilename:
      return "The name of the file cannot be resolved by the system.";
    default:
      // Empty means "no message", which text() relies on to leave out the parentheses.
      return "";
  }
}

SystemError system_error_from_win32(std::uint32_t code) {
  // The table is searched with the plain number. A code already in HRESULT form, such as
  // 0x80070005, keeps its value and gets no message.
  return SystemError{hresult_from_win32(code), win32_message(code)};
}

}  // namespace tavrix::core
