// Decoding of command arguments and of the records the page and table packages send us.
// Two ways in: JSON values the shell already parsed (the argument path), and JSON text that we
// read ourselves (the text path: `manifestFilesJson`, `manifest.json`), which keeps key order,
// refuses repeated fields and ends every error with " at line L column C".
// Every function is pure and thread-safe; errors are the exact texts the page shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavrix::command_args {

// The ROM emulator of a table.
enum class Emulator { Vpinmame, Zentolo };

// Color DMD set format.
enum class ColorDmdFormat { Pac, Vni };

// The HUD anchor: `x`, `y` in 0..1 of the monitor, `display` its index in the monitor list.
struct AnchorPosition {
  double x = 0.0;
  double y = 0.0;
  std::optional<std::uint64_t> display;
  bool operator==(const AnchorPosition&) const = default;
};

// DMD settings for one launch.
struct DmdLaunchConfig {
  bool enabled = false;
  double x = 0.0;
  double y = 0.0;
  std::map<std::string, std::string> ini;
  std::optional<std::string> color_dir;
  std::optional<std::uint64_t> display;
  Emulator emulator = Emulator::Vpinmame;
  bool operator==(const DmdLaunchConfig&) const = default;
};

// One installed file as the page keeps it and passes it back.
struct InstalledFileEntry {
  std::string software;
  std::string subset;
  std::string filename;
  std::string md5;
  bool operator==(const InstalledFileEntry&) const = default;
};

// Discord rich-presence activity; an all-empty payload clears it.
struct DiscordActivityPayload {
  std::optional<std::string> state;
  std::optional<std::string> details;
  std::optional<std::string> large_image;
  std::optional<std::string> large_text;
  std::optional<std::string> small_image;
  std::optional<std::string> small_text;
  bool operator==(const DiscordActivityPayload&) const = default;
};

// One downloaded Color DMD file.
struct DownloadedColorFile {
  std::string name;
  std::string path;
  bool operator==(const DownloadedColorFile&) const = default;
};

// One file of a table package (`uuid` is its entry name in the ZIP).
struct ManifestFileEntry {
  std::string uuid;
  std::string original_filename;
  std::string software;
  std::string subset;
  std::string md5;
  bool operator==(const ManifestFileEntry&) const = default;
};

// A table package's `manifest.json`.
struct PackageManifest {
  std::string package_code;
  std::string package_name;
  std::string version;
  std::string platform;
  std::string created_at;
  std::vector<ManifestFileEntry> files;
  bool operator==(const PackageManifest&) const = default;
};

// The page's binding of one VPX action: one button name or a list of names.
using BindingValue = std::variant<std::string, std::vector<std::string>>;
// Pad uuid -> VPX action name -> binding, as `sync_gamepad_mappings` receives it.
using GamepadMappings = std::map<std::string, std::map<std::string, BindingValue>>;

// "Pac" or "Vni", as messages name a format.
std::string_view debug_name(ColorDmdFormat format);
// "vpinmame" or "zentolo".
std::string_view wire_name(Emulator emulator);

// Pieces of the error texts, shared with callers that decode a kind of their own.
// A value as errors name it: null, boolean `true`, integer `5`, floating point `1.0`,
// string "text", sequence, map.
std::string describe_found(const nlohmann::json& value);
// "invalid type: <found>, expected <expected>"
std::string invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value_text(std::string_view found, std::string_view expected);
// "invalid args `<key>` for command `<command>`: <error>"
std::string wrap_argument_error(std::string_view command, std::string_view key, std::string_view error);

