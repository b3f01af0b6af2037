/*
 * Turns link text into a normalized URL when its scheme is one of the configured ones, and keeps
 * the current links for the plugin's callers. Text enters through parse_deep_link, is cut up,
 * checked, encoded and rebuilt by parse_url, and comes back as nullopt once any part is refused.
 * The plugin's init copies the schemes and names from the config, so it has to run before
 * register_all has anything to register. One mutex guards those copies and the current links.
 */
#include "shell/deep_link.hpp"

#include <mutex>

#include "platform/folders.hpp"
#include "platform/registry.hpp"
#include "platform/url_handler.hpp"

namespace tavrix::shell {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The percent-encode sets of the URL standard that a URL of a non-special scheme uses.
enum class Set { Control, Fragment, Query, Path, Userinfo };

// Control bytes and everything above 0x7E are encoded whichever set is asked for; the sets differ
// only in printable characters. '%' is in none of them, so an escape already in the text, such as
// "%20", passes through unchanged instead of becoming "%2520".
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  const auto any_of = [c](std::string_view chars) {
    return chars.find(static_cast<char>(c)) != std::string_view::npos;
  };
  switch (set) {
    case Set::Control:
      return false;
    case Set::Fragment:
      return any_of(" \"<>`");
    case Set::Query:
      return any_of(" \"#<>");
    case Set::Path:
      return any_of(" \"#<>?`{}");
    case Set::Userinfo:
      return any_of(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Works byte by byte, so a UTF-8 character becomes one escape per byte: "é" (C3 A9) gives
// "%C3%A9".
std::string encode(std::string_view text, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

// The longest spelling, "%2e%2e", has six characters; the size test spares longer segments the
// folded copy.
bool is_double_dot(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return false;
  std::string folded;
  for (const char c : segment) folded += lower(c);
  return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// "/a/./b/../c" → "/a/c"; the text starts with '/'.
std::string normalize_path(std::string_view path) {
  // Acts as a stack: ".." pops the previous segment and does nothing at the root, so "/../a" gives
  // "/a". Empty segments are kept, so "/a//b" stays as it is.
  std::vector<std::string> segments;
  std::size_t start = 1;
  for (;;) {
    const auto end = path.find('/', start);
    const bool last = end == std::string_view::npos;
    const auto segment = path.substr(start, last ? std::string_view::npos : end - start);
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      // A closing dot segment names a folder, so an empty segment is added to keep the trailing
      // slash: "/a/b/.." gives "/a/", not "/a".
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, Set::Path));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

// An opaque host: refused when it holds a character the URL standard forbids in hosts.
std::optional<std::string> parse_host(std::string_view host) {
  if (host.starts_with('[')) return std::nullopt;  // IPv6 literals are no deep links
  // The length is given explicitly because the list begins with a NUL, at which a plain literal
  // would end.
  static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  if (host.find_first_of(kForbidden) != std::string_view::npos) return std::nullopt;
  return encode(host, Set::Control);
}

// An empty port is valid and yields an empty string; nullopt means refused. Going through a number
// drops leading zeros: "0080" gives "80".
std::optional<std::string> parse_port(std::string_view port) {
  if (port.empty()) return std::string();
  unsigned long value = 0;
  for (const char c : port) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Tested after each digit, so a long run of digits is refused before the value can overflow.
    if (value > 65535) return std::nullopt;
  }
  return std::to_string(value);
}

std::optional<std::string> parse_url(std::string_view raw) {
  // Leading and trailing controls and blanks go, tabs and line ends anywhere too.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (const char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  const auto colon = input.find(':');
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return std::nullopt;
  std::string url;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url += lower(c);
  }
  url += ':';
  std::string_view rest = std::string_view(input).substr(colon + 1);

  std::optional<std::string> fragment;
  // The fragment is cut off before the query, so a '?' after the '#' belongs to the fragment. An
  // empty fragment or query still counts as present and keeps its '#' or '?'.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = encode(rest.substr(hash + 1), Set::Fragment);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string> query;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = encode(rest.substr(question + 1), Set::Query);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string userinfo;
    // The last '@' ends the credentials; earlier ones are part of them and get encoded: "a@b@host"
    // has the user "a%40b".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto credentials = authority.substr(0, at);
      const auto split = credentials.find(':');
      const auto user = encode(credentials.substr(0, split), Set::Userinfo);
      const auto password =
          split == std::string_view::npos ? std::string() : encode(credentials.substr(split + 1), Set::Userinfo);
      // Empty parts leave no separator behind: "user:@host" becomes "user@host", and "@host"
      // becomes "host".
      if (!user.empty() || !password.empty()) userinfo = user + (password.empty() ? "" : ":" + password) + "@";
      authority = authority.substr(at + 1);
    }
    std::string_view port_text;
    bool has_port = false;
    // Splitting at the last colon leaves any earlier one in the host, where parse_host refuses it.
    if (const auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
      port_text = authority.substr(port_colon + 1);
      authority = authority.substr(0, port_colon);
      has_port = true;
    }
    auto host = parse_host(authority);
    auto port = parse_port(port_text);
    if (!host || !port) return std::nullopt;
    if (host->empty() && (!userinfo.empty() || !port->empty())) return std::nullopt;
    url += "//" + userinfo + *host;
    if (has_port && !port->empty()) url += ":" + *port;
    if (!rest.empty()) url += normalize_path(rest);
  } else if (rest.starts_with('/')) {
    const auto path = normalize_path(rest);
    // Without a host, a path starting "//" would read as an authority.
    url += (path.starts_with("//") ? "/." : "") + path;
  } else {
    // With no leading slash the rest is opaque: dot segments stay, and so do inner blanks, since
    // the control set has no printable characters.
    url += encode(rest, Set::Control);
  }
  if (query) url += "?" + *query;
  if (fragment) url += "#" + *fragment;
  return url;
}

class DeepLinkPlugin final : public DeepLinks {
 public:
  std::string name() const override { return std::string(kDeepLinkPluginName); }

