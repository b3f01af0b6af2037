// The system error of the version readers and of a failed elevated launch:
// "<system message> (0xXXXXXXXX)", the code being the Windows error turned into an HRESULT.
// (File-system errors use the other form, platform::os_error_text: "<message> (os error N)".)
#pragma once

#include <cstdint>
#include <string>

namespace tavrix::core {

// Windows error numbers that the portable readers and the stand-ins report.
namespace win32 {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kTooManyOpenFiles = 4;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kNotEnoughMemory = 8;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kInvalidName = 123;
inline constexpr std::uint32_t kBadExeFormat = 193;
inline constexpr std::uint32_t kFilenameExcedRange = 206;
inline constexpr std::uint32_t kDirectory = 267;
inline constexpr std::uint32_t kIoDevice = 1117;
inline constexpr std::uint32_t kResourceDataNotFound = 1812;
inline constexpr std::uint32_t kResourceTypeNotFound = 1813;
inline constexpr std::uint32_t kResourceNameNotFound = 1814;
inline constexpr std::uint32_t kResourceLangNotFound = 1815;
inline constexpr std::uint32_t kCantResolveFilename = 1921;
}  // namespace win32

// HRESULT_FROM_WIN32: 0 and values that already read as negative stay as they are.
constexpr std::uint32_t hresult_from_win32(std::uint32_t code) {
  if (static_cast<std::int32_t>(code) <= 0) return code;
  return (code & 0x0000FFFFu) | (7u << 16) | 0x80000000u;
}

struct SystemError {
  std::uint32_t hresult = 0;
  std::string message;  // empty when the system has no message for the code

  // "<message> (0x%08X)", or the code alone when there is no message.
  std::string text() const;
};

// The system's English message for a Windows error number (the table the stand-ins use);
// empty for a number it does not know.
std::string win32_message(std::uint32_t code);

// A SystemError for a Windows error number, with the message of win32_message.
SystemError system_error_from_win32(std::uint32_t code);

}  // namespace tavrix::core
