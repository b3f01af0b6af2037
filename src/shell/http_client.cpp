/*
 * Performs HTTP requests through libcurl, one hop at a time, following redirects itself so that
 * each new address is checked before anything connects to it. perform parses the origin, then
 * loops: the scheme rule, a fresh Exchange with its own handle, the options, the transfer, and the
 * redirect target if there is one. While a hop runs, libcurl calls back into Transfer, which hands
 * 2xx bodies and progress to the caller's sinks. Requests limited to public addresses are also
 * pinned to addresses resolved and checked here. The time limit and the first origin span all
 * hops, while the Exchange state starts anew with each.
 */
#include "shell/http_client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "platform/net_address.hpp"
#include "shell/curl_library.hpp"

namespace tavrix::shell::http {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose never sees null here.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

// Lowers byte by byte. The lambda takes unsigned char because tolower is undefined for the
// negative values a plain char can hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The characters HTTP allows in a header name: letters, digits and the marks listed. A space or a
// colon is refused.
bool is_token_char(char c) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
}

Status check_header(const Header& header) {
  // all_of is true for an empty range, so the empty name needs its own test.
  if (header.first.empty() || !std::all_of(header.first.begin(), header.first.end(), is_token_char)) {
    return fail(fmt::format("invalid header name \"{}\"", header.first));
  }
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it. A line break in a value would start a header line of its own.
  if (header.second.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return fail(fmt::format("invalid value for header \"{}\"", header.first));
  }
  return {};
}

// Other 3xx answers, such as 304, are final and go back to the caller.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 1 << 20 is 1048576 bytes: how much of a non-2xx body is read and dropped before the transfer is
// cut off.
constexpr std::uint64_t kMaxDiscarded = 1 << 20;

// One hop's transfer state, shared with libcurl's callbacks.
struct Transfer {
  const curl::Api* api = nullptr;
  CURL* handle = nullptr;
  const BodySink* on_body = nullptr;
  const ProgressSink* on_progress = nullptr;
  std::uint64_t max_body = 0;
  std::uint64_t received = 0;
  std::optional<bool> deliver;  // decided at the first body byte
  std::uint64_t discarded = 0;
  bool gave_up_discarding = false;  // the status is all that matters of a long error body
  std::string error;
  bool report_body = true;  // false while uploading: progress is the upload's then
  std::FILE* upload = nullptr;
  std::uint64_t upload_size = 0;
  std::uint64_t sent = 0;

  // libcurl's write callback. Returning fewer bytes than were offered makes libcurl end the
  // transfer with an error, so each return of 0 first records why, in error or in
  // gave_up_discarding; failure_text and run_hop read these afterwards.
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto& self = *static_cast<Transfer*>(self_ptr);
    const auto& lib = *self.api;
    const std::size_t length = size * count;
    if (!self.deliver) {
      long status = 0;
      lib.curl_easy_getinfo(self.handle, CURLINFO_RESPONSE_CODE, &status);
      // Settled once per hop: only a 2xx body reaches the sink, so the bodies of redirects and
      // error pages never mix with the answer the caller collects.
      self.deliver = status >= 200 && status < 300;
    }
    if (!*self.deliver) {
      self.discarded += length;
      if (self.discarded <= kMaxDiscarded) return length;
      self.gave_up_discarding = true;
      return 0;
    }
    if (!self.on_body || !*self.on_body) return length;
    // Checked before the sink sees the chunk. With max_body 100 and 90 bytes received, a chunk of
    // 10 passes, while one of 20 makes 110 and is refused whole. A max_body of 0 means no limit.
    if (self.max_body != 0 && self.received + length > self.max_body) {
      self.error = fmt::format("the answer is larger than {} bytes", self.max_body);
      return 0;
    }
    if (auto taken = (*self.on_body)(std::string_view(data, length)); !taken) {
      self.error = taken.error();
      return 0;
    }
    self.received += length;
    if (self.report_body && self.on_progress && *self.on_progress) {
      // libcurl gives -1 when the server announced no length; the report then carries a total of
      // 0, which ProgressGate reads as unknown.
      curl_off_t total = -1;
      lib.curl_easy_getinfo(self.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      (*self.on_progress)(Progress{self.received, total > 0 ? static_cast<std::uint64_t>(total) : 0});
    }
    return length;
  }

