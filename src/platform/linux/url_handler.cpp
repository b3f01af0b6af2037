// The freedesktop way: a desktop entry in $XDG_DATA_HOME/applications that accepts
// x-scheme-handler/<scheme>, made the default in $XDG_CONFIG_HOME/mimeapps.list.
#include "platform/url_handler.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/thread.hpp"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;

// Takes the variable only if it holds an absolute path; a relative one counts as unset. The
// fallback is then joined to HOME, which must be absolute as well.
Result<fs::path> xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && fs::path(value).is_absolute()) return fs::path(value);
  const char* home = std::getenv("HOME");
  if (!home || !fs::path(home).is_absolute())
    return fail(std::string("cannot resolve ") + variable + ": HOME is not set");
  return fs::path(home) / fallback;
}

// A value of a desktop entry: backslash and control characters escaped.
std::string entry_string(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One quoted argument of an Exec line; the string escaping above is applied on top of it.
std::string exec_argument(std::string_view text) {
  // Quoting comes first and entry_string second, as the reader undoes them in reverse. The path
  // /opt/a$b becomes "/opt/a\$b" here, and entry_string then doubles the backslash.
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A single percent sign would start a field code such as %u.
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// A missing file reads as empty text, so callers that must tell the two apart also test
// is_regular_file.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leaves a file that already holds the text alone, so a start does not touch the user's files.
Status replace_file(const fs::path& path, std::string_view text) {
  std::error_code error;
  if (fs::is_regular_file(path, error) && read_text(path) == text) return {};
  fs::create_directories(path.parent_path(), error);
  if (error) return fail("cannot create " + path.parent_path().string() + ": " + error.message());
  // In the same folder as the target, because rename works only within one file system. It swaps
  // the file in one step, so readers find either the old text or the new.
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp");
  const auto failed = [&](int errnum) -> Status {
    ::unlink(temp.c_str());
    return fail("cannot write " + path.string() + ": " + os_error_text(errnum));
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // Saved first, since close and unlink may change errno.
      const int errnum = errno;
      ::close(fd);
      return failed(errnum);
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

std::string trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The carriage return is stripped only at the end, for files with CRLF lines. For a line of just
  // "\r", last is npos and the length wraps to 0, which gives empty text.
  const auto last = line.find_last_not_of(" \t\r");
  return std::string(line.substr(first, last - first + 1));
}

// Sets each key of the [Default Applications] group, keeping every other line as it was.
std::string with_defaults(const std::string& text, const std::vector<std::string>& keys, const std::string& entry) {
  // Our lines go straight after the group's first header, and older lines for the same keys are
  // dropped within that group. Running it again on its own result gives the same text, which lets
  // register_url_handler skip the write.
  constexpr std::string_view kGroup = "[Default Applications]";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::vector<std::string> out;
  bool in_group = false;
  bool group_seen = false;
  const auto is_ours = [&](const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    const auto key = trimmed(std::string_view(line).substr(0, eq));
    for (const auto& wanted : keys) {
      if (key == wanted) return true;
    }
    return false;
  };
  const auto add_ours = [&] {
    for (const auto& key : keys) out.push_back(key + "=" + entry + ";");
  };
  for (const auto& line : lines) {
    const auto plain = trimmed(line);
    if (!plain.empty() && plain.front() == '[') {
      // Any other header ends the group, so the same key under a different group keeps its line.
      in_group = plain == kGroup;
      out.push_back(line);
      // If the group appears twice, only the first gets our lines; the second just loses its old
      // ones.
      if (in_group && !group_seen) add_ours();
      group_seen = group_seen || in_group;
      continue;
    }
    if (in_group && is_ours(line)) continue;
    out.push_back(line);
  }
  if (!group_seen) {
    // Keeps a blank line between the existing text and the new group, but does not start an empty
    // file with one.
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.emplace_back(kGroup);
    add_ours();
  }
  std::string result;
  // Each line gets a newline, so a file whose last line had none gains one.
  for (const auto& line : out) result += line + "\n";
  return result;
}

}  // namespace

// Writes the desktop entry first and the user's defaults second, so the list does not name an
// entry that could not be written. Each file is left alone when it already holds the wanted text.
Status register_url_handler(const UrlHandler& handler) {
  if (handler.schemes.empty()) return {};
  auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!data) return fail(data.error());
  auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!config) return fail(config.error());
  const std::string entry_name = handler.identifier + "-url-handler.desktop";

  std::string mime_types;
  std::vector<std::string> keys;
  for (const auto& scheme : handler.schemes) {
    // The scheme "foo" gives the key x-scheme-handler/foo, used for the defaults list, and adds
    // "x-scheme-handler/foo;" to the entry's MimeType.
    keys.push_back("x-scheme-handler/" + scheme);
    mime_types += keys.back() + ";";
  }
  std::string entry = "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + entry_string(handler.product_name) + "\n";
  // %u stays outside the quoted program so that the desktop replaces it with the URL.
  entry += "Exec=" + entry_string(exec_argument(handler.program.string())) + " %u\n";
  entry += "Terminal=false\n";
  entry += "NoDisplay=true\n";
  entry += "MimeType=" + mime_types + "\n";
  if (auto written = replace_file(*data / "applications" / entry_name, entry); !written) return written;

  // The user's own list (often a link into a dotfiles folder): written through the link, mode kept.
  const fs::path list = *config / "mimeapps.list";
  const std::string old_text = read_text(list);
  const std::string defaults = with_defaults(old_text, keys, entry_name);
  std::error_code error;
  if (fs::is_regular_file(list, error) && old_text == defaults) return {};
  fs::create_directories(*config, error);
  if (error) return fail("cannot create " + config->string() + ": " + error.message());
  if (auto written = replace_user_file(list, defaults); !written) {
    return fail("cannot write " + list.string() + ": " + written.error());
  }
  return {};
}

}  // namespace tavrix::platform
