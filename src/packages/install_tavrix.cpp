/*
 * Unpacks a framework package into a staging folder and runs the installer found in it, and
 * separately keeps a version file and reports DLL versions. install_tavrix chooses the staging
 * folder under the application's data and hands over to install_framework_archive, whose order is
 * fixed: clear staging, judge all entries, extract, delete the package, run the installer, and
 * read its error file only when the exit code is not zero. The version commands share only small
 * file helpers with that path. Nothing is remembered between calls; what lasts is on disk.
 */
#include "packages/install_tavrix.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "core/unicode_text.hpp"
#include "core/win_path.hpp"
#include "packages/table_installer.hpp"
#include "packages/zip_archive.hpp"
#include "platform/elevation.hpp"
#include "platform/file_io.hpp"
#include "platform/file_version.hpp"
#include "platform/thread.hpp"

namespace tavrix::install_tavrix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallerFailedPrefix = "Framework installer failed (code ";
constexpr std::size_t kCopyBlock = 1 << 20;

// Follows links: a missing name sets the error, and so does a link whose target is gone, so both
// answer false.
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  static_cast<void>(fs::status(path, error));
  return !error;
}

// One archive entry and where it goes.
struct PlannedEntry {
  std::uint64_t index = 0;
  fs::path target;
  bool folder = false;
};

// The entry's place inside the staging folder, judged by Windows rules on every OS: no absolute
// or rooted name, no drive or share, no "..", no colon (a stream or a drive on Windows), and
// within the system's limits.
Result<PlannedEntry> plan_entry(const zip::Archive& archive, std::uint64_t index, const fs::path& staging) {
  auto raw = archive.raw_name(index);
  if (!raw) return fail(std::move(raw.error().text));
  // The name is decoded from its raw bytes, then given one separator, so the checks below and the
  // trailing-slash test see the same form whichever slash the archive used.
  std::string name = table_installer::decode_entry_name(*raw);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (auto valid = table_installer::validate_relative_filename(name); !valid) {
    return fail(std::string(kInvalidEntryPrefix) + valid.error());
  }
  if (name.find(':') != std::string::npos) {
    return fail(std::string(kInvalidEntryPrefix) + "Invalid filename (stream): " + name);
  }
  // A trailing slash is what marks a folder: "docs/" is planned as a folder, "docs/readme.txt" as
  // a file, and "docs\" counts as a folder after the replacement above.
  PlannedEntry entry{index, core::win_path::join_relative(staging, name), name.back() == '/'};
  if (!table_installer::fits_system_limits(staging, entry.target)) {
    return fail(std::string(kInvalidEntryPrefix) + "Invalid filename (too long): " + name);
  }
  // A file entry that joins to the staging folder itself has no name of its own to open. A folder
  // entry there only asks for what already exists.
  if (!entry.folder && entry.target == staging) {
    return fail(std::string(kInvalidEntryPrefix) + "Invalid filename (empty): " + name);
  }
  return entry;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Written as a plain file whatever the entry's recorded attributes: no link is ever created.
Status extract_file(const zip::Archive& archive, const PlannedEntry& entry) {
  std::error_code error;
  // An archive need not list a folder before the files in it, so the parents are made here for
  // each file.
  fs::create_directories(entry.target.parent_path(), error);
  if (error) return fail(platform::os_error_text(error));
  auto reader = archive.open_entry(entry.index);
  if (!reader) return fail(std::move(reader.error().text));
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(entry.target.c_str(), "wb"));
  if (!out) return fail(platform::os_error_text(errno));
  std::vector<std::byte> buffer(kCopyBlock);
  for (;;) {
    // A read of zero bytes is the end of the entry; until then each block of at most 1 MiB is
    // written out whole or the extraction fails.
    auto got = (*reader)->read(buffer);
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    if (std::fwrite(buffer.data(), 1, *got, out.get()) != *got) return fail(platform::os_error_text(errno));
  }
  // Buffered bytes may reach the disk only at closing, so a full disk can show up here first.
  // FileCloser ignores that result, hence the explicit call; release() comes first so that the
  // file is not closed twice.
  if (std::fclose(out.release()) != 0) return fail(platform::os_error_text(errno));
  return {};
}