// Argument path: one JSON value each. Errors are unwrapped.
Result<std::string> decode_text(const nlohmann::json& value);
Result<bool> decode_boolean(const nlohmann::json& value);
Result<std::uint64_t> decode_index(const nlohmann::json& value);
Result<std::vector<std::string>> decode_text_list(const nlohmann::json& value);
Result<AnchorPosition> decode_anchor_position(const nlohmann::json& value);
Result<DmdLaunchConfig> decode_dmd_launch_config(const nlohmann::json& value);
Result<Emulator> decode_emulator(const nlohmann::json& value);
Result<InstalledFileEntry> decode_installed_file_entry(const nlohmann::json& value);
Result<std::vector<InstalledFileEntry>> decode_installed_file_entries(const nlohmann::json& value);
Result<DiscordActivityPayload> decode_discord_activity_payload(const nlohmann::json& value);
Result<DownloadedColorFile> decode_downloaded_color_file(const nlohmann::json& value);
Result<std::vector<DownloadedColorFile>> decode_downloaded_color_files(const nlohmann::json& value);
Result<ColorDmdFormat> decode_color_dmd_format(const nlohmann::json& value);
Result<BindingValue> decode_binding_value(const nlohmann::json& value);
Result<GamepadMappings> decode_gamepad_mappings(const nlohmann::json& value);

// Text path: the whole text holds one value. The column counts the bytes of the line read up to
// and including the byte where reading stopped.
// `manifestFilesJson`: an array of InstalledFileEntry.
Result<std::vector<InstalledFileEntry>> decode_installed_files_json(std::string_view text);
// The UTF-8 text of `manifest.json`.
Result<PackageManifest> decode_package_manifest(std::string_view text);
// One ManifestFileEntry given as a whole text.
Result<ManifestFileEntry> decode_manifest_file_entry(std::string_view text);

// Taking one argument out of the call's argument object. Errors are unwrapped.
// The value under the key; a present null is handed on for the decoder to refuse.
Result<std::reference_wrapper<const nlohmann::json>> required_argument(const nlohmann::json& args, bool bytes_payload,
                                                                       std::string_view command, std::string_view key);
// Null when the key is absent or null; arguments that are no object count as absent.
Result<const nlohmann::json*> optional_argument(const nlohmann::json& args, bool bytes_payload,
                                                std::string_view command, std::string_view key);

// The arguments of one call, taken in the order the command names them; every error is wrapped.
// Holds references: the argument object and the name must outlive it.
class ArgReader {
 public:
  ArgReader(const nlohmann::json& args, bool bytes_payload, std::string_view command)
      : args_(args), bytes_payload_(bytes_payload), command_(command) {}

  std::string_view command() const { return command_; }

  // decode: (const nlohmann::json&) -> Result<T>.
  template <class Decode>
  auto required(std::string_view key, Decode decode) const -> std::invoke_result_t<Decode, const nlohmann::json&> {
    auto value = required_argument(args_, bytes_payload_, command_, key);
    if (!value) return fail(wrap_argument_error(command_, key, value.error()));
    auto decoded = decode(value->get());
    if (!decoded) return fail(wrap_argument_error(command_, key, decoded.error()));
    return decoded;
  }

  template <class Decode>
  auto optional(std::string_view key, Decode decode) const
      -> Result<std::optional<typename std::invoke_result_t<Decode, const nlohmann::json&>::value_type>> {
    auto value = optional_argument(args_, bytes_payload_, command_, key);
    if (!value) return fail(wrap_argument_error(command_, key, value.error()));
    if (*value == nullptr) return std::nullopt;
    auto decoded = decode(**value);
    if (!decoded) return fail(wrap_argument_error(command_, key, decoded.error()));
    return std::move(*decoded);
  }

  Result<std::string> text(std::string_view key) const { return required(key, decode_text); }
  Result<std::optional<std::string>> text_or_null(std::string_view key) const { return optional(key, decode_text); }
  Result<std::optional<bool>> boolean_or_null(std::string_view key) const { return optional(key, decode_boolean); }
  Result<std::optional<std::uint64_t>> index_or_null(std::string_view key) const { return optional(key, decode_index); }
  Result<std::vector<std::string>> text_list(std::string_view key) const { return required(key, decode_text_list); }

 private:
  const nlohmann::json& args_;
  bool bytes_payload_;
  std::string_view command_;
};

}  // namespace tavrix::command_args
