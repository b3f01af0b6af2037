/*
 * Converts the page's UTF-8 path and leaves reading and hashing to file_hash::md5_file.
 */
#include "files/file_util.hpp"

#include "core/unicode_text.hpp"
#include "packages/file_hash.hpp"

namespace tavrix::file_util {

Result<std::string> get_file_md5(std::string path) {
  return file_hash::md5_file(core::path_from_utf8(path));
}

}  // namespace tavrix::file_util
