/*
 * Answers questions about the host, the operating system and the processor, partly from constants
 * and partly from system calls and the os-release files.
 */
#include "platform/os_info.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string_view>

namespace tavrix::platform {
namespace {

// VERSION_ID of an os-release file, without its quotes.
std::optional<std::string> os_release_version(const char* file) {
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "VERSION_ID=";
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey)) continue;
    std::string value = line.substr(kKey.size());
    // At least two characters are needed, or a lone quote would match itself as a pair. A quoted
    // "22.04" becomes 22.04.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> host_name() {
  // One byte is held back from gethostname, so the zeroed buffer stays terminated even if the name
  // is cut.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
  return std::string(buffer);
}

std::string os_platform() {
  return "linux";
}

std::string os_version() {
  // The first file that yields a version wins; without one, the kernel release is returned.
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto version = os_release_version(file)) return *version;
  }
  utsname names{};
  if (uname(&names) == 0) return names.release;
  return "unknown";
}

std::string os_family() {
  return "unix";
}

// Fixed at compile time where possible: a 32-bit x86 build says x86 on a 64-bit machine too.
std::string os_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__i386__)
  return "x86";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  utsname names{};
  return uname(&names) == 0 ? names.machine : "unknown";
#endif
}

std::string exe_extension() {
  return "";
}

}  // namespace tavrix::platform
