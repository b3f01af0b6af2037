// Windows path grammar on plain strings, the same on every OS: names that come from outside
// (packages, the page, archives) are judged as Windows would judge them, also on Linux.
// Both '\' and '/' separate; a prefix is a drive ("C:"), a UNC share ("\\server\share"),
// a verbatim form ("\\?\...") or a device form ("\\.\...").
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrix::core::win_path {

enum class PrefixKind { None, Disk, Unc, Verbatim, VerbatimUnc, VerbatimDisk, Device };

struct Prefix {
  PrefixKind kind = PrefixKind::None;
  std::size_t length = 0;  // bytes of the text taken by the prefix
};

inline bool is_separator(char c) {
  return c == '\\' || c == '/';
}

Prefix parse_prefix(std::string_view path);

// A separator right after the prefix, or a prefix other than a drive (those are always rooted).
bool has_root(std::string_view path);

// A drive followed by a separator, or a UNC, verbatim or device prefix.
bool is_absolute(std::string_view path);

// The pieces after the prefix and the root: empty pieces are dropped, and "." is kept only as
// the first piece of a relative path (as Windows reads "a\.\b" as "a\b").
std::vector<std::string_view> components(std::string_view path);

// The text without its last component (trailing separators ignored). None for the empty text,
// a root or a bare prefix; a bare file name has the empty parent.
std::optional<std::string_view> parent(std::string_view path);

// base joined with each piece of a relative name, split at either separator, skipping empty
// pieces and ".": the one way every caller turns an outside name into a path on this OS.
std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative);

}  // namespace tavrix::core::win_path
