/*
 * Routes controller buttons either into VPX as key scan codes or out as events. GamepadState keeps
 * bindings, connected pads and action scan codes behind one lock and folds them into a lookup from
 * pad id and button index to scan code, rebuilt whenever one of these inputs changes.
 * dispatch_gamepad_press consults it and returns a PressRoute, which the caller must hand to
 * dispatch_gamepad_release so that the same key comes up. The commands reach the shared state
 * through gamepad_state(), while the SDL probe list has a lock of its own.
 */
#include "gamepad/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/guarded.hpp"
#include "session/vpx_session.hpp"
#include "vpx/settings.hpp"

namespace tavrix::gamepad {
namespace {

using Json = nlohmann::ordered_json;

// Used by the methods that return a Result; those returning an optional or nothing drop the lock
// error and act as if nothing was found.
std::string poisoned_text(const core::PoisonError& error) {
  return std::string(kLockPoisonedPrefix) + error.text();
}

std::uint64_t epoch_milliseconds(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  // A clock set before 1970 gives 0; casting a negative count to unsigned would turn -1 into
  // 18446744073709551615.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

// The position in kGamepadButtonNames is the button's number in the lookup and in
// pressed_button_names. The match is exact, including case.
std::optional<std::size_t> button_index(std::string_view name) {
  const auto found = std::find(kGamepadButtonNames.begin(), kGamepadButtonNames.end(), name);
  if (found == kGamepadButtonNames.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kGamepadButtonNames.begin());
}

void to_json(Json& json, const ConnectedPad& pad) {
  json = Json::object();
  json["gamepadId"] = pad.gamepad_id;
  json["uuid"] = pad.uuid;
  json["name"] = pad.name;
  json["guid"] = pad.guid;
  json["ordinal"] = pad.ordinal;
}

void to_json(Json& json, const RecentInput& input) {
  json = Json::object();
  json["stableId"] = input.stable_id;
  json["label"] = input.label;
  json["pressed"] = input.pressed;
  json["lookupHit"] = input.lookup_hit;
  json["injectAttempted"] = input.inject_attempted;
  json["timestampMs"] = input.timestamp_ms;
}

void to_json(Json& json, const SdlProbe& probe) {
  json = Json::object();
  json["index"] = probe.index;
  json["name"] = probe.name;
  json["guid"] = probe.guid;
  json["isGameController"] = probe.is_game_controller;
}

void to_json(Json& json, const PadDiagnostics& pad) {
  // Must come first: it resets json to a new object, so fields set before it would be lost. The
  // pad's own fields end up on the same level as the ones added here.
  to_json(json, pad.pad);
  json["mappedActions"] = pad.mapped_actions;
  json["lookupActions"] = pad.lookup_actions;
  json["hasAnyMapping"] = pad.has_any_mapping;
  json["hasAnyLookup"] = pad.has_any_lookup;
}

void to_json(Json& json, const GamepadDiagnostics& diagnostics) {
  json = Json::object();
  json["connectedPads"] = diagnostics.connected_pads;
  json["sdlProbes"] = diagnostics.sdl_probes;
  json["mappingKeys"] = diagnostics.mapping_keys;
  json["orphanMappingKeys"] = diagnostics.orphan_mapping_keys;
  json["unmatchedConnectedUuids"] = diagnostics.unmatched_connected_uuids;
  auto codes = Json::object();
  for (const auto& [action, code] : diagnostics.action_scan_codes) {
    // An action without a code stays in the object as null, so the reader sees each action in the
    // order of the list.
    codes[action] = code ? Json(*code) : Json(nullptr);
  }
  json["actionScanCodes"] = std::move(codes);
  json["missingActionScanCodes"] = diagnostics.missing_action_scan_codes;
  json["vpxSessionActive"] = diagnostics.vpx_session_active;
  json["recentInputs"] = diagnostics.recent_inputs;
}

// Everything in Data is read and written under the one lock, so the lookup never shows a
// half-applied change to its inputs.
struct GamepadState::Impl {
  struct Data {
    std::deque<RecentInput> recent_inputs;
    // pad uuid -> action -> button names (never empty)
    std::map<std::string, std::map<std::string, std::vector<std::string>>> bindings;
    // (pad uuid, button name) -> action
    std::map<std::pair<std::string, std::string>, std::string> button_table;
    std::map<std::uint64_t, std::string> pads_by_id;
    std::map<std::string, ConnectedPad> pads_by_uuid;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, std::uint16_t, std::less<>> action_scan_codes;
    // Derived data, never edited on its own: whoever changes pads_by_id, button_table or
    // action_scan_codes must call rebuild_lookup before releasing the lock.
    GamepadLookup lookup;

    // Joins three tables. With pad 7 as "u", ("u", "South") bound to "StartGameKey" and that
    // action at code 2, the entry {7, index of "South"} -> 2 results. Walking by id gives two pads
    // that share a uuid an entry each.
    void rebuild_lookup() {
      lookup.clear();
      for (const auto& [gamepad_id, uuid] : pads_by_id) {
        // The empty button name sorts before all others, so lower_bound lands on the first entry
        // of this uuid; the walk ends when the uuid changes.
        for (auto it = button_table.lower_bound({uuid, std::string()});
             it != button_table.end() && it->first.first == uuid; ++it) {
          const auto index = button_index(it->first.second);
          // A button name missing from the list, or an action without a scan code, just leaves no
          // entry, and a press of that button is then a miss.
          if (!index) continue;
          const auto code = action_scan_codes.find(it->second);
          if (code == action_scan_codes.end()) continue;
          lookup[{gamepad_id, *index}] = code->second;
        }
      }
    }
  };

  SystemClock clock;
  core::Guarded<Data> data;
};

GamepadState::GamepadState(SystemClock clock) : impl_(std::make_unique<Impl>()) {
  // An empty clock falls back to the system clock, so record_recent_input can call it without a
  // test.
  impl_->clock = clock ? std::move(clock) : SystemClock([] { return std::chrono::system_clock::now(); });
}

GamepadState::~GamepadState() = default;

// Replaces the bindings of all pads at once; a pad or action missing from mappings loses its
// binding.
Status GamepadState::sync_mappings(const command_args::GamepadMappings& mappings) {
  auto data = impl_->data.lock();
  if (!data) return fail(poisoned_text(data.error()));

  // Built aside and moved in whole, so the current bindings stay untouched until the new set is
  // complete.
  decltype(Impl::Data::bindings) bindings;
  for (const auto& [uuid, actions] : mappings) {
    // Creates the entry even for a pad without actions, so diagnostics still lists its uuid among
    // the mapping keys.
    auto& pad = bindings[uuid];
    for (const auto& [action, value] : actions) {
      std::vector<std::string> names;
      if (const auto* one = std::get_if<std::string>(&value)) {
        names.push_back(*one);
      } else {
        names = std::get<std::vector<std::string>>(value);
      }
      std::erase(names, std::string());
      // Upholds the rule that a stored action has at least one button; an action left without
      // names is dropped.
      if (!names.empty()) pad.emplace(action, std::move(names));
    }
  }

  auto& state = **data;
  state.bindings = std::move(bindings);
  state.button_table.clear();
  // Actions are walked in byte order, so the later one keeps a button listed twice.
  for (const auto& [uuid, actions] : state.bindings) {
    for (const auto& [action, names] : actions) {
      // If "AddCreditKey" and "StartGameKey" both list "South", the second assignment wins and
      // "South" means "StartGameKey".
      for (const auto& name : names) state.button_table[{uuid, name}] = action;
    }
  }
  state.rebuild_lookup();
  return {};
}

// Parses before taking the lock, so dispatching threads wait only for the swap. The set is
// replaced whole: an action no longer found in the text loses its earlier code.
Status GamepadState::load_action_scan_codes(std::string_view ini_text) {
  std::map<std::string, std::uint16_t, std::less<>> codes;
  for (const auto action : kVpxActionKeys) {
    if (auto code = settings::ini_player_value(ini_text, action)) codes.emplace(action, *code);
  }
  auto data = impl_->data.lock();
  if (!data) return fail(poisoned_text(data.error()));
  (*data)->action_scan_codes = std::move(codes);
  (*data)->rebuild_lookup();
  return {};
}

Status GamepadState::reload_vpx_action_keys() {
  auto text = settings::read_vpx_ini_player();
  // A failed read returns before anything is replaced, so the codes loaded earlier stay in use.
  if (!text) return fail(std::move(text.error()));
  return load_action_scan_codes(*text);
}

// None means either that the action has no code or that the lock failed; the caller can't tell the
// two apart.
std::optional<std::uint16_t> GamepadState::action_scan_code(std::string_view action) {
  auto data = impl_->data.lock();
  if (!data) return std::nullopt;
  const auto found = (*data)->action_scan_codes.find(action);
  if (found == (*data)->action_scan_codes.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint16_t> GamepadState::lookup_scan_code(std::uint64_t gamepad_id, std::string_view button) {
  // An unknown name is settled without touching the lock.
  const auto index = button_index(button);
  if (!index) return std::nullopt;
  auto data = impl_->data.lock();
  if (!data) return std::nullopt;
  const auto found = (*data)->lookup.find({gamepad_id, *index});
  if (found == (*data)->lookup.end()) return std::nullopt;
  return found->second;
}

bool GamepadState::lookup_hit(std::uint64_t gamepad_id, std::string_view button) {
  return lookup_scan_code(gamepad_id, button).has_value();
}

void GamepadState::record_recent_input(std::string_view uuid, std::string_view button, bool pressed, bool lookup_hit,
                                       bool inject_attempted) {
  auto data = impl_->data.lock();
  if (!data) return;
  RecentInput input{std::string(uuid), std::string(button), pressed,
                    lookup_hit,        inject_attempted,    epoch_milliseconds(impl_->clock())};
  auto& ring = (*data)->recent_inputs;
  // Makes room before adding, so the oldest input goes first and the list stays within
  // kRecentInputCapacity.
  if (ring.size() >= kRecentInputCapacity) ring.pop_front();
  ring.push_back(std::move(input));
}

// Copies the uuid into pads_by_id before the pad is moved into pads_by_uuid; in the reverse order
// the uuid would be read from a moved-from pad. Registering a known id or uuid again overwrites
// its entry.
void GamepadState::register_connected_pad(ConnectedPad pad) {
  auto data = impl_->data.lock();
  if (!data) return;
  (*data)->pads_by_id[pad.gamepad_id] = pad.uuid;
  (*data)->pads_by_uuid[pad.uuid] = std::move(pad);
  (*data)->rebuild_lookup();
}

// Gives back the uuid the pad had, or none for an unknown id.
std::optional<std::string> GamepadState::unregister_connected_pad(std::uint64_t gamepad_id) {
  auto data = impl_->data.lock();
  if (!data) return std::nullopt;
  auto& state = **data;
  std::optional<std::string> removed;
  if (const auto found = state.pads_by_id.find(gamepad_id); found != state.pads_by_id.end()) {
    // Copied before the erase, which destroys the string found->second refers to; the copy is
    // still needed for the second map and the result.
    removed = found->second;
    state.pads_by_id.erase(found);
    state.pads_by_uuid.erase(*removed);
  }
  state.rebuild_lookup();
  return removed;
}

// Returns copies in uuid order, since pads_by_uuid is a sorted map.
Result<std::vector<ConnectedPad>> GamepadState::connected_pads() {
  auto data = impl_->data.lock();
  if (!data) return fail(poisoned_text(data.error()));
  std::vector<ConnectedPad> pads;
  for (const auto& [uuid, pad] : (*data)->pads_by_uuid) pads.push_back(pad);
  return pads;
}

// Returns a copy, so later changes to bindings, pads or codes don't reach the caller's table.
Result<GamepadLookup> GamepadState::lookup() {
  auto data = impl_->data.lock();
  if (!data) return fail(poisoned_text(data.error()));
  return (*data)->lookup;
}

// Takes the whole report under one lock, so its parts fit together.
Result<GamepadDiagnostics> GamepadState::diagnostics(const std::function<std::vector<SdlProbe>()>& probes,
                                                     const std::function<bool()>& session_active) {
  auto data = impl_->data.lock();
  if (!data) return fail(poisoned_text(data.error()));
  const auto& state = **data;
  GamepadDiagnostics out;

  for (const auto& [uuid, actions] : state.bindings) {
    out.mapping_keys.push_back(uuid);
    // Orphans are bindings whose pad is not connected now; the next loop finds the opposite,
    // connected pads without bindings.
    if (!state.pads_by_uuid.contains(uuid)) out.orphan_mapping_keys.push_back(uuid);
  }
  for (const auto& [uuid, pad] : state.pads_by_uuid) {
    if (!state.bindings.contains(uuid)) out.unmatched_connected_uuids.push_back(uuid);
  }
  std::sort(out.mapping_keys.begin(), out.mapping_keys.end());

  // Walks the fixed list of actions rather than the loaded codes, so that missing ones are
  // reported too.
  for (const auto action : kVpxActionKeys) {
    const auto found = state.action_scan_codes.find(action);
    if (found != state.action_scan_codes.end()) {
      out.action_scan_codes.emplace_back(std::string(action), found->second);
    } else {
      out.action_scan_codes.emplace_back(std::string(action), std::nullopt);
      out.missing_action_scan_codes.emplace_back(action);
    }
  }

  for (const auto& [uuid, pad] : state.pads_by_uuid) {
    // mapped_actions lists what the bindings name, lookup_actions only what a button can really
    // trigger. An action in the first but not the second has no scan code, only unknown button
    // names, or lost its buttons to a later action.
    PadDiagnostics record{pad, {}, {}, false, false};
    if (const auto bound = state.bindings.find(uuid); bound != state.bindings.end()) {
      for (const auto& [action, names] : bound->second) record.mapped_actions.push_back(action);
    }
    // A set, because several buttons of one pad may lead to the same action, which should appear
    // once.
    std::set<std::string> looked_up;
    for (auto it = state.button_table.lower_bound({uuid, std::string()});
         it != state.button_table.end() && it->first.first == uuid; ++it) {
      const auto index = button_index(it->first.second);
      if (index && state.lookup.contains({pad.gamepad_id, *index})) looked_up.insert(it->second);
    }
    record.lookup_actions.assign(looked_up.begin(), looked_up.end());
    std::sort(record.mapped_actions.begin(), record.mapped_actions.end());
    record.has_any_mapping = !record.mapped_actions.empty();
    record.has_any_lookup = !record.lookup_actions.empty();
    out.connected_pads.push_back(std::move(record));
  }

  // Both callbacks run while the state is still locked. get_gamepad_diagnostics takes the probe
  // list's lock here, so code needing both locks must take the state's first.
  if (probes) out.sdl_probes = probes();
  out.vpx_session_active = session_active ? session_active() : false;
  out.recent_inputs.assign(state.recent_inputs.begin(), state.recent_inputs.end());
  return out;
}

void GamepadState::poison_for_tests() {
  try {
    // The guard needs a name so that it is still alive when the exception unwinds through it; a
    // temporary would be released before the throw.
    auto data = impl_->data.lock();
    throw std::runtime_error("broken on purpose");
  } catch (const std::runtime_error&) {
  }
}

struct SdlProbeList::Impl {
  core::Guarded<std::vector<SdlProbe>> probes;
};

SdlProbeList::SdlProbeList() : impl_(std::make_unique<Impl>()) {}
SdlProbeList::~SdlProbeList() = default;

// Swaps in the complete list of the latest probing; if the lock fails, the old list stays.
void SdlProbeList::replace(std::vector<SdlProbe> probes) {
  auto list = impl_->probes.lock();
  if (!list) return;
  **list = std::move(probes);
}

// Hands out a copy, so the caller reads it without holding the lock; a failed lock looks like an
// empty list.
std::vector<SdlProbe> SdlProbeList::snapshot() {
  auto list = impl_->probes.lock();
  if (!list) return {};
  return **list;
}

void SdlProbeList::poison_for_tests() {
  try {
    auto list = impl_->probes.lock();
    throw std::runtime_error("broken on purpose");
  } catch (const std::runtime_error&) {
  }
}

// Released on purpose: the detached controller thread may still use them while statics die.
GamepadState& gamepad_state() {
  // The language runs this initialiser once even when several threads make the first call
  // together.
  static GamepadState& state = *std::make_unique<GamepadState>().release();
  return state;
}

SdlProbeList& sdl_probe_list() {
  static SdlProbeList& list = *std::make_unique<SdlProbeList>().release();
  return list;
}

Status reload_vpx_action_keys() {
  return gamepad_state().reload_vpx_action_keys();
}

std::optional<std::uint16_t> action_scan_code(std::string_view action) {
  return gamepad_state().action_scan_code(action);
}

// Success is JSON null, as the command has nothing to return beyond the absence of an error.
Result<Json> sync_gamepad_mappings(const command_args::GamepadMappings& mappings) {
  if (auto synced = gamepad_state().sync_mappings(mappings); !synced) return fail(std::move(synced.error()));
  return Json(nullptr);
}

Result<Json> reload_vpx_action_keys_command() {
  if (auto reloaded = reload_vpx_action_keys(); !reloaded) return fail(std::move(reloaded.error()));
  return Json(nullptr);
}

Result<Json> list_connected_gamepads() {
  auto pads = gamepad_state().connected_pads();
  if (!pads) return fail(std::move(pads.error()));
  return Json(*pads);
}

// Reloads the action keys first so the report shows the current settings. A failed reload is
// ignored on purpose: the report then uses the codes already loaded.
Result<Json> get_gamepad_diagnostics() {
  (void)reload_vpx_action_keys();
  auto diagnostics = gamepad_state().diagnostics([] { return sdl_probe_list().snapshot(); },
                                                 [] { return session::vpx_session_active(); });
  if (!diagnostics) return fail(std::move(diagnostics.error()));
  return Json(*diagnostics);
}

// Keys are snake_case here, unlike the camelCase records above. Each kind writes only the fields
// it carries, so name appears just for a connect and button just for a press or release.
void to_json(Json& json, const GamepadEvent& event) {
  json = Json::object();
  switch (event.kind) {
    case GamepadEvent::Kind::Connected:
      json["kind"] = "connected";
      json["gamepad_id"] = event.gamepad_id;
      json["name"] = event.name;
      json["uuid"] = event.uuid;
      break;
    case GamepadEvent::Kind::Disconnected:
      json["kind"] = "disconnected";
      json["gamepad_id"] = event.gamepad_id;
      json["uuid"] = event.uuid;
      break;
    case GamepadEvent::Kind::ButtonPressed:
    case GamepadEvent::Kind::ButtonReleased:
      json["kind"] = event.kind == GamepadEvent::Kind::ButtonPressed ? "button_pressed" : "button_released";
      json["gamepad_id"] = event.gamepad_id;
      json["uuid"] = event.uuid;
      json["button"] = event.button;
      break;
  }
}

std::string_view variant_name(GamepadEvent::Kind kind) {
  switch (kind) {
    case GamepadEvent::Kind::Connected:
      return "Connected";
    case GamepadEvent::Kind::Disconnected:
      return "Disconnected";
    case GamepadEvent::Kind::ButtonPressed:
      return "ButtonPressed";
    case GamepadEvent::Kind::ButtonReleased:
      return "ButtonReleased";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "Unknown";
}

// Builds one log line, such as [gamepad] ButtonPressed { gamepad_id: 1, uuid: "u", button: "South"
// }.
std::string describe_event(const GamepadEvent& event) {
  // Device names come from the hardware and need not be UTF-8; a bad byte must not throw.
  const auto quoted = [](const std::string& text) {
    // Dumping as JSON adds the quotes and escapes control characters, so a device name can't break
    // the line. The arguments ask for no indentation, keep non-ASCII text as it is and put U+FFFD
    // in place of bad bytes.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string fields;
  switch (event.kind) {
    case GamepadEvent::Kind::Connected:
      fields =
          fmt::format("gamepad_id: {}, name: {}, uuid: {}", event.gamepad_id, quoted(event.name), quoted(event.uuid));
      break;
    case GamepadEvent::Kind::Disconnected:
      fields = fmt::format("gamepad_id: {}, uuid: {}", event.gamepad_id, quoted(event.uuid));
      break;
    case GamepadEvent::Kind::ButtonPressed:
    case GamepadEvent::Kind::ButtonReleased:
      fields = fmt::format("gamepad_id: {}, uuid: {}, button: {}", event.gamepad_id, quoted(event.uuid),
                           quoted(event.button));
      break;
  }
  // Doubled braces print as single ones in fmt.
  return fmt::format("[gamepad] {} {{ {} }}", variant_name(event.kind), fields);
}

namespace {

bool session_runs(const DispatchHooks& hooks) {
  // A missing hook counts as no running session, so presses then go out as events.
  return hooks.session_active && hooks.session_active();
}

// The scan code pressed in VPX, or none when the press is not for VPX. The session is asked
// twice on purpose: a game that ends between the checks gets nothing.
std::optional<std::uint16_t> inject_press(GamepadState& state, const DispatchHooks& hooks, std::uint64_t gamepad_id,
                                          std::string_view button) {
  if (!session_runs(hooks)) return std::nullopt;
  if (!session_runs(hooks)) return std::nullopt;
  const auto code = state.lookup_scan_code(gamepad_id, button);
  if (!code) return std::nullopt;
  if (hooks.set_key_state) hooks.set_key_state(*code, true);
  // Returned even without a set_key_state hook: the press still counts as meant for VPX, and no
  // event is emitted for it.
  return code;
}

void emit_button(const DispatchHooks& hooks, GamepadEvent::Kind kind, std::uint64_t gamepad_id, std::string_view uuid,
                 std::string_view button) {
  if (!hooks.emit) return;
  // The device name stays empty; button events don't write it.
  hooks.emit(GamepadEvent{kind, gamepad_id, std::string(uuid), {}, std::string(button)});
}

}  // namespace

// A press goes either to VPX or to the emit hook, never to both. The caller must keep the returned
// route until the button comes up.
PressRoute dispatch_gamepad_press(GamepadState& state, const DispatchHooks& hooks, std::uint64_t gamepad_id,
                                  std::string_view uuid, std::string_view button) {
  // Looked up apart from the injection, so the record shows a hit even when no session was running
  // to receive the key.
  const bool hit = state.lookup_hit(gamepad_id, button);
  if (const auto code = inject_press(state, hooks, gamepad_id, button)) {
    state.record_recent_input(uuid, button, true, hit, hit);
    return PressRoute{code};
  }
  state.record_recent_input(uuid, button, true, hit, false);
  emit_button(hooks, GamepadEvent::Kind::ButtonPressed, gamepad_id, uuid, button);
  return PressRoute{};
}

// The route of the matching press decides where the release goes; the fresh lookup only feeds the
// record. If code 2 went down and the pad was rebound since, 2 still comes up.
void dispatch_gamepad_release(GamepadState& state, const DispatchHooks& hooks, std::uint64_t gamepad_id,
                              std::string_view uuid, std::string_view button, const PressRoute& route) {
  const bool hit = state.lookup_hit(gamepad_id, button);
  if (route.injected_code) {
    // The key that went down comes up, even when the bindings or the game changed meanwhile.
    if (hooks.set_key_state) hooks.set_key_state(*route.injected_code, false);
    state.record_recent_input(uuid, button, false, hit, true);
    return;
  }
  // A press that went out as an event gets its release as an event too, even if a game has started
  // in between.
  state.record_recent_input(uuid, button, false, hit, false);
  emit_button(hooks, GamepadEvent::Kind::ButtonReleased, gamepad_id, uuid, button);
}

std::optional<std::string_view> sdl_button_name(int sdl_button) {
  // Indexed by SDL's button number, so the order is part of the meaning: 0 is "South", 6 is
  // "Start", 16 is "Z".
  static constexpr std::array<std::string_view, 17> kNames = {
      "South",       "East",         "West",   "North",    "Select",   "Mode",      "Start", "LeftThumb", "RightThumb",
      "LeftTrigger", "RightTrigger", "DPadUp", "DPadDown", "DPadLeft", "DPadRight", "C",     "Z",
  };
  // Negative numbers are refused before the cast to size_t, which would turn them into huge
  // indexes.
  if (sdl_button < 0 || sdl_button >= static_cast<int>(kNames.size())) return std::nullopt;
  return kNames[static_cast<std::size_t>(sdl_button)];
}

// Turns one raw reading into flags indexed as button_index numbers them. Comparing two results
// shows which buttons went down or up.
std::array<bool, 27> pressed_button_names(const ControllerReading& reading) {
  std::array<bool, 27> pressed{};
  const auto set = [&](std::string_view name, bool value) {
    // Dereferences the index without a test, so each name used below must be in
    // kGamepadButtonNames. It only ever sets flags, never clears one.
    if (value) pressed[*button_index(name)] = true;
  };
  for (std::size_t button = 0; button < reading.buttons.size(); ++button) {
    set(*sdl_button_name(static_cast<int>(button)), reading.buttons[button]);
  }
  // Scales the axis to about -1..1. The limits are strict: a stick direction counts from 16384
  // (0.50002), not at 16383, and a trigger from 11469. Up and left are the negative sides, and a
  // diagonal sets two flags.
  const auto scaled = [&](std::size_t axis) { return static_cast<float>(reading.axes[axis]) / 32767.0f; };
  set("LeftStickLeft", scaled(0) < -0.5f);
  set("LeftStickRight", scaled(0) > 0.5f);
  set("LeftStickUp", scaled(1) < -0.5f);
  set("LeftStickDown", scaled(1) > 0.5f);
  set("RightStickLeft", scaled(2) < -0.5f);
  set("RightStickRight", scaled(2) > 0.5f);
  set("RightStickUp", scaled(3) < -0.5f);
  set("RightStickDown", scaled(3) > 0.5f);
  set("LeftTrigger2", std::fabs(scaled(4)) > 0.35f);
  set("RightTrigger2", std::fabs(scaled(5)) > 0.35f);
  return pressed;
}

}  // namespace tavrix::gamepad
