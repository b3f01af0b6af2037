// File access for the page, confined to the window's scopes.
//
// Page operations, "plugin:fs|<op>". Paths are absolute; options.baseDir is not supported.
// Each path is checked against the calling window's scope for that operation, lexically and
// through symbolic links, before anything is touched, and the operation then works on the
// path's lexically normal form (so "a/x/../b" never creates or reads "a/x").
//   exists     {path}                                               -> bool
//   mkdir      {path, options?: {recursive?, mode?}}                -> null
//   read_file  {path}                                               -> [byte...] (at most 16 MiB)
//   write_file {path, data, options?: {append?, create? = true, createNew?, mode?}} -> null
//   remove     {path, options?: {recursive?}}                       -> null
//   open       {path, options?: {write?, append?, truncate?, create?, createNew?, mode?}} -> rid
//   write      {rid, data}                                          -> number of bytes written
// mode is permission bits within 0o755 (no set-id or sticky bit, no write for group or others).
// A path holding a NUL is refused with "Invalid argument (os error 22)".
// data is a list of byte values (0-255) or a text, written as UTF-8. A handle from open holds
// no open file: each write opens the file again, checks the write scope again, and continues
// where the last write ended (at the end with append). A window keeps at most 64 handles; the
// oldest one is dropped for a new one.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kFsPluginName = "fs";
inline constexpr std::uint64_t kMaxReadFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxFileHandlesPerWindow = 64;

std::unique_ptr<Plugin> make_fs_plugin();

// The bytes of a data argument of op: a list of byte values or a text.
Result<std::string> decode_bytes_arg(const nlohmann::json& args, std::string_view op);

}  // namespace tavrix::shell
