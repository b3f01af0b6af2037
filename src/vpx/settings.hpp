// VPinballX.ini (the settings file of VPX under %APPDATA%\VPinballX) and the programs started
// from the settings view: VPX, VPinMAME's set-up program and the file manager.
//
// Every read-modify-write of VPinballX.ini takes one process-wide lock, and every write goes
// through VPinballX.ini.tavrix-tmp and a rename, so a reader sees the old or the new text
// whole. A link keeps leading to the file it names, which gets the new text and keeps its mode
// and owner. A UTF-8 byte-order mark at its start is ignored when reading and kept when writing.
// All functions may be called from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "platform/spawn.hpp"

namespace tavrix::settings {

inline constexpr std::string_view kAppDataNotSetText = "APPDATA is not set";
inline constexpr std::string_view kConfigNotFoundPrefix = "VPX config file not found: ";
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kTempSuffix = ".tavrix-tmp";

// The [Player] keys of VPX's own joystick handling, set to 0 before a game; in this order.
inline constexpr std::array<std::string_view, 50> kVpxJoystickKeys = {
    "JoyLFlipKey",
    "JoyRFlipKey",
    "JoyAddCreditKey",
    "JoyStartGameKey",
    "JoyPlungerKey",
    "JoyCustom1Key",
    "JoyCustom2Key",
    "JoyCustom3Key",
    "JoyCustom4Key",
    "JoyStagedLFlipKey",
    "JoyStagedRFlipKey",
    "JoyAddCredit2Key",
    "JoyLMagnaSave",
    "JoyRMagnaSave",
    "JoyExitGameKey",
    "JoyFrameCount",
    "JoyVolumeUp",
    "JoyVolumeDown",
    "JoyLTiltKey",
    "JoyCTiltKey",
    "JoyRTiltKey",
    "JoyMechTiltKey",
    "JoyDebugKey",
    "JoyDebuggerKey",
    "JoyCustom1",
    "JoyCustom2",
    "JoyCustom3",
    "JoyCustom4",
    "JoyPMBuyIn",
    "JoyPMCoin3",
    "JoyPMCoin4",
    "JoyPMCoinDoor",
    "JoyPMCancel",
    "JoyPMDown",
    "JoyPMUp",
    "JoyPMEnter",
    "JoyLockbarKey",
    "JoyTableRecenterKey",
    "JoyTableUpKey",
    "JoyTableDownKey",
    "JoyPauseKey",
    "JoyTweakKey",
    "LRAxis",
    "UDAxis",
    "LRAxisFlip",
    "UDAxisFlip",
    "PlungerAxis",
    "ReversePlungerAxis",
    "PlungerSpeedAxis",
    "PlungerSpeedScale",
};

// The text written when VPinballX.ini is missing.
std::string_view default_vpx_ini();

// APPDATA joined with VPinballX and VPinballX.ini, computed anew (nothing is created).
Result<std::filesystem::path> vpx_ini_path();

// The path of VPinballX.ini; creates the folder and the default file when missing. An existing
// file is neither read nor changed, and the default never replaces a file that appeared meanwhile.
Result<std::filesystem::path> ensure_vpx_ini();

// The whole text (without a byte-order mark). A missing file is first created with the default
// text, which is then the answer; the folder is not created.
Result<std::string> read_vpx_ini_player();

// The first [Player] value of key in the text as an unsigned 16-bit number: one optional "+",
// digits only, at most 65535. Later lines of the key are not consulted.
std::optional<std::uint16_t> ini_player_value(std::string_view text, std::string_view key);

struct JoystickFixResult {
  std::vector<std::string> fixed_keys;  // in the order of the changes; may repeat
  bool changed = false;                 // the file was replaced
};
void to_json(nlohmann::ordered_json& json, const JoystickFixResult& result);  // {fixedKeys, changed}

// The joystick reset on a text: every key of kVpxJoystickKeys in each [Player] section set to
// 0 (written Name=0) or appended at the section's end, the rest kept byte for byte; lines
// joined with LF without a final one. A byte-order mark stays in front.
struct JoystickTextFix {
  std::string text;
  std::vector<std::string> fixed_keys;
};
JoystickTextFix fix_joystick_keys_text(std::string_view text);

// The reset on VPinballX.ini; the file is replaced only when a key changed.
Result<JoystickFixResult> disable_vpx_joystick_keys();

// The executable to start: text trimmed, an existing file.
Result<std::string> check_executable_path(std::string_view path);

// Starts the executable with no arguments in its own folder and does not wait.
Status launch_executable_in_folder(std::string_view executable);

// Shows the folder in the file manager and returns once its opener started; the path is not
// tested here. A failure to start is the error; the opener's failure after that, however late,
// goes to on_failure as "Impossible d'ouvrir l'explorateur : xdg-open exited with code 3".
Status open_in_explorer(std::string_view path, const platform::LaunchFailure& on_failure = {});

// The folders the page may have the file manager show, with what lies in them: the configured
// VPX, VPinMAME, tables and ROM folders and the application's own folders. Compared as real paths.
struct OpenableFolders {
  std::vector<std::filesystem::path> folders;
  // The opener's failure after it started, with the folder it was to show.
  std::function<void(const std::string& folder, const std::string& error)> on_failure;
};

// Commands; each answers JSON or its error text.
Result<nlohmann::ordered_json> read_vpx_config_ini();                          // the text
Result<nlohmann::ordered_json> write_vpx_config_ini(std::string_view config);  // null
Result<nlohmann::ordered_json> ensure_vpx_player_joystick_disabled();          // JoystickFixResult
// Where launch_vpx_executable may start a program from: inside one of `allowed` (the folders
// of the configured VPX and VPinMAME set-up programs), never inside one of `refused` (the app's
// own folders and the temporary folder, which the page can write to). Compared as real paths.
struct ProgramFolders {
  std::vector<std::filesystem::path> allowed;
  std::vector<std::filesystem::path> refused;
};
// The file names of the programs the page starts: VPX and VPinMAME's set-up (letter case aside).
inline constexpr std::string_view kVpxProgramName = "VPinballX64.exe";
inline constexpr std::string_view kVpinmameSetupName = "Setup64.exe";
// Passes a program launch_vpx_executable may start; the failure says why not.
Status check_vpx_program(std::string_view executable, const ProgramFolders& folders);

// null; starts only a regular file named as one of the two programs, once its links are
// resolved, from within the folders; otherwise "Impossible de lancer <path> : " and why.
Result<nlohmann::ordered_json> launch_vpx_executable(std::string_view vpx_base_dir, const ProgramFolders& folders);
Result<nlohmann::ordered_json> launch_vpm_setup_executable(std::string_view vpx_vpm_dir);  // null
// null; a folder outside the openable ones is answered as one that does not exist.
Result<nlohmann::ordered_json> open_directory(std::string_view path, const OpenableFolders& openable);

}  // namespace tavrix::settings

namespace tavrix::settings {

// Command open_framework_directory: shows the folder of the framework's VPinballX64.exe; null.
// Its folder must be one of the openable ones, as for open_directory.
Result<nlohmann::ordered_json> open_framework_directory(std::string_view vpx_base_dir, const OpenableFolders& openable);

}  // namespace tavrix::settings
