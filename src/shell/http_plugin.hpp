// HTTP download and upload with progress for the page.
//
// download {url, path, headers?, onProgress?, maxBytes?} answers null once `path` holds the
//   body of a 2xx answer. A body longer than maxBytes (4 GiB when not given, and never more)
//   is refused with "download failed: the answer is larger than <maxBytes> bytes", whether the
//   server announced that length or keeps sending past it. The body goes to "<path>.part", renamed to `path` on success
//   and removed on any failure. Redirects are followed (at most 10; never from https to http). Every hop is https, or
//   plain http to this machine; a release build (public_downloads_only) takes https from public addresses only, never
//   this machine, a link-local or a private network.
// upload {url, path, headers?, method? ("POST" or "PUT", POST by default), onProgress?}
//   sends the file as the body and answers the server's answer text. Redirects are not
//   followed. The same address rule as for download applies.
// In a release build, a proxy from the environment (https_proxy, all_proxy, no_proxy) is the
// user's and may be anywhere; the host asked for is resolved here, must be public, and the
// proxy is asked for that very address.
// `path` may also be given as `filePath`; `headers` is an object of texts or a list of
// [name, value] pairs. Headers other than Accept, Accept-Language, User-Agent,
// Cache-Control and Pragma are sent only to the first request's origin (scheme, host, port).
// onProgress (a channel) receives {progress: bytes so far, progressTotal: expected bytes or 0
// when unknown}, at most every 100 ms, and always a last one with the final count (its
// progressTotal is then the final count when the server gave no length).
// `path` must lie in the window's scope for the operation (the temporary folder and the app's
// tmp, media, nvram and colordmd folders for window main), lexically and through its links; a
// path outside is refused with "forbidden path: <path>" before any request is made.
// Work runs on the blocking pool; TLS peers and host names are always verified.
#pragma once

#include <memory>
#include <string_view>

#include "shell/shell.hpp"

namespace tavrix::shell {

inline constexpr std::string_view kHttpPluginName = "upload";

std::unique_ptr<Plugin> make_http_plugin();

}  // namespace tavrix::shell
