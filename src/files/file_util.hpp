// File commands for the page: the MD5 digest of any file.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::file_util {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::file_util";

// Command get_file_md5 (blocking pool): the digest text of the whole file, read afresh (the
// MD5 cache is not used); the error is the I/O error's text ("<message> (os error N)").
Result<std::string> get_file_md5(std::string path);

}  // namespace tavrix::file_util
