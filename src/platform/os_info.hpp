// Facts about the machine and the OS the program runs on.
#pragma once

#include <optional>
#include <string>

namespace tavrix::platform {

// The machine's network host name; nullopt when the OS gives none.
std::optional<std::string> host_name();
// "linux", "windows", "macos".
std::string os_platform();
// The OS release: the distribution's version id on Linux ("12"), else the kernel release.
std::string os_version();
// "unix" or "windows".
std::string os_family();
// The processor architecture the program was built for ("x86_64", "aarch64", ...).
std::string os_arch();
// The suffix of program files ("" or "exe").
std::string exe_extension();

}  // namespace tavrix::platform
