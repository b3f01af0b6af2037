// One blocking HTTP(S) request over libcurl, for the download and update plug-ins.
// TLS peers and host names are always verified. Redirects are followed here, not by libcurl,
// so that every hop passes the same rules: http and https only, never from https down to
// http, plain http only for the local machine when asked, and the caller's headers that may
// carry credentials never sent to another origin than the first request's.
// Thread-safe: each call uses its own handle; call it from a blocking thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tavrix::shell::http {

using Header = std::pair<std::string, std::string>;

enum class PlainHttp { Allowed, LoopbackOnly, Never };

struct Request {
  std::string url;
  // GET, or POST/PUT with body_file as the body. Only GET follows redirects.
  std::string method = "GET";
  std::vector<Header> headers;
  std::optional<std::filesystem::path> body_file;
  PlainHttp plain_http = PlainHttp::Allowed;
  // Connects only to public addresses: never to this machine, a link-local or a private
  // network, whatever the host name resolves to (checked for every address tried, every hop).
  // The host is resolved here and the connection pinned to its public addresses; through a
  // proxy from the environment (which may be anywhere: it is the user's), the tunnel is asked
  // for the checked address, so the proxy resolves nothing of its own.
  bool public_addresses_only = false;
  std::string user_agent = "Tavrix";
  // The whole request, redirects included; zero means no limit.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{30000};
  // Ends a transfer that moved no byte for this long.
  std::chrono::seconds stall_timeout{60};
  // Largest body accepted; zero means no limit.
  std::uint64_t max_body = 0;
  int max_redirects = 10;
  // Trust anchors to use instead of the system's (empty: the system's).
  std::filesystem::path ca_file;
};

// Bytes so far and the expected total (0 when the server did not say).
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

struct Response {
  long status = 0;
  std::string url;  // of the last hop
  std::optional<std::uint64_t> content_length;
};

// Receives the body of a 2xx answer only; an error stops the transfer with that text.
using BodySink = std::function<Status(std::string_view chunk)>;
// Download progress of the body (GET), or upload progress of body_file.
using ProgressSink = std::function<void(const Progress& progress)>;

// Performs the request; an answer with any status is a success (a 3xx that was not followed
// included). Fails with the transfer's error text.
Result<Response> perform(const Request& request, const BodySink& on_body, const ProgressSink& on_progress);

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  long port = 0;
  bool operator==(const Origin&) const = default;
};

Result<Origin> origin_of(std::string_view url);
bool is_loopback_host(std::string_view host);
// Whether a numeric IPv4 or IPv6 address (no brackets) is reachable on the public internet:
// not loopback, unspecified, link-local, private, shared, multicast or reserved.
bool is_public_address(std::string_view address);

// The rules every hop passes: plain http only for the local machine under LoopbackOnly, none
// under Never, and never from https (the previous hop) down to http.
Status check_hop(const std::optional<Origin>& previous, const Origin& next, PlainHttp plain_http);

// The caller's headers to send to `to` when the request started at `first`: all of them on
// the same origin, only the few that carry no credential elsewhere.
std::vector<Header> headers_for(const Origin& first, const Origin& to, const std::vector<Header>& headers);

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD, so that a
// server's bytes can travel in an answer to the page.
std::string to_valid_utf8(std::string_view text);

// Lets a progress report through at most every `interval`, and always the first and the last
// (done == total). Not thread-safe: one per transfer.
class ProgressGate {
 public:
  explicit ProgressGate(std::chrono::milliseconds interval = std::chrono::milliseconds(100)) : interval_(interval) {}
  bool pass(const Progress& progress);
  // The report at the end of a transfer: passes unless that same report already went out.
  bool pass_final(const Progress& progress);

 private:
  std::chrono::milliseconds interval_;
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::uint64_t last_done_ = 0;
  std::uint64_t last_total_ = 0;
};

}  // namespace tavrix::shell::http
