#include "shell/opener_plugin.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <system_error>

#include "core/log.hpp"
#include "core/opener_failure.hpp"
#include "core/unicode_text.hpp"
#include "platform/desktop_open.hpp"
#include "shell/plugin_util.hpp"

namespace tavrix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::shell";

std::string refused_text(std::string_view url) {
  return "not allowed to open the URL " + std::string(url);
}

// "*" matches any run of characters, "/" included.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%61ttach" names the attach field as well as "attach" does.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Controls, blanks of any kind, format marks and whatever else draws as nothing or as a blank:
// a browser or mail program may drop or reorder them, so the player would not see what is opened.
bool is_unopenable_code_point(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || core::is_unicode_white_space(c) || core::is_invisible_or_format(c);
}

// Every code point shown, save those allow_space lets through as the plain space.
bool has_only_openable_characters(std::string_view text, bool allow_space = false) {
  while (!text.empty()) {
    const auto decoded = core::decode_utf8(text);
    if (!decoded || (is_unopenable_code_point(decoded->point) && !(allow_space && decoded->point == ' '))) {
      return false;
    }
    text.remove_prefix(decoded->length);
  }
  return true;
}

// The host as written, without the port.
std::string_view host_of(std::string_view authority) {
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.rfind(':'));
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_decimal_octet(std::string_view part) {
  return all_digits(part) && part.size() <= 3 && (part.size() == 1 || part.front() != '0') &&
         std::stoi(std::string(part)) <= 255;
}

