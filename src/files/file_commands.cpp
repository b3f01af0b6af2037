#include "files/file_commands.hpp"

#include <string>

#include "core/unicode_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"

namespace tavrix::file_commands {
namespace {

constexpr std::string_view kEmptyPathText = "empty path";
constexpr std::string_view kWriteFailedPrefix = "failed to write file: ";

}  // namespace

Status write_text_to_path(std::string_view path, std::string_view contents) {
  if (core::trim_white_space(path).empty()) return fail(std::string(kEmptyPathText));
  // A U+0000 would cut the name short and write another file.
  if (core::holds_nul(path)) return fail(std::string(kWriteFailedPrefix) + platform::invalid_name_text());
  // Replaced whole through a temporary file, never left half-written; a link stays a link and
  // the file keeps its mode, as a write in place would leave them.
  const platform::UserFileWrite how{.existing = platform::ExistingFile::Overwrite};
  if (auto written = platform::replace_user_file(core::path_from_utf8(path), contents, how); !written) {
    return fail(std::string(kWriteFailedPrefix) + written.error());
  }
  return {};
}

Result<nlohmann::ordered_json> write_text_file(std::string_view path, std::string_view contents,
                                               const std::function<bool(std::string_view)>& chosen) {
  if (core::trim_white_space(path).empty()) return fail(std::string(kEmptyPathText));
  if (!chosen(path)) return fail(std::string(kWriteFailedPrefix) + std::string(kNotChosenText));
  if (auto written = write_text_to_path(path, contents); !written) return fail(written.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tavrix::file_commands
