// File versions from the version resource of executables and libraries.
// Errors are system errors: "<message> (0xXXXXXXXX)".
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/os_error.hpp"
#include "core/pe_version.hpp"

namespace tavrix::platform {

using FileVersion = core::pe::FileVersion;

// The file-version pair of the fixed record (dwFileVersionMS/LS); the product pair is unused.
std::expected<FileVersion, core::SystemError> fixed_file_version(const std::filesystem::path& path);

// The ProductVersion text of the first translation, without its trailing U+0000s.
std::expected<std::string, core::SystemError> file_version_string(const std::filesystem::path& path);

}  // namespace tavrix::platform