  // libcurl's read callback for uploads. A return of 0 tells libcurl that the body has ended, so a
  // read error needs the separate abort code or a cut file would pass for a complete one.
  static std::size_t read(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto& self = *static_cast<Transfer*>(self_ptr);
    const std::size_t got = std::fread(data, 1, size * count, self.upload);
    if (got == 0 && std::ferror(self.upload)) {
      self.error = "cannot read the file to upload";
      return CURL_READFUNC_ABORT;
    }
    self.sent += got;
    if (got > 0 && self.on_progress && *self.on_progress) {
      (*self.on_progress)(Progress{self.sent, self.upload_size});
    }
    return got;
  }
};

// Gives one part of a parsed URL as a copy of its own; the string libcurl allocated is held by
// text and released when this returns.
Result<std::string> url_part(const curl::Api& lib, CURLU* url, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (lib.curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return fail("missing");
  curl::Text text(raw, curl::TextCloser{&lib});
  return std::string(text.get());
}

// Works on the address bytes in network order, so a[0] is the first number of the dotted form.
bool is_public_ipv4(const std::array<unsigned char, 4>& a) {
  const unsigned first = a[0];
  const unsigned second = a[1];
  if (first == 0 || first == 10 || first == 127 || first >= 224)
    return false;                                              // this network, private, loopback, multicast and up
  if (first == 100 && (second & 0xC0) == 64) return false;     // shared address space
  if (first == 169 && second == 254) return false;             // link-local
  // The mask makes this 172.16 to 172.31: 31 & 0xF0 is 16, but 32 & 0xF0 is 32.
  if (first == 172 && (second & 0xF0) == 16) return false;     // private
  if (first == 192 && second == 168) return false;             // private
  if (first == 192 && second == 0 && a[2] == 0) return false;  // protocol assignments
  // Clearing the lowest bit matches a second byte of 18 or 19.
  if (first == 198 && (second & 0xFE) == 18) return false;     // benchmarking
  return true;
}

bool is_public_ipv6(const std::array<unsigned char, 16>& a) {
  const bool zero_head = std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; });
  // IPv4-mapped and IPv4-compatible forms reach the IPv4 address they carry.
  if (zero_head && ((a[10] == 0xFF && a[11] == 0xFF) || (a[10] == 0 && a[11] == 0))) {
    return is_public_ipv4({a[12], a[13], a[14], a[15]});
  }
  if (a[0] == 0xFF) return false;                                      // multicast
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;             // link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;             // site-local
  // The mask drops the lowest bit, so both FC and FD as first byte match.
  if ((a[0] & 0xFE) == 0xFC) return false;                             // unique local
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xFF && a[3] == 0x9B) {  // NAT64 of an IPv4 address
    return is_public_ipv4({a[12], a[13], a[14], a[15]});
  }
  return true;
}

std::string not_public_text(std::string_view address) {
  return fmt::format("{} is on this machine or a private network; downloads come from public addresses only",
                     address.empty() ? std::string_view("the address") : address);
}

// Opens the connection's socket only towards a public address; otherwise libcurl moves on to
// the host's next address, or fails with the reason kept here.
curl_socket_t open_public_socket(void* refused_ptr, curlsocktype purpose, curl_sockaddr* address) {
  // The string is the Exchange's refused_address, which failure_text prefers to libcurl's own
  // message for a connection that could not be made.
  auto& refused = *static_cast<std::string*>(refused_ptr);
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const std::string text = platform::socket_address_text(&address->addr);
    // An address with no text form counts as not public, so what cannot be judged gets no socket.
    if (text.empty() || !is_public_address(text)) {
      refused = not_public_text(text);
      return CURL_SOCKET_BAD;
    }
  }
  return platform::open_socket(address->family, address->socktype, address->protocol);
}

