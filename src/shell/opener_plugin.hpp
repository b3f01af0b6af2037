// Opening URLs and paths with the desktop's programs.
//
// Page operations, "plugin:opener|<op>":
//   open_url           {url, with?: null}   -> null once the desktop opener has started
//                      Only URLs matching the window's open_url scope (for window main http://*,
//                      https://* and the maker's contact address); the scheme is compared
//                      case-blind, http and https need a host that a browser and RFC 3986 read
//                      alike (no "user:password@", no numeric host but four decimal parts, no
//                      "%" in it), no "\" stands anywhere (a browser reads it as "/"), and no
//                      blank, control, format, invisible or direction character either.
//   open_path          {path, with?: null}  -> null; the path must exist and lie in the window's
//                      open_path scope (the log folder and what it holds)
//   reveal_item_in_dir {path} or {paths: [path...]} -> null; shows each existing item in the file
//                      manager (ShowItems on the session bus), or opens its folder when no file
//                      manager answers there. Every item must lie in the window's scope (the log
//                      folder and the app's own folders), checked before anything is looked at.
// A mailto URL reaches the opener with only its to, cc, bcc, subject and body fields, none of
// them holding an encoded line break, blank (but the plain space) or invisible character. Choosing another program
// through "with" is refused. The opener is spawned without a shell, with the target as its one argument, and the
// operation answers once it started (a failure to start is its error); the opener's failure after that, however late,
// is sent to the page as the opener-failed event (core/opener_failure.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kOpenerPluginName = "opener";
inline constexpr std::size_t kMaxUrlLength = 8192;

std::unique_ptr<Plugin> make_opener_plugin();

// Passes when the URL is well formed as above and matches one of the patterns ("*" matches any
// run of characters); the refusal is "not allowed to open the URL <url>". A mailto URL's to, cc
// and bcc fields (names and values percent-decoded, addresses split at "," and ";") must each
// name an address the patterns allow as "mailto:<address>".
Status check_url(std::string_view url, const std::vector<std::string>& patterns);

// A mailto URL keeps only its to, cc, bcc, subject and body fields (names compared case-blind,
// after percent-decoding) and loses its fragment, so that no page can have the mail program
// attach a file; any other URL comes back as it is.
std::string without_unknown_mail_fields(std::string_view url);

// Asks the desktop's file manager over the session bus to show the items selected. Fails when
// there is no session bus or nothing there answers within a few seconds.
Status show_items_in_file_manager(const std::vector<std::filesystem::path>& items);

}  // namespace tavrix::shell
