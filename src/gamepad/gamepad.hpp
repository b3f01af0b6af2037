// Gamepad input: the page's bindings, the VPX action keys, the connected controllers, the
// lookup from a controller button to a VPX scan code, the diagnostics, and what one button
// change does (a key in VPX during a game, a `gamepad-event` to the page otherwise).
// The game-controller thread itself is gamepad_sdl.
//
// Lock order: the gamepad lock may be held while the SDL probe lock or the session lock is
// taken (diagnostics only); no code takes the gamepad lock while holding one of those, and
// neither events nor key injection ever run under the gamepad lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace tavrix::gamepad {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::gamepad";
inline constexpr std::string_view kLockPoisonedPrefix = "gamepad mapping lock poisoned: ";
inline constexpr std::string_view kGamepadEventName = "gamepad-event";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::size_t kRecentInputCapacity = 30;

// The position of a name is its button index, the key of the lookup.
inline constexpr std::array<std::string_view, 27> kGamepadButtonNames = {
    "South",
    "East",
    "North",
    "West",
    "C",
    "Z",
    "LeftTrigger",
    "LeftTrigger2",
    "RightTrigger",
    "RightTrigger2",
    "Select",
    "Start",
    "Mode",
    "LeftThumb",
    "RightThumb",
    "DPadUp",
    "DPadDown",
    "DPadLeft",
    "DPadRight",
    "LeftStickLeft",
    "LeftStickRight",
    "LeftStickUp",
    "LeftStickDown",
    "RightStickLeft",
    "RightStickRight",
    "RightStickUp",
    "RightStickDown",
};

// The names that come from sticks and triggers: the only ones polled during a game.
inline constexpr std::array<std::string_view, 10> kAnalogButtonNames = {
    "LeftTrigger2",  "RightTrigger2",  "LeftStickLeft",   "LeftStickRight", "LeftStickUp",
    "LeftStickDown", "RightStickLeft", "RightStickRight", "RightStickUp",   "RightStickDown",
};

// The [Player] keys of VPinballX.ini whose values are VPX's keyboard scan codes.
inline constexpr std::array<std::string_view, 13> kVpxActionKeys = {
    "StartGameKey", "AddCreditKey", "LFlipKey", "RFlipKey", "PlungerKey", "LockbarKey",   "LMagnaSave",
    "RMagnaSave",   "LTiltKey",     "RTiltKey", "CTiltKey", "TableUpKey", "TableDownKey",
};

// The index of a button name in kGamepadButtonNames.
std::optional<std::size_t> button_index(std::string_view name);

// One connected controller. JSON: {gamepadId, uuid, name, guid, ordinal}.
struct ConnectedPad {
  std::uint64_t gamepad_id = 0;
  std::string uuid;
  std::string name;  // the display name
  std::string guid;  // 32 lower-case hex digits
  std::uint64_t ordinal = 0;
  bool operator==(const ConnectedPad&) const = default;
};

// One button change as the dispatch saw it.
// JSON: {stableId, label, pressed, lookupHit, injectAttempted, timestampMs}.
struct RecentInput {
  std::string stable_id;  // the pad's uuid
  std::string label;      // the button name
  bool pressed = false;
  bool lookup_hit = false;
  bool inject_attempted = false;
  std::uint64_t timestamp_ms = 0;  // since the Unix epoch; 0 before it
  bool operator==(const RecentInput&) const = default;
};

// One joystick index of the last scan. JSON: {index, name, guid, isGameController}.
struct SdlProbe {
  std::int32_t index = 0;
  std::string name;
  std::string guid;
  bool is_game_controller = false;
  bool operator==(const SdlProbe&) const = default;
};

// JSON: the connected-pad keys, then mappedActions, lookupActions, hasAnyMapping, hasAnyLookup.
struct PadDiagnostics {
  ConnectedPad pad;
  std::vector<std::string> mapped_actions;  // sorted by byte value
  std::vector<std::string> lookup_actions;  // distinct, sorted by byte value
  bool has_any_mapping = false;
  bool has_any_lookup = false;
};