std::string environment(const char* lower_name, const char* upper_name) {
  // The lower-case name wins. A variable that is set but empty counts as unset, and a null name
  // means that this form is not consulted.
  for (const char* name : {lower_name, upper_name}) {
    if (name == nullptr) continue;
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// libcurl's URL parser keeps the brackets of an IPv6 host, while the resolver and address parser
// calls here get the bare address.
std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The no_proxy list as libcurl reads it: "*", or names matched whole or as a domain's end
// ("example.org" and ".example.org" both cover www.example.org), and exact addresses.
bool bypasses_proxy(std::string_view list, std::string_view host) {
  // Takes one comma-separated entry per pass. The host must already be in lower case, as origin_of
  // makes it, since only the entry is lowered here.
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    const std::string name = lower(without_brackets(entry));
    // Skips what is empty after trimming, as in "a,,b" or a lone dot; as a domain's end, an empty
    // name would match any host that ends in a dot.
    if (name.empty()) continue;
    if (host == name ||
        (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

// The proxy the environment gives this origin, read as libcurl reads it (http_proxy only in
// lower case); empty for a direct connection.
std::string environment_proxy(const Origin& origin) {
  std::string proxy =
      origin.scheme == "https" ? environment("https_proxy", "HTTPS_PROXY") : environment("http_proxy", nullptr);
  // all_proxy is asked only when the scheme's own variable gave nothing.
  if (proxy.empty()) proxy = environment("all_proxy", "ALL_PROXY");
  if (proxy.empty()) return {};
  if (bypasses_proxy(environment("no_proxy", "NO_PROXY"), without_brackets(origin.host))) return {};
  return proxy;
}

// Where a public-only request goes: the host's public addresses, resolved here, and the
// user's proxy if the environment names one for it.
struct PublicRoute {
  std::vector<std::string> addresses;
  std::string proxy;
};

// Resolves the host and keeps only its public addresses. One public address is enough to go on,
// and the others are dropped rather than failing the request; the first refused one is kept to
// name in the error when none is left.
Result<PublicRoute> public_route(const Origin& origin) {
  auto resolved = platform::resolve_host(without_brackets(origin.host));
  if (!resolved) return fail(resolved.error());
  PublicRoute route;
  std::string refused;
  for (auto& address : *resolved) {
    if (is_public_address(address)) {
      route.addresses.push_back(std::move(address));
    } else if (refused.empty()) {
      refused = std::move(address);
    }
  }
  if (route.addresses.empty()) return fail(not_public_text(refused));
  route.proxy = environment_proxy(origin);
  return route;
}

// A colon occurs only in the IPv6 text form. The brackets keep its colons apart from those that
// separate the fields of the libcurl entries built from it.
std::string in_brackets_if_ipv6(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

// Pins the hop to the addresses checked: libcurl connects to them only, and through a proxy
// the tunnel is asked for the address, so the proxy resolves nothing of its own. The proxy
// itself is the user's and may be anywhere; a direct connection is checked again as it opens.
Status pin_public_route(const curl::Api& lib, CURL* handle, const Origin& origin, curl::List& pins,
                        curl::List& resolved, std::string& refused_address) {
  // Must run before curl_easy_perform, and pins, resolved and refused_address must outlive the
  // transfer: libcurl keeps pointers to them and does not copy the lists.
  auto route = public_route(origin);
  if (!route) return fail(route.error());
  const std::string host_port = fmt::format("{}:{}", origin.host, origin.port);
  if (route->proxy.empty()) {
    std::string addresses;
    for (const auto& address : route->addresses) {
      addresses += (addresses.empty() ? "" : ",") + in_brackets_if_ipv6(address);
    }
    // The entry reads host:port:address,address, for example example.org:443: followed by the
    // checked addresses, and libcurl may try each of them in turn.
    pins.reset(lib.curl_slist_append(nullptr, (host_port + ":" + addresses).c_str()));
    // An empty string turns proxies off; with the option left unset, libcurl would look in the
    // environment itself.
    lib.curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // A host that is already an address needs no name lookup, so there is nothing to pin; the
    // socket callback still checks it.
    if (!platform::parse_ip_address(without_brackets(origin.host))) {
      lib.curl_easy_setopt(handle, CURLOPT_RESOLVE, pins.get());
    }
    lib.curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &open_public_socket);
    lib.curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &refused_address);
    return {};
  }
  // Through a proxy only the first public address is used, since a CONNECT_TO entry names a single
  // target.
  const std::string checked = in_brackets_if_ipv6(route->addresses.front());
  // The entry reads host:port:address:port. Only the connection target changes; the URL keeps the
  // host name, so the Host header and the certificate check still use it.
  pins.reset(lib.curl_slist_append(nullptr, fmt::format("{}:{}:{}", host_port, checked, origin.port).c_str()));
  lib.curl_easy_setopt(handle, CURLOPT_PROXY, route->proxy.c_str());
  // The empty list overrides no_proxy from the environment. environment_proxy has already applied
  // that list, and a second reading by libcurl could go direct without the socket check.
  lib.curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  // Also makes a plain http request use CONNECT; without the tunnel an HTTP proxy would be sent
  // the URL with the host name and would resolve it itself.
  lib.curl_easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, 1L);
  lib.curl_easy_setopt(handle, CURLOPT_CONNECT_TO, pins.get());
  // A SOCKS proxy that resolves nothing itself is handed an address libcurl resolves: the
  // host's name resolves to the checked address alone.
  resolved.reset(lib.curl_slist_append(nullptr, fmt::format("{}:{}", host_port, checked).c_str()));
  if (!platform::parse_ip_address(without_brackets(origin.host))) {
    lib.curl_easy_setopt(handle, CURLOPT_RESOLVE, resolved.get());
  }
  return {};
}

}  // namespace

Result<Origin> origin_of(std::string_view url) {
  auto api = curl::library();
  if (!api) return fail("cannot parse an address: " + api.error());
  const curl::Api& lib = **api;
  curl::Url parsed(lib.curl_url(), curl::UrlCloser{&lib});
  if (!parsed) return fail("cannot parse an address");
  const std::string text(url);
  // The flag lets an unknown scheme parse, so that ftp, say, reaches the scheme test below and
  // gets its clearer message.
  if (lib.curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail(fmt::format("\"{}\" is not a valid address", text));
  }
  auto scheme = url_part(lib, parsed.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return fail(fmt::format("\"{}\" is not a valid address", text));
  if (lower(*scheme) != "http" && lower(*scheme) != "https") {
    return fail(fmt::format("only http and https addresses are supported, not \"{}\"", lower(*scheme)));
  }
  // An international name in its ASCII form: the name libcurl resolves and connects to.
  auto host = url_part(lib, parsed.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  // The flag fills in the scheme's port when the URL has none, so an https address without a port
  // and the same one with :443 give equal origins.
  auto port = url_part(lib, parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || !port) return fail(fmt::format("\"{}\" is not a valid address", text));
  // Scheme and host are lowered so that origins compare equal however the URL was written;
  // headers_for and check_hop rely on it.
  Origin origin{lower(*scheme), lower(*host), 0};
  origin.port = std::strtol(port->c_str(), nullptr, 10);
  return origin;
}

bool is_loopback_host(std::string_view host) {
  const std::string name = lower(host);
  if (name == "localhost" || name == "[::1]" || name == "::1") return true;
  std::array<int, 4> parts{};
  char tail = 0;
  // Exactly four conversions must succeed. The trailing %c catches extra text: 127.0.0.1.example
  // fills tail and gives 5, and 127.1 gives only 2, so both are refused.
  if (std::sscanf(name.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) {
    return false;
  }
  return parts[0] == 127 && std::all_of(parts.begin(), parts.end(), [](int part) { return part >= 0 && part <= 255; });
}

// Takes an address, not a host name: text that does not parse as an address is never public.
bool is_public_address(std::string_view address) {
  const auto parsed = platform::parse_ip_address(address);
  if (!parsed) return false;
  if (const auto* v4 = std::get_if<platform::Ipv4Bytes>(&*parsed)) return is_public_ipv4(*v4);
  return is_public_ipv6(std::get<platform::Ipv6Bytes>(*parsed));
}

Status check_hop(const std::optional<Origin>& previous, const Origin& next, PlainHttp plain_http) {
  // Comes first, so stepping down from https is refused whatever plain_http allows, even towards
  // this machine. On the first hop previous is empty and this is skipped.
  if (previous && previous->scheme == "https" && next.scheme == "http") {
    return fail(fmt::format("https may not lead to plain http ({})", next.host));
  }
  if (next.scheme == "http" && plain_http == PlainHttp::Never) {
    return fail(fmt::format("plain http is not allowed for {}: use https", next.host));
  }
  if (next.scheme == "http" && plain_http == PlainHttp::LoopbackOnly && !is_loopback_host(next.host)) {
    return fail(fmt::format("plain http is allowed only on this machine, not for {}: use https", next.host));
  }
  return {};
}

std::vector<Header> headers_for(const Origin& first, const Origin& to, const std::vector<Header>& headers) {
  // Compared with the first origin, not the previous hop's, so a chain that returns to where it
  // began gets the full headers again. Elsewhere only the listed names survive, which keeps
  // Authorization or Cookie from reaching another host.
  if (first == to) return headers;
  static const std::array<std::string_view, 5> kHarmless = {"accept", "accept-language", "user-agent", "cache-control",
                                                            "pragma"};
  std::vector<Header> kept;
  for (const auto& header : headers) {
    if (std::find(kHarmless.begin(), kHarmless.end(), lower(header.first)) != kHarmless.end()) kept.push_back(header);
  }
  return kept;
}

// Copies well-formed sequences and puts U+FFFD in place of each byte that does not start one, then
// resumes at the next byte. The result can be up to three times as long as the input.
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t point = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, below 0x80, and becomes two replacement characters.
    char32_t least = 0;
    if (byte < 0x80) {
      length = 1;
      point = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      point = byte & 0x1F;
      least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      point = byte & 0x0F;
      least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      point = byte & 0x07;
      least = 0x10000;
    }
    // A length of 0 means a stray continuation byte or an impossible lead byte. The second test
    // refuses a sequence cut off by the end of the text before any byte past it is read.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      point = (point << 6) | (next & 0x3F);
    }
    // Also refuses surrogates, such as ED A0 80, which decodes to 0xD800, and values above the
    // last Unicode code point.
    valid = valid && point >= least && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += 1;
    }
  }
  return out;
}

// Thins out progress reports: the first passes, later ones once interval_ has gone by. The report
// that reaches a known total skips the wait, so completion is not lost.
bool ProgressGate::pass(const Progress& progress) {
  const auto now = std::chrono::steady_clock::now();
  const bool complete = progress.total != 0 && progress.done >= progress.total;
  // Tested before completeness, so a finished transfer reported again with the same count does not
  // pass twice.
  if (last_ && progress.done == last_done_) return false;
  if (last_ && !complete && now - *last_ < interval_) return false;
  last_ = now;
  last_done_ = progress.done;
  last_total_ = progress.total;
  return true;
}

// Ignores the interval and refuses only an exact repeat of the last report passed. Unlike pass, it
// lets a changed total through when done is the same, as when the size becomes known only at the
// end.
bool ProgressGate::pass_final(const Progress& progress) {
  if (last_ && progress.done == last_done_ && progress.total == last_total_) return false;
  last_ = std::chrono::steady_clock::now();
  last_done_ = progress.done;
  last_total_ = progress.total;
  return true;
}

namespace {

// What perform refuses before any connection: bad header texts and other methods.
Status check_request(const Request& request) {
  for (const auto& header : request.headers) {
    if (auto valid = check_header(header); !valid) return fail(valid.error());
  }
  if (request.method != "GET" && request.method != "POST" && request.method != "PUT") {
    return fail(fmt::format("unsupported method \"{}\"", request.method));
  }
  return {};
}

// One hop on the wire: the handle and everything libcurl reads while the hop runs.
struct Exchange {
  // The lists start empty and the handle null; run_hop creates the handle. libcurl is given
  // pointers into this object, so it must stay in place while the hop runs.
  explicit Exchange(const curl::Api& api)
      : lib(api),
        curl(nullptr, curl::HandleCloser{&api}),
        headers(curl::empty_list(api)),
        pins(curl::empty_list(api)),
        resolved(curl::empty_list(api)) {
    transfer.api = &api;
  }

  const curl::Api& lib;
  curl::Handle curl;
  curl::List headers;
  File upload;
  Transfer transfer;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  std::string refused_address;
  curl::List pins;
  curl::List resolved;

  void add_header(const std::string& line) { (void)curl::append(headers, line); }
};

// The headers that go to this hop's origin; a file body follows them at once.
void add_request_headers(Exchange& exchange, const Request& request, const Origin& first, const Origin& origin) {
  // Filtered again for each hop, as the target may differ. This must run before
  // set_connection_options, which hands libcurl the head of the finished list.
  for (const auto& [name, value] : headers_for(first, origin, request.headers)) {
    exchange.add_header(name + ": " + value);
  }
  // Waiting for "100 Continue" only adds a second of delay.
  if (request.body_file) exchange.add_header("Expect:");
}

// Opens the file and records its size, which set_body_options announces, so this has to come
// first. Without a body file it does nothing.
Status open_upload(Exchange& exchange, const Request& request) {
  if (!request.body_file) return {};
  std::error_code error;
  const auto size = std::filesystem::file_size(*request.body_file, error);
  exchange.upload.reset(std::fopen(request.body_file->c_str(), "rb"));
  // Covers both a size that cannot be read and a file that cannot be opened; a handle opened
  // despite a size error is closed with the Exchange.
  if (error || !exchange.upload) {
    return fail(fmt::format("cannot read the file to upload: {}", request.body_file->string()));
  }
  exchange.transfer.upload = exchange.upload.get();
  exchange.transfer.report_body = false;
  exchange.transfer.upload_size = size;
  return {};
}

void set_connection_options(Exchange& exchange, const Request& request, const std::string& url) {
  const curl::Api& lib = exchange.lib;
  CURL* handle = exchange.curl.get();
  lib.curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  lib.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // perform follows redirects itself; if libcurl did, the later hops would skip check_hop, the
  // header filter and the address pinning.
  lib.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  lib.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 asks that the certificate name the host in the URL, beyond the chain check of the option
  // above.
  lib.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) lib.curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
  // Keeps libcurl from using signals for timeouts, which are not suited to a program with several
  // threads.
  lib.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  lib.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, exchange.error_text.data());
  lib.curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  lib.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, exchange.headers.get());
  lib.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Together with the next option: a transfer that stays below 1 byte a second for the stall time
  // is ended, however long a steadily moving one may take.
  lib.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
}

