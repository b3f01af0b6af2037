// Information about the OS and the machine.
//
// Page operations, "plugin:os|<op>", none with arguments:
//   hostname      -> text or null
//   platform      -> "linux"         family -> "unix"          arch -> "x86_64", "aarch64", ...
//   version       -> the OS release ("12" on Debian 12)        exe_extension -> ""
//   locale        -> BCP 47 tag of the user's language ("fr-FR") or null
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kOsPluginName = "os";

std::unique_ptr<Plugin> make_os_plugin();

// A POSIX locale name ("fr_FR.UTF-8", "de_DE@euro") as a BCP 47 tag ("fr-FR"); nullopt for
// "C", "POSIX" and empty names.
std::optional<std::string> locale_tag(std::string_view posix_name);

// The user's language from LC_ALL, LC_MESSAGES and LANG, the first one set.
std::optional<std::string> user_locale();

}  // namespace tavrix::shell
