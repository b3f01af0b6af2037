// The file system's immutable flag on a file or folder, set for the scope of one object:
// it stops even root from writing the file, changing a folder's entries or renaming either,
// so tests can make a write, rename or removal fail for real.
#pragma once

#include <filesystem>

namespace tavrix::testing {

class ImmutableFlag {
 public:
  // Sets the flag; ok() says whether this file system and process could.
  explicit ImmutableFlag(std::filesystem::path path);
  // Clears the flag again where the entry now is.
  ~ImmutableFlag();
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;

  bool ok() const { return ok_; }
  // The entry was moved: the flag is cleared at its new place.
  void moved_to(std::filesystem::path path) { path_ = std::move(path); }

 private:
  bool set(bool on) const;

  std::filesystem::path path_;
  bool ok_ = false;
};

}  // namespace tavrix::testing