// The whole request's time limit, less what the earlier hops spent.
Status set_time_left(const curl::Api& lib, CURL* handle, const Request& request,
                     std::chrono::steady_clock::time_point started) {
  // A timeout of zero or less means no overall limit; the connect and stall limits still hold.
  if (request.timeout.count() <= 0) return {};
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const auto left = request.timeout - spent;
  // Has to fail here, since libcurl takes a timeout of 0 as no limit. With 10000 ms allowed and
  // 7000 spent on earlier hops, the next one gets 3000.
  if (left.count() <= 0) return fail(fmt::format("no answer within {} ms", request.timeout.count()));
  lib.curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  return {};
}

void set_body_options(Exchange& exchange, const Request& request) {
  const curl::Api& lib = exchange.lib;
  CURL* handle = exchange.curl.get();
  // Lets libcurl refuse an answer by its announced length before the body arrives; Transfer::write
  // counts as well, for answers that announce none.
  if (request.max_body != 0) {
    lib.curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  }
  lib.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::write);
  lib.curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange.transfer);
  if (request.body_file) {
    const auto size = static_cast<curl_off_t>(exchange.transfer.upload_size);
    lib.curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Transfer::read);
    lib.curl_easy_setopt(handle, CURLOPT_READDATA, &exchange.transfer);
    if (request.method == "PUT") {
      lib.curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      lib.curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, size);
    } else {
      lib.curl_easy_setopt(handle, CURLOPT_POST, 1L);
      // With no POSTFIELDS set, libcurl takes the body from the read callback; the size lets it
      // send a Content-Length.
      lib.curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
    }
  } else if (request.method == "GET") {
    lib.curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // A POST or PUT without a body. The empty POSTFIELDS makes libcurl send a body of length 0
    // rather than ask a read callback for one, and CUSTOMREQUEST puts the right method name on it.
    lib.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    lib.curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    lib.curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
  }
}