// What get_gamepad_diagnostics answers, keys in the order of the fields.
struct GamepadDiagnostics {
  std::vector<PadDiagnostics> connected_pads;
  std::vector<SdlProbe> sdl_probes;
  std::vector<std::string> mapping_keys;  // sorted by byte value
  std::vector<std::string> orphan_mapping_keys;
  std::vector<std::string> unmatched_connected_uuids;
  // All 13 actions in kVpxActionKeys order; JSON: an object, null for a missing code.
  std::vector<std::pair<std::string, std::optional<std::uint16_t>>> action_scan_codes;
  std::vector<std::string> missing_action_scan_codes;  // kVpxActionKeys order
  bool vpx_session_active = false;
  std::vector<RecentInput> recent_inputs;  // oldest first
};

void to_json(nlohmann::ordered_json& json, const ConnectedPad& pad);
void to_json(nlohmann::ordered_json& json, const RecentInput& input);
void to_json(nlohmann::ordered_json& json, const SdlProbe& probe);
void to_json(nlohmann::ordered_json& json, const PadDiagnostics& pad);
void to_json(nlohmann::ordered_json& json, const GamepadDiagnostics& diagnostics);

// (gamepad id, button index) -> scan code.
using GamepadLookup = std::map<std::pair<std::uint64_t, std::size_t>, std::uint16_t>;

// The gamepad state: bindings, action scan codes, connected pads, lookup and recent inputs,
// behind the gamepad lock. Every member is thread-safe and holds the lock only for itself.
// With a broken lock, members that answer a Result fail with kLockPoisonedPrefix followed by
// the lock's text; the others answer none/false or do nothing.
class GamepadState {
 public:
  using SystemClock = std::function<std::chrono::system_clock::time_point()>;
  explicit GamepadState(SystemClock clock = {});
  ~GamepadState();
  GamepadState(const GamepadState&) = delete;
  GamepadState& operator=(const GamepadState&) = delete;

  // Normalises and replaces the bindings; when one pad button sits under two actions, the
  // action later in byte order wins.
  Status sync_mappings(const command_args::GamepadMappings& mappings);
  // Replaces the action scan codes with the [Player] values of this VPinballX.ini text.
  Status load_action_scan_codes(std::string_view ini_text);
  // Reads VPinballX.ini (created from the default when missing), then as above.
  Status reload_vpx_action_keys();

  std::optional<std::uint16_t> action_scan_code(std::string_view action);
  bool lookup_hit(std::uint64_t gamepad_id, std::string_view button);
  std::optional<std::uint16_t> lookup_scan_code(std::uint64_t gamepad_id, std::string_view button);
  // Stamps the input with the clock and appends it, dropping the oldest past 30.
  void record_recent_input(std::string_view uuid, std::string_view button, bool pressed, bool lookup_hit,
                           bool inject_attempted);
  void register_connected_pad(ConnectedPad pad);
  // The removed pad's uuid, or none when the id was not registered.
  std::optional<std::string> unregister_connected_pad(std::uint64_t gamepad_id);

  Result<std::vector<ConnectedPad>> connected_pads();
  Result<GamepadLookup> lookup();
  // Takes probes and asks session_active while holding the gamepad lock.
  Result<GamepadDiagnostics> diagnostics(const std::function<std::vector<SdlProbe>()>& probes,
                                         const std::function<bool()>& session_active);

  // Breaks the lock for good, as a thread failing inside it would.
  void poison_for_tests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The SDL probe list of the last scan, behind its own lock.
class SdlProbeList {
 public:
  SdlProbeList();
  ~SdlProbeList();
  SdlProbeList(const SdlProbeList&) = delete;
  SdlProbeList& operator=(const SdlProbeList&) = delete;