Status extract_all(const fs::path& package, const fs::path& staging) {
  // The system calls take the path as a C string and would stop at the first NUL, opening some
  // other file.
  if (core::holds_nul(core::path_to_utf8(package))) return fail(platform::invalid_name_text());
  auto archive = zip::Archive::open(package);
  if (!archive) return fail(std::move(archive.error().text));
  // Every name is judged before the first byte is written, so a bad entry leaves nothing behind.
  std::vector<PlannedEntry> plan;
  for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
    auto entry = plan_entry(*archive, index, staging);
    if (!entry) return fail(std::move(entry.error()));
    plan.push_back(std::move(*entry));
  }
  for (const PlannedEntry& entry : plan) {
    if (entry.folder) {
      std::error_code error;
      fs::create_directories(entry.target, error);
      if (error) return fail(platform::os_error_text(error));
    } else if (auto written = extract_file(*archive, entry); !written) {
      return written;
    }
  }
  return {};
}

// What a failed extraction wrote goes again; the staging folder itself stays, empty.
void empty_folder(const fs::path& folder) {
  // The names are gathered before anything is removed, so the iteration does not run over a folder
  // that is changing. Errors are ignored because the caller reports the extraction's own failure.
  std::error_code error;
  std::vector<fs::path> written;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    written.push_back(it->path());
  }
  for (const fs::path& path : written) fs::remove_all(path, error);
}

// Missing, unreadable and not valid UTF-8 all give the same empty answer; callers treat them
// alike.
std::optional<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = platform::read_file_bytes(path);
  if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string framework_installer_parameters(std::string_view framework_path) {
  std::string out = "--frameworkPath=\"";
  std::size_t backslashes = 0;
  for (const char c : framework_path) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote a run of backslashes would escape it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

// For code 3 and a file holding "3", a line feed and "Disk full", the text is "Framework installer
// failed (code 3): Disk full". Without a line feed, or with only white space after it, the detail
// is left out.
std::string framework_installer_error(std::uint32_t exit_code, std::optional<std::string_view> error_file) {
  const std::string head = std::string(kInstallerFailedPrefix) + std::to_string(exit_code);
  if (error_file) {
    if (const std::size_t line_feed = error_file->find('\n'); line_feed != std::string_view::npos) {
      const std::string_view detail = core::trim_white_space(error_file->substr(line_feed + 1));
      if (!detail.empty()) return head + "): " + std::string(detail);
    }
  }
  return head + ")";
}

std::optional<std::int64_t> parse_version_number(std::string_view text) {
  const std::string_view trimmed = core::trim_white_space(text);
  const bool signed_text = !trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '-');
  const std::string_view digits = trimmed.substr(signed_text ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  // This also refuses a second sign: in "+-5" the plus is dropped below, and from_chars alone
  // would accept the remaining "-5".
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but not a plus sign.
  const std::string_view number = trimmed.front() == '+' ? digits : trimmed;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // 9223372036854775807 is accepted; one more is out of range and gives no value, as does any text
  // not consumed to its end.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Status install_framework_archive(const fs::path& package, const fs::path& staging, std::string_view framework_path) {
  std::error_code error;
  // The second test catches a link whose target is gone, which metadata_readable reports as absent
  // although the name is taken. remove_all deletes a link itself, not what it leads to.
  if (metadata_readable(staging) || fs::is_symlink(fs::symlink_status(staging, error))) {
    fs::remove_all(staging, error);
    if (error) return fail(platform::os_error_text(error));
  }
  fs::create_directories(staging, error);
  if (error) return fail(platform::os_error_text(error));
  const std::string line = std::string(kExtractingPrefix) + core::path_to_utf8(staging) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  // The package is still in place after a failed extraction, so the call can be repeated with it.
  if (auto extracted = extract_all(package, staging); !extracted) {
    empty_folder(staging);
    return extracted;
  }
  // From here on the package is gone, so a missing or failing installer needs it to be fetched
  // again. If it cannot be deleted, the installer is not started.
  fs::remove(package, error);
  if (error) return fail(platform::os_error_text(error));

  const fs::path installer = staging / kInstallerName;
  if (!metadata_readable(installer)) return fail(std::string(kInstallerNotFoundText));
  // Windows runs an .exe by its name; elsewhere the unpacked file also needs its execute bit.
  fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add, error);

  auto exit_code = platform::run_elevated_exit_code(
      core::path_to_utf8(installer), framework_installer_parameters(framework_path), core::path_to_utf8(staging));
  if (!exit_code) return fail(std::move(exit_code.error()));
  if (*exit_code == 0) return {};
  // Kept in a local variable because the view passed below points into this string.
  const auto error_file = read_utf8_file(staging / kInstallErrorFileName);
  return fail(
      framework_installer_error(*exit_code, error_file ? std::optional<std::string_view>(*error_file) : std::nullopt));
}

