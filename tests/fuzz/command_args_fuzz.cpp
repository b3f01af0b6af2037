// libFuzzer target of the JSON-text decoders. For any input, each decoder must either refuse it
// with a positioned error or accept it; an accepted text must be JSON that nlohmann accepts too,
// decode to the same records on the argument path, and read back the same after re-serialising.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"

namespace {

using nlohmann::json;
namespace args = tavrix::command_args;

[[noreturn]] void broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Every refusal ends with " at line L column C", a place inside the text.
void check_position(const std::string& error, std::string_view text) {
  const auto at = error.rfind(" at line ");
  if (at == std::string::npos) broken("no position", error);
  const std::string_view rest = std::string_view(error).substr(at + 9);
  const auto column = rest.find(" column ");
  if (column == std::string_view::npos) broken("no column", error);
  const auto line_text = rest.substr(0, column);
  const auto column_text = rest.substr(column + 8);
  if (!all_digits(line_text) || !all_digits(column_text)) broken("position is not two numbers", error);
  if (line_text.size() > 9 || column_text.size() > 9) broken("position out of range", error);
  const auto line = std::stoul(std::string(line_text));
  const auto col = std::stoul(std::string(column_text));
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  if (line < 1 || line > lines) broken("line outside the text", error);
  if (col > text.size()) broken("column outside the text", error);
  if (at == 0) broken("empty message", error);
}

json to_json(const args::InstalledFileEntry& e) {
  return {{"software", e.software}, {"subset", e.subset}, {"filename", e.filename}, {"md5", e.md5}};
}

json to_json(const args::ManifestFileEntry& e) {
  return {{"uuid", e.uuid},
          {"original_filename", e.original_filename},
          {"software", e.software},
          {"subset", e.subset},
          {"md5", e.md5}};
}

json to_json(const args::PackageManifest& m) {
  json files = json::array();
  for (const auto& file : m.files) files.push_back(to_json(file));
  return {{"package_code", m.package_code}, {"package_name", m.package_name}, {"version", m.version},
          {"platform", m.platform},         {"created_at", m.created_at},     {"files", files}};
}

json to_json(const std::vector<args::InstalledFileEntry>& list) {
  json out = json::array();
  for (const auto& e : list) out.push_back(to_json(e));
  return out;
}

// Checks one text decoder against nlohmann and against itself.
template <class Decode, class DecodeValue>
void check(std::string_view name, std::string_view text, Decode decode, DecodeValue decode_value) {
  const auto decoded = decode(text);
  const json parsed = json::parse(text.begin(), text.end(), nullptr, false);
  if (!decoded) {
    check_position(decoded.error(), text);
    return;
  }
  if (parsed.is_discarded()) broken(name, "accepted a text that is no JSON");
  const auto by_value = decode_value(parsed);
  if (!by_value) broken(name, "the argument path refused what the text path accepted: " + by_value.error());
  if (!(*by_value == *decoded)) broken(name, "the two paths disagree");
  const std::string again = to_json(*decoded).dump();
  const auto reread = decode(again);
  if (!reread) broken(name, "refused its own output: " + reread.error());
  if (!(*reread == *decoded)) broken(name, "did not read its own output back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check("manifestFilesJson", text, args::decode_installed_files_json, args::decode_installed_file_entries);
  check("manifest.json", text, args::decode_package_manifest, [](const json& value) {
    // The argument path has no PackageManifest decoder; compare through the text of the value.
    return args::decode_package_manifest(value.dump());
  });
  check("manifest file entry", text, args::decode_manifest_file_entry,
        [](const json& value) { return args::decode_manifest_file_entry(value.dump()); });
  return 0;
}
