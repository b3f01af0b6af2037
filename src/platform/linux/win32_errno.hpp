// The Windows error number that stands for an errno in the Linux stand-ins.
#pragma once

#include <cstdint>

namespace tavrix::platform::linux_errors {

std::uint32_t win32_from_errno(int errnum);

}  // namespace tavrix::platform::linux_errors
