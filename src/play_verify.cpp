/*
 * Answers every call with one fixed error text; the file list, code and folders go unread.
 */
#include "play_verify.hpp"

namespace tavrix::play_verify {

Status verify_installed_files(const std::vector<command_args::InstalledFileEntry>&, std::string_view,
                              const table_installer::InstallDirs&) {
  return fail("not available yet: verify_installed_files");
}

}  // namespace tavrix::play_verify