// A browser reads a host ending in a number as an IPv4 address in any of its forms ("0x7f.1" is
// 127.0.0.1) where RFC 3986 reads a name; only four decimal parts read the same to both. A
// browser decodes "%" escapes in a host as well.
bool host_reads_the_same_everywhere(std::string_view host) {
  if (host.find('%') != std::string_view::npos) return false;
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  const std::string_view last = name.substr(name.rfind('.') + 1);
  const bool ends_in_number = all_digits(last) || lower_ascii(last.substr(0, 2)) == "0x";
  if (!ends_in_number) return true;
  int parts = 0;
  for (std::string_view rest = host;; ++parts) {
    const auto dot = rest.find('.');
    if (!is_decimal_octet(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return parts == 3;
    rest.remove_prefix(dot + 1);
  }
}

// Where a browser and RFC 3986 agree on the host: no "user:password@" before it, which makes an
// address read as another host's, and a host both read alike.
bool authority_reads_the_same_everywhere(std::string_view rest_after_slashes) {
  const std::string_view authority = rest_after_slashes.substr(0, rest_after_slashes.find_first_of("/?#"));
  return authority.find('@') == std::string_view::npos && host_reads_the_same_everywhere(host_of(authority));
}

Status refuse_with(const ResponderPtr& responder, Status status) {
  if (!status) responder->reject(status.error());
  return status;
}

Status no_other_program(const json& args, std::string_view op) {
  const auto with = args.find("with");
  if (with != args.end() && !with->is_null()) {
    return fail(invalid_arg_text(op, "with", "choosing the program is not supported"));
  }
  return {};
}

// Starts the opener on target and answers at once; its failure after the start, however late,
// reaches the page as an event that names shown (the address as the page gave it, or the path).
Status open_target(const AppHandlePtr& app, OpenedKind kind, const std::string& target, const std::string& shown) {
  auto report = [app, kind, target, shown](const std::string& failure) {
    report_opener_failure(app, kind, shown, "cannot open " + target + ": " + failure);
  };
  if (auto opened = platform::open_with_desktop(target, std::move(report)); !opened) {
    return fail("cannot open " + target + ": " + opened.error());
  }
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return std::string(kOpenerPluginName); }

  bool handle(App& app, PluginCall& call) override {
    if (call.op == "open_url")
      open_url(app, call);
    else if (call.op == "open_path")
      open_path(app, call);
    else if (call.op == "reveal_item_in_dir")
      reveal(app, call);
    else
      return false;
    return true;
  }

 private:
  void open_url(App& app, PluginCall& call) {
    auto url = string_arg(call.args, "url", call.op);
    if (!url) {
      call.responder->reject(url.error());
      return;
    }
    if (!refuse_with(call.responder, no_other_program(call.args, call.op))) return;
    static const std::vector<std::string> kNone;
    const auto& permissions = app.context().permissions;
    const auto scope = permissions.find(call.window_label);
    const std::vector<std::string>* patterns = &kNone;
    if (scope != permissions.end()) {
      const auto found = scope->second.scopes.find("opener:open_url");
      if (found != scope->second.scopes.end()) patterns = &found->second;
    }
    if (!refuse_with(call.responder, check_url(*url, *patterns))) return;
    answer_off_main_thread(call.responder, [shown = *url, url = without_unknown_mail_fields(*url),
                                            responder = call.responder, handle = app.handle()] {
      if (refuse_with(responder, open_target(handle, OpenedKind::Address, url, shown))) responder->resolve(nullptr);
    });
  }

  void open_path(App& app, PluginCall& call) {
    auto text = string_arg(call.args, "path", call.op);
    if (!text) {
      call.responder->reject(text.error());
      return;
    }
    if (!refuse_with(call.responder, no_other_program(call.args, call.op))) return;
    auto absolute = absolute_path(*text, call.op, "path");
    if (!absolute) {
      call.responder->reject(absolute.error());
      return;
    }
    answer_off_main_thread(call.responder, [path = *absolute, responder = call.responder,
                                            check_scope = call.check_scope, handle = app.handle()] {
      if (!refuse_with(responder, check_scope(path))) return;
      const fs::path target = path.lexically_normal();
      std::error_code error;
      if (!fs::exists(target, error)) {
        responder->reject("cannot open " + target.string() + ": " +
                          std::make_error_code(std::errc::no_such_file_or_directory).message());
        return;
      }
      if (refuse_with(responder, open_target(handle, OpenedKind::Folder, target.string(), target.string()))) {
        responder->resolve(nullptr);
      }
    });
  }

  void reveal(App& app, PluginCall& call) {
    std::vector<fs::path> items;
    const auto paths = call.args.find("paths");
    if (paths != call.args.end() && !paths->is_null()) {
      if (!paths->is_array() || paths->empty()) {
        call.responder->reject(invalid_arg_text(call.op, "paths", "expected a non-empty list of absolute paths"));
        return;
      }
      for (const auto& item : *paths) {
        if (!item.is_string()) {
          call.responder->reject(invalid_arg_text(call.op, "paths", "expected a non-empty list of absolute paths"));
          return;
        }
        items.emplace_back(item.get<std::string>());
      }
    } else {
      auto path = string_arg(call.args, "path", call.op);
      if (!path) {
        call.responder->reject(path.error());
        return;
      }
      items.emplace_back(*path);
    }
    for (auto& item : items) {
      auto absolute = absolute_path(item.native(), call.op, "path");
      if (!absolute) {
        call.responder->reject(absolute.error());
        return;
      }
      item = absolute->lexically_normal();
      // "folder/" names the folder itself, which is shown inside its own parent.
      if (!item.has_filename() && item.has_relative_path()) item = item.parent_path();
    }
    answer_off_main_thread(
        call.responder, [items, responder = call.responder, check_scope = call.check_scope, handle = app.handle()] {
          // The scope first: whether a path outside it exists is not the page's to learn.
          for (const auto& item : items) {
            if (!refuse_with(responder, check_scope(item))) return;
          }
          for (const auto& item : items) {
            std::error_code error;
            if (!fs::exists(fs::symlink_status(item, error))) {
              responder->reject("cannot reveal " + item.string() + ": " +
                                std::make_error_code(std::errc::no_such_file_or_directory).message());
              return;
            }
          }
          // Without a session bus GIO would try to start one; go straight to the folder then.
          const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
          if (bus && *bus) {
            const auto shown = show_items_in_file_manager(items);
            if (shown) {
              responder->resolve(nullptr);
              return;
            }
            log::info(kLogTarget,
                      "[opener] no file manager on the session bus (" + shown.error() + "); opening the folder");
          }
          std::set<fs::path> folders;
          for (const auto& item : items) folders.insert(item.parent_path());
          for (const auto& folder : folders) {
            if (!refuse_with(responder, open_target(handle, OpenedKind::Folder, folder.string(), folder.string())))
              return;
          }
          responder->resolve(nullptr);
        });
  }
};

// The fields a mail program reads recipients from.
bool is_recipient_field(std::string_view name) {
  const std::string field = lower_ascii(percent_decoded(name));
  return field == "to" || field == "cc" || field == "bcc";
}

// A mailto URL's to, cc and bcc fields add recipients to the one it names: each must be one the
// scope allows as "mailto:<address>" by itself, so a scope of one address lets none other in.
bool mail_recipients_allowed(std::string_view rest, const std::function<bool(const std::string&)>& allowed) {
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return true;
  std::string_view fields = rest.substr(question + 1);
  while (!fields.empty()) {
    const auto amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
    const auto equals = field.find('=');
    if (!is_recipient_field(field.substr(0, equals))) continue;
    if (equals == std::string_view::npos) continue;
    const std::string list = percent_decoded(field.substr(equals + 1));
    std::string_view addresses = list;
    while (!addresses.empty()) {
      const auto end = addresses.find_first_of(",;");
      std::string_view address = addresses.substr(0, end);
      addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
      while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
      while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
      if (address.empty()) continue;
      // A decoded '?', '&' or '#' would let one address pass for a whole mailto URL.
      if (address.find_first_of("?&#") != std::string_view::npos) return false;
      if (!allowed("mailto:" + std::string(address))) return false;
    }
  }
  return true;
}

// A decoded line break in a subject or body would start a header of its own ("%0D%0ABcc:"), and a
// decoded blank or invisible mark would hide what is sent: only the plain space may stand there.
bool mail_fields_shown_as_written(std::string_view rest) {
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return true;
  return has_only_openable_characters(percent_decoded(rest.substr(question + 1)), true);
}

}  // namespace

