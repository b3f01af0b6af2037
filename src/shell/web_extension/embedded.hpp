// The web process extension (web_extension/page_events.cpp), compiled into the shell byte for byte.
#pragma once

#include <cstddef>

namespace tavrix::shell::gtk {

// kWebExtensionSize bytes, then one NUL that is not part of the module.
extern const unsigned char kWebExtension[];
extern const std::size_t kWebExtensionSize;

}  // namespace tavrix::shell::gtk