  // A broken lock discards the new list.
  void replace(std::vector<SdlProbe> probes);
  // Empty when the lock is broken.
  std::vector<SdlProbe> snapshot();
  void poison_for_tests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide records; never destroyed, since the detached controller thread uses them.
GamepadState& gamepad_state();
SdlProbeList& sdl_probe_list();

// Reads the VPX action keys of VPinballX.ini's [Player] section into the gamepad state.
Status reload_vpx_action_keys();

// The scan code of one VPX action ("AddCreditKey", "StartGameKey", ...), or none.
std::optional<std::uint16_t> action_scan_code(std::string_view action);

// The four commands, on the process-wide records.
// sync_gamepad_mappings and reload_vpx_action_keys answer null.
Result<nlohmann::ordered_json> sync_gamepad_mappings(const command_args::GamepadMappings& mappings);
Result<nlohmann::ordered_json> reload_vpx_action_keys_command();
Result<nlohmann::ordered_json> list_connected_gamepads();
// Reloads the action keys first (a failure keeps the previous ones).
Result<nlohmann::ordered_json> get_gamepad_diagnostics();

// The payload of `gamepad-event`, tagged by `kind`:
// connected {kind, gamepad_id, name, uuid}, disconnected {kind, gamepad_id, uuid},
// button_pressed / button_released {kind, gamepad_id, uuid, button}.
struct GamepadEvent {
  enum class Kind { Connected, Disconnected, ButtonPressed, ButtonReleased };
  Kind kind = Kind::Connected;
  std::uint64_t gamepad_id = 0;
  std::string uuid;
  std::string name;    // Connected only
  std::string button;  // button events only
};
void to_json(nlohmann::ordered_json& json, const GamepadEvent& event);
// "Connected", "Disconnected", "ButtonPressed", "ButtonReleased"
std::string_view variant_name(GamepadEvent::Kind kind);
// "[gamepad] Connected { gamepad_id: 0, name: \"Pad\", uuid: \"...\" }", the debug line.
std::string describe_event(const GamepadEvent& event);

// What the dispatch asks of the rest of the system; the controller thread passes on its own
// session and key injection hooks.
struct DispatchHooks {
  std::function<bool()> session_active;
  std::function<void(std::uint16_t scan_code, bool pressed)> set_key_state;
  std::function<void(const GamepadEvent&)> emit;
};

// How a press was delivered, so that its release goes the same way.
struct PressRoute {
  std::optional<std::uint16_t> injected_code;  // none: the page got `button_pressed`
  bool operator==(const PressRoute&) const = default;
};

// One press of a named button: during a game a bound button with a scan code is pressed in
// VPX; otherwise the page gets `button_pressed`. Recorded either way.
PressRoute dispatch_gamepad_press(GamepadState& state, const DispatchHooks& hooks, std::uint64_t gamepad_id,
                                  std::string_view uuid, std::string_view button);
// The release of a press that went by route: released in VPX, or `button_released` to the page.
void dispatch_gamepad_release(GamepadState& state, const DispatchHooks& hooks, std::uint64_t gamepad_id,
                              std::string_view uuid, std::string_view button, const PressRoute& route);

// SDL game-controller button value (SDL_GameControllerButton) -> name; none for the buttons
// without one (PADDLE2..4, TOUCHPAD, anything else).
std::optional<std::string_view> sdl_button_name(int sdl_button);

// One reading of a controller: the 17 named SDL buttons by their SDL value, and the six axes
// (SDL_GameControllerAxis order: LEFTX, LEFTY, RIGHTX, RIGHTY, TRIGGERLEFT, TRIGGERRIGHT).
struct ControllerReading {
  std::array<bool, 17> buttons{};
  std::array<std::int16_t, 6> axes{};
};
// Pressed state of the 27 names, in kGamepadButtonNames order.
std::array<bool, 27> pressed_button_names(const ControllerReading& reading);

}  // namespace tavrix::gamepad