Status check_url(std::string_view url, const std::vector<std::string>& patterns) {
  if (url.empty() || url.size() > kMaxUrlLength) return fail(refused_text(url));
  // A browser reads "\\" as "/" where RFC 3986 allows it nowhere: "https://a.org\\@b.org/" goes to
  // a.org in one reading and b.org in the other.
  if (!has_only_openable_characters(url) || url.find('\\') != std::string_view::npos) return fail(refused_text(url));
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail(refused_text(url));
  std::string scheme;
  for (const char c : url.substr(0, colon)) {
    if (!is_scheme_char(c)) return fail(refused_text(url));
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  const std::string normal = scheme + std::string(url.substr(colon));
  if (scheme == "http" || scheme == "https") {
    const std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2 ||
        std::string_view("/?#").find(rest[2]) != std::string_view::npos ||
        !authority_reads_the_same_everywhere(rest.substr(2))) {
      return fail(refused_text(url));
    }
  }
  const auto allowed = [&](const std::string& target) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return wildcard_matches(pattern, target); });
  };
  if (!allowed(normal)) return fail(refused_text(url));
  if (scheme == "mailto" && (!mail_recipients_allowed(url.substr(colon + 1), allowed) ||
                             !mail_fields_shown_as_written(url.substr(colon + 1)))) {
    return fail(refused_text(url));
  }
  return {};
}

std::string without_unknown_mail_fields(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || lower_ascii(url.substr(0, colon)) != "mailto") return std::string(url);
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  std::string out = "mailto:" + std::string(rest.substr(0, question));
  if (question == std::string_view::npos) return out;
  static const std::set<std::string, std::less<>> kKept = {"to", "cc", "bcc", "subject", "body"};
  char separator = '?';
  std::string_view fields = rest.substr(question + 1);
  while (!fields.empty()) {
    const auto amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
    if (!kKept.contains(lower_ascii(percent_decoded(field.substr(0, field.find('=')))))) continue;
    out += separator;
    out += field;
    separator = '&';
  }
  return out;
}

std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

}  // namespace tavrix::shell