  Status init(App& app) override {
    const auto& config = app.context().config;
    std::lock_guard lock(mutex_);
    schemes_ = config.deep_link_schemes;
    identifier_ = config.identifier;
    product_name_ = config.product_name;
    // A start by the desktop's URL handler: the program's path and the URL.
    const auto& args = app.args();
    // Exactly two arguments are expected. If the second is no URL of a configured scheme, current_
    // stays unset and the start counts as an ordinary one.
    if (args.size() == 2) {
      if (auto url = parse_deep_link(args[1], schemes_)) current_ = std::vector<std::string>{*url};
    }
    return {};
  }

  // Returns false for other operations without touching the responder. With no link stored the
  // answer is null rather than an empty array.
  bool handle(App&, PluginCall& call) override {
    if (call.op != "get_current") return false;
    const auto urls = current();
    if (urls)
      call.responder->resolve(nlohmann::ordered_json(*urls));
    else
      call.responder->resolve(nullptr);
    return true;
  }

  std::vector<std::string> schemes() const override {
    std::lock_guard lock(mutex_);
    return schemes_;
  }

  std::optional<std::vector<std::string>> current() const override {
    std::lock_guard lock(mutex_);
    return current_;
  }

  void set_current(std::vector<std::string> urls) override {
    std::lock_guard lock(mutex_);
    current_ = std::move(urls);
  }

  Status register_all() override {
    platform::UrlHandler handler;
    {
      // The fields are copied in a short scope so that the lock is not held during the registry
      // and handler calls below.
      std::lock_guard lock(mutex_);
      handler.identifier = identifier_;
      handler.product_name = product_name_;
      handler.schemes = schemes_;
    }
    auto program = platform::current_executable();
    if (!program) return fail(program.error());
    handler.program = *program;
    std::vector<platform::registry::Write> writes;
    for (const auto& scheme : handler.schemes) {
      for (auto& value : scheme_registry_values(scheme, handler.identifier, program->string())) {
        writes.push_back({std::move(value.key), std::move(value.name), std::move(value.data)});
      }
    }
    // The registry comes first; if it fails, its error is returned and the URL handler is not
    // registered.
    if (auto written = platform::registry::set_values(writes); !written) return written;
    return platform::register_url_handler(handler);
  }

 private:
  // Mutable so that the const getters can lock it; they return copies, which stay valid after the
  // lock is released.
  mutable std::mutex mutex_;
  std::vector<std::string> schemes_;
  std::string identifier_;
  std::string product_name_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin() {
  return std::make_unique<DeepLinkPlugin>();
}

// The cast also gives null when the plugin found under that name does not implement DeepLinks.
DeepLinks* find_deep_link_plugin(App& app) {
  return dynamic_cast<DeepLinks*>(app.plugin(kDeepLinkPluginName));
}

// Returns the normalized URL, not the text as given. parse_url has already lowered the scheme, so
// only the configured side is folded: "MyApp" matches "myapp:x".
std::optional<std::string> parse_deep_link(std::string_view text, const std::vector<std::string>& schemes) {
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  const std::string_view scheme = std::string_view(*url).substr(0, url->find(':'));
  for (const auto& wanted : schemes) {
    // The sizes are compared first because std::equal reads as many characters from the scheme as
    // `wanted` has.
    if (wanted.size() == scheme.size() &&
        std::equal(wanted.begin(), wanted.end(), scheme.begin(), [](char a, char b) { return lower(a) == b; })) {
      return url;
    }
  }
  return std::nullopt;
}

// In the open command both the program and "%1" are quoted, so a path with blanks stays one
// argument and the URL arrives as the second, the form init looks for. Windows takes a key as a
// URL scheme when it has a "URL Protocol" value, whose data is left empty.
std::vector<SchemeValue> scheme_registry_values(std::string_view scheme, std::string_view identifier,
                                                std::string_view program) {
  const std::string key = "Software\\Classes\\" + std::string(scheme);
  const std::string exe(program);
  return {
      {key, "", "URL:" + std::string(identifier) + " protocol"},
      {key, "URL Protocol", ""},
      {key + "\\DefaultIcon", "", exe + ",0"},
      {key + "\\shell\\open\\command", "", "\"" + exe + "\" \"%1\""},
  };
}

}  // namespace tavrix::shell