// Why a hop that libcurl ended in error failed, in the order the causes are known.
std::string failure_text(const Exchange& exchange, CURLcode code, const Request& request) {
  // Set by the Transfer callbacks. It goes first because libcurl knows only that a callback
  // stopped the transfer, not why.
  if (!exchange.transfer.error.empty()) return exchange.transfer.error;
  if (!exchange.refused_address.empty()) return exchange.refused_address;
  if (code == CURLE_FILESIZE_EXCEEDED) return fmt::format("the answer is larger than {} bytes", request.max_body);
  // The buffer starts zeroed, so an empty first character means libcurl wrote no detail and the
  // code's general text is used.
  if (exchange.error_text[0] != '\0') return std::string(exchange.error_text.data());
  return std::string(exchange.lib.curl_easy_strerror(code));
}

Response response_of(const curl::Api& lib, CURL* handle, const std::string& url) {
  Response response;
  lib.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  response.url = url;
  curl_off_t length = -1;
  lib.curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Left unset when the length is unknown, which keeps that apart from an announced length of 0.
  if (length >= 0) response.content_length = static_cast<std::uint64_t>(length);
  return response;
}

// The address a GET is redirected to, or none when the answer is final.
std::optional<std::string> redirect_target(const curl::Api& lib, CURL* handle, const Request& request,
                                           const Response& response) {
  char* location = nullptr;
  // libcurl gives the absolute address, with a relative Location already resolved against the URL.
  // The string belongs to the handle, so it is copied before the Exchange goes away.
  lib.curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
  if (request.method != "GET" || !is_redirect(response.status) || location == nullptr) return std::nullopt;
  return std::string(location);
}

