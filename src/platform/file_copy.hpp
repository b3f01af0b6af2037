// Copying a file over a name in a folder that other accounts may write into: every step works
// relative to an open descriptor of the folder and never goes through a link, a pipe or a device
// that stands at a name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tavrix::platform {

struct FileCopyError {
  enum class Kind {
    Io,          // text: the system's text
    TooLarge,    // the source holds more than the bound
    NotRegular,  // text: the path that is a link, a pipe, a device or a folder
  };
  Kind kind = Kind::Io;
  std::string text;
};

// Copies the regular file source onto target. The bytes stream through one small buffer into a
// temporary ".<name>.XXXXXX" created exclusively in target's folder, are flushed, and the
// temporary is renamed onto the name (the folder flushed after), so the name holds the older
// file or the new one, whole. Only nothing or a regular file may stand at target, checked
// without following or opening it, before the copy and again just before the rename; a rename
// replaces the name itself, never what a link there leads to. The new file keeps the mode of a
// regular file the user owns; any other gets what the umask leaves of 0666. Temporaries of
// earlier copies onto the same name that were stopped (regular files of the user's) are removed
// first. A source longer than max_bytes fails TooLarge. On failure no temporary stays and the
// target is as it was.
std::expected<void, FileCopyError> copy_file_replacing(const std::filesystem::path& source,
                                                       const std::filesystem::path& target, std::uint64_t max_bytes);

}  // namespace tavrix::platform