// The path is the package file, which a successful extraction deletes. The staging folder is the
// same on every call, so what an earlier installation left there is cleared first.
Result<nlohmann::ordered_json> install_tavrix(const AppHandlePtr& app, std::string_view path,
                                              std::string_view framework_path) {
  if (!app) return fail("the application is not available");
  auto app_data = app->folder(AppFolder::AppData);
  if (!app_data) return fail(std::move(app_data.error()));
  if (auto installed =
          install_framework_archive(core::path_from_utf8(path), *app_data / kStagingFolderName, framework_path);
      !installed) {
    return fail(std::move(installed.error()));
  }
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> write_tavrix_version(std::string_view path, std::string_view version) {
  if (core::holds_nul(path)) return fail(platform::invalid_name_text());
  const fs::path file = core::path_from_utf8(path) / kVersionFileName;
  // An existing file is removed before the write, so if the name is a link, the link goes and its
  // target is not written through.
  if (metadata_readable(file)) {
    std::error_code error;
    fs::remove(file, error);
    if (error) return fail(platform::os_error_text(error));
  }
  if (auto written = platform::write_file_bytes(file, version, false); !written) return fail(written.error());
  return nlohmann::ordered_json(true);
}

// A missing file, invalid UTF-8 and a text that is not a number all come back as null, so the
// caller cannot tell them apart.
Result<nlohmann::ordered_json> read_tavrix_version(std::string_view path) {
  if (core::holds_nul(path)) return nlohmann::ordered_json(nullptr);
  const auto text = read_utf8_file(core::path_from_utf8(path) / kVersionFileName);
  if (!text) return nlohmann::ordered_json(nullptr);
  const auto value = parse_version_number(*text);
  if (!value) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(*value);
}

Result<nlohmann::ordered_json> get_framework_dll_versions(std::string_view path,
                                                          const std::vector<std::string>& files) {
  const fs::path base = core::path_from_utf8(path);
  auto out = nlohmann::ordered_json::array();
  // Taken by value because the slashes are rewritten. Every turn appends exactly one element, so
  // out[i] belongs to files[i]: three names with the second missing give a text, null and a text.
  for (std::string name : files) {
    // Both slashes separate on Windows; '/' is the one separator every OS reads.
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    const fs::path file = base / core::path_from_utf8(name);
    std::error_code error;
    // A NUL in the base path makes every answer null; one in a name affects that name alone.
    if (core::holds_nul(path) || core::holds_nul(name) || !fs::is_regular_file(file, error)) {
      out.push_back(nullptr);
      continue;
    }
    auto version = platform::file_version_string(file);
    if (version) {
      out.push_back(*version);
    } else {
      out.push_back(nullptr);
    }
  }
  return out;
}

}  // namespace tavrix::install_tavrix