// Runs one hop to url: its answer, or the hop's failure text.
Result<Response> run_hop(Exchange& exchange, const Request& request, const std::string& url, const Origin& first,
                         const Origin& origin, std::chrono::steady_clock::time_point started) {
  const curl::Api& lib = exchange.lib;
  // The order below matters: headers and upload size are filled in before the options that read
  // them, and pinning comes last before the transfer.
  exchange.curl.reset(lib.curl_easy_init());
  if (!exchange.curl) return fail("cannot start an HTTP request");
  CURL* handle = exchange.curl.get();
  add_request_headers(exchange, request, first, origin);
  exchange.transfer.handle = handle;
  exchange.transfer.max_body = request.max_body;
  if (auto opened = open_upload(exchange, request); !opened) return fail(opened.error());
  set_connection_options(exchange, request, url);
  if (auto timed = set_time_left(lib, handle, request, started); !timed) return fail(timed.error());
  set_body_options(exchange, request);
  if (request.public_addresses_only) {
    if (auto pinned = pin_public_route(lib, handle, origin, exchange.pins, exchange.resolved, exchange.refused_address);
        !pinned) {
      return fail(pinned.error());
    }
  }
  const CURLcode code = lib.curl_easy_perform(handle);
  // A transfer cut short only because a long error body was being discarded still counts as an
  // answer: its status arrived before the body.
  if (code != CURLE_OK && !exchange.transfer.gave_up_discarding) return fail(failure_text(exchange, code, request));
  return response_of(lib, handle, url);
}

}  // namespace

