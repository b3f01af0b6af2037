// Text files written where the user chose (the write_text_file command).
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix::file_commands {

// Writes contents exactly (no byte-order mark, no line-end change) to the path as received,
// creating the file or replacing its content whole; no folder is created. A link keeps leading
// to the file, which keeps its mode and owner. Fails with "empty path" when the path is blank,
// else with "failed to write file: " and the system's text (the file then stays as it was).
Status write_text_to_path(std::string_view path, std::string_view contents);

// The command: null, or the error text. Only a path the user chose in the save dialog is
// written (chosen tells, text for text); any other is refused with "failed to write file: "
// and kNotChosenText, after the blank path's own text.
inline constexpr std::string_view kNotChosenText = "the path was not chosen in this page's save dialog";
Result<nlohmann::ordered_json> write_text_file(std::string_view path, std::string_view contents,
                                               const std::function<bool(std::string_view)>& chosen);

}  // namespace tavrix::file_commands
