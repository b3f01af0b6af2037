// Files that are replaced whole: a reader sees the old content or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace tavrix::platform {

// How far a replacing write goes before it is done.
enum class Durability {
  // The bytes and the rename are on the disk: they survive a crash of the system.
  Flushed,
  // Readers see the old file or the new one, never a mix, but a crash of the system may leave
  // either: for a file that is checked and written again at every start.
  Replaced,
};

// Writes bytes to a private temporary file beside path, flushes it to disk (unless told
// Replaced) and renames it over path (creating the parent folders). The file is readable by the
// user only. On failure path is unchanged and no temporary file stays behind; the text is
// "cannot write <path>: <cause>".
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             Durability durability = Durability::Flushed);

// What replace_user_file does where the path's own state decides.
enum class ExistingFile {
  // The file is replaced whatever its own permissions; a link that leads nowhere is replaced
  // by the new file.
  Replace,
  // As a write in place would: a file the process may not write is refused, and a link that
  // leads nowhere creates the file it names.
  Overwrite,
};

struct UserFileWrite {
  ExistingFile existing = ExistingFile::Replace;
  // Empty: a fresh temporary name. Otherwise the temporary file is the real file's name plus
  // this suffix, and one left behind by an earlier run is removed first.
  std::string_view temp_suffix;
};

// Replaces a file that the user or another program owns by these bytes. They go to a temporary
// file created exclusively beside the real file, flushed and renamed over it, so no reader sees
// them part-written. A link (relative or absolute, a chain of links) stays a link and the file
// it leads to gets the bytes. An existing file keeps its mode and, where the process may set
// it, its owner; a new file gets the mode the umask leaves of 0666. A folder fails with EISDIR;
// another kind of entry (a device, a pipe) is written in place, and a pipe with no reader is
// refused at once (ENXIO). Fails with the system's text,
// leaving the file as it was and no temporary file behind; no folder is created.
Status replace_user_file(const std::filesystem::path& path, std::string_view bytes, const UserFileWrite& how = {});

// Creates path with these bytes unless an entry of that name (a link included) exists at that
// moment: true when created, false when one was there (it is left as it was). The bytes go
// through an exclusive temporary file named path plus temp_suffix, so the file never appears
// part-written; its mode is what the umask leaves of 0666.
Result<bool> create_user_file(const std::filesystem::path& path, std::string_view bytes, std::string_view temp_suffix);

}  // namespace tavrix::platform