// Blocks until the final answer or a failure. The sinks are held by pointer in each Exchange,
// which is enough because no Exchange outlives this call.
Result<Response> perform(const Request& request, const BodySink& on_body, const ProgressSink& on_progress) {
  auto api = curl::library();
  if (!api) return fail("HTTP is not available: " + api.error());
  if (auto valid = check_request(request); !valid) return fail(valid.error());
  auto first = origin_of(request.url);
  if (!first) return fail(first.error());
  // Taken once, before the first hop, so that all redirects share one time limit.
  const auto started = std::chrono::steady_clock::now();

  std::string url = request.url;
  Origin origin = *first;
  std::optional<Origin> previous;
  for (int hop = 0;; ++hop) {
    // Runs on the first hop too, where previous is empty and only the plain http rule can refuse.
    if (auto allowed = check_hop(previous, origin, request.plain_http); !allowed) {
      return fail(hop == 0 ? allowed.error() : "refused a redirect: " + allowed.error());
    }
    Exchange exchange(**api);
    exchange.transfer.on_body = &on_body;
    exchange.transfer.on_progress = &on_progress;
    auto response = run_hop(exchange, request, url, *first, origin, started);
    if (!response) return response;
    auto next = redirect_target(**api, exchange.curl.get(), request, *response);
    if (!next) return response;
    // hop counts from 0, so a limit of 5 follows five redirects and fails on the sixth, when hop +
    // 1 is 6; a limit of 0 fails on the first.
    if (hop + 1 > request.max_redirects) return fail(fmt::format("more than {} redirects", request.max_redirects));
    auto next_origin = origin_of(*next);
    if (!next_origin) return fail(fmt::format("refused a redirect: {}", next_origin.error()));
    // Saved before origin is overwritten; check_hop needs the old scheme on the next pass. The
    // address is moved out only after origin_of has read it.
    previous = origin;
    url = std::move(*next);
    origin = *next_origin;
  }
}

}  // namespace tavrix::shell::http
