// The built-in default VPinballX.ini (resources/VPinballX.default.ini), compiled in byte for byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrix::resources {

// kVpxDefaultIniSize bytes, then one NUL that is not part of the text.
extern const unsigned char kVpxDefaultIni[];
extern const std::size_t kVpxDefaultIniSize;

inline std::string_view vpx_default_ini() {
  return {reinterpret_cast<const char*>(kVpxDefaultIni), kVpxDefaultIniSize};
}

}  // namespace tavrix::resources
