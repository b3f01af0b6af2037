/*
 * Splits Windows path texts into prefix, root and components by reading characters only, without
 * asking the file system. parse_prefix decides the form, and has_root, is_absolute, pieces and
 * parent build on its kind and length. pieces records where each component lies, so components and
 * parent can return views into the caller's text instead of copies. join_relative stands apart: it
 * splits a name at either separator and builds a real path for the running OS.
 */
#include "core/win_path.hpp"

#include <string>

#include "core/unicode_text.hpp"

namespace tavrix::core::win_path {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The head of the text with '/' read as '\', for matching the fixed prefix forms.
bool starts_with_normalised(std::string_view text, std::string_view head) {
  if (text.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = text[i] == '/' ? '\\' : text[i];
    if (c != head[i]) return false;
  }
  return true;
}

// The text up to the next separator (only '\' in verbatim forms) and the rest after it.
std::pair<std::string_view, std::string_view> next_component(std::string_view text, bool verbatim) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (verbatim ? text[i] == '\\' : is_separator(text[i])) return {text.substr(0, i), text.substr(i + 1)};
  }
  return {text, {}};
}

// Counts the separator between server and share only when there is a share: 3 and 5 give 9, 3 and
// 0 give 3.
std::size_t share_length(std::size_t server, std::size_t share) {
  return server + (share > 0 ? 1 + share : 0);
}

// Half-open byte range [begin, end) in the original path text.
struct Piece {
  std::size_t begin;
  std::size_t end;
};

// The components with their places in the text.
std::vector<Piece> pieces(std::string_view path) {
  const Prefix prefix = parse_prefix(path);
  const bool verbatim = prefix.kind == PrefixKind::Verbatim || prefix.kind == PrefixKind::VerbatimUnc ||
                        prefix.kind == PrefixKind::VerbatimDisk;
  const auto separates = [verbatim](char c) { return verbatim ? c == '\\' : is_separator(c); };
  // Only a path with neither prefix nor root may keep a leading "."; in ".\a" it stays, in "a\.\b"
  // and "C:.\a" it is dropped.
  const bool relative = prefix.kind == PrefixKind::None && !has_root(path);
  std::vector<Piece> out;
  std::size_t i = prefix.length;
  while (i < path.size()) {
    while (i < path.size() && separates(path[i])) ++i;
    const std::size_t begin = i;
    while (i < path.size() && !separates(path[i])) ++i;
    // Reached with nothing read only when trailing separators ended the text.
    if (i == begin) continue;
    const std::string_view piece = path.substr(begin, i - begin);
    if (piece == "." && !(relative && out.empty() && begin == 0)) continue;
    out.push_back({begin, i});
  }
  return out;
}

}  // namespace

Prefix parse_prefix(std::string_view path) {
  if (starts_with_normalised(path, "\\\\")) {
    const std::string_view after = path.substr(2);
    // A verbatim form is only one written with backslashes.
    if (path.substr(0, 4) == "\\\\?\\") {
      const std::string_view rest = path.substr(4);
      if (starts_with_normalised(rest, "UNC\\")) {
        const auto [server, tail] = next_component(rest.substr(4), true);
        const auto [share, unused] = next_component(tail, true);
        // 8 is the length of "\\?\UNC\". For "\\?\UNC\srv\share\a" the prefix takes 8 + 3 + 1 + 5
        // = 17 bytes and ends before the next separator.
        return {PrefixKind::VerbatimUnc, 8 + share_length(server.size(), share.size())};
      }
      // The drive must be the whole component: "\\?\C:x" falls through and becomes a plain
      // Verbatim prefix named "C:x".
      if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || rest[2] == '\\')) {
        return {PrefixKind::VerbatimDisk, 6};
      }
      const auto [name, unused] = next_component(rest, true);
      return {PrefixKind::Verbatim, 4 + name.size()};
    }
    if (starts_with_normalised(after, ".\\")) {
      const auto [name, unused] = next_component(after.substr(2), false);
      return {PrefixKind::Device, 4 + name.size()};
    }
    const auto [server, tail] = next_component(after, false);
    const auto [share, unused] = next_component(tail, false);
    // Both names are needed for a share. "\\srv" alone gets no prefix and counts as merely rooted
    // by its leading separator.
    if (!server.empty() && !share.empty()) return {PrefixKind::Unc, 2 + share_length(server.size(), share.size())};
    return {};
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return {PrefixKind::Disk, 2};
  return {};
}

bool has_root(std::string_view path) {
  const Prefix prefix = parse_prefix(path);
  if (prefix.kind != PrefixKind::None && prefix.kind != PrefixKind::Disk) return true;
  return prefix.length < path.size() && is_separator(path[prefix.length]);
}

bool is_absolute(std::string_view path) {
  // Both tests matter: "\a" has a root but no prefix, and "C:a" has a prefix but no root, so
  // neither is absolute.
  return parse_prefix(path).kind != PrefixKind::None && has_root(path);
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (const Piece& piece : pieces(path)) out.push_back(path.substr(piece.begin, piece.end - piece.begin));
  return out;
}

std::optional<std::string_view> parent(std::string_view path) {
  const std::vector<Piece> found = pieces(path);
  if (found.empty()) return std::nullopt;
  // Cuts at the end of the last but one component, which drops the separators after it too:
  // "C:\a\\b" gives "C:\a".
  if (found.size() >= 2) return path.substr(0, found[found.size() - 2].end);
  const Prefix prefix = parse_prefix(path);
  std::size_t head = prefix.length;
  if (head < path.size() && is_separator(path[head])) ++head;
  // With a single component the prefix and one root separator remain: "C:\a" gives "C:\", "C:a"
  // gives "C:", and "a" gives the empty text.
  return path.substr(0, std::min(head, found.front().begin));
}

std::filesystem::path join_relative(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path out = base;
  std::size_t i = 0;
  while (i < relative.size()) {
    const std::size_t begin = i;
    while (i < relative.size() && !is_separator(relative[i])) ++i;
    const std::string_view piece = relative.substr(begin, i - begin);
    if (!piece.empty() && piece != ".") out /= path_from_utf8(piece);
    // Steps over the separator; after the last piece i ends one past the size, which the loop
    // condition still handles.
    ++i;
  }
  return out;
}

}  // namespace tavrix::core::win_path
