/*
 * Drives the game controllers from one thread: SDL is opened, the pads are found, and changes of
 * their named buttons go to the dispatch, which presses a VPX key or tells the page.
 * GamepadThread::start builds the Impl that holds all working state, run_turn repeats one round of
 * requests, events, scan and polling, and the destructor undoes it. A pad comes in through
 * open_controller and leaves through close_controller, whether an event or a scan noticed it.
 * Button events and polling both end in change_button, where the map of held buttons drops
 * duplicates. Virtual pads are fed through SDL as well, so their input takes the same path as that
 * of a real pad.
 */
#include "gamepad/gamepad_sdl.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/shared_library.hpp"
#include "platform/thread.hpp"
#include "session/key_injection.hpp"
#include "session/vpx_session.hpp"

namespace tavrix::gamepad_sdl {
namespace {

#include "resources/gamecontroller_db.inc"

// The functions of SDL the thread calls: SDL is opened by the thread when it starts, so a run
// without controllers never loads it, nor the libraries it needs.
// clang-format off
#define TAVRIX_SDL_FUNCTIONS(X) \
  X(SDL_GameControllerAddMappingsFromRW) X(SDL_GameControllerClose) X(SDL_GameControllerEventState) \
  X(SDL_GameControllerGetAttached) X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetBindForAxis) \
  X(SDL_GameControllerGetBindForButton) X(SDL_GameControllerGetButton) \
  X(SDL_GameControllerGetJoystick) X(SDL_GameControllerGetStringForAxis) X(SDL_GameControllerName) \
  X(SDL_GameControllerOpen) X(SDL_GameControllerUpdate) X(SDL_GetError) X(SDL_Init) \
  X(SDL_InitSubSystem) X(SDL_IsGameController) X(SDL_JoystickAttachVirtualEx) \
  X(SDL_JoystickDetachVirtual) X(SDL_JoystickEventState) X(SDL_JoystickGetDeviceGUID) \
  X(SDL_JoystickGetDeviceInstanceID) X(SDL_JoystickGetGUID) X(SDL_JoystickGetGUIDString) \
  X(SDL_JoystickInstanceID) X(SDL_JoystickNameForIndex) X(SDL_JoystickSetVirtualAxis) \
  X(SDL_JoystickSetVirtualButton) X(SDL_JoystickSetVirtualHat) X(SDL_NumJoysticks) X(SDL_PollEvent) \
  X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RWFromConstMem) X(SDL_SetHint) X(SDL_SetMainReady) \
  X(SDL_WaitEventTimeout)
// clang-format on
TAVRIX_LIBRARY_TABLE(SdlApi, TAVRIX_SDL_FUNCTIONS);

// SDL's own threads may still run when the process ends, so it is never unloaded.
Result<SdlApi> open_sdl(const std::string& name) {
  auto library = platform::SharedLibrary::open(name, platform::Unload::Never);
  if (!library) return fail(std::move(library.error()));
  return SdlApi::resolve(*library);
}

// The naming table of gamepad.cpp is indexed by these values.
static_assert(SDL_CONTROLLER_BUTTON_A == 0 && SDL_CONTROLLER_BUTTON_DPAD_RIGHT == 14 &&
              SDL_CONTROLLER_BUTTON_MISC1 == 15 && SDL_CONTROLLER_BUTTON_PADDLE1 == 16);
// read_controller fills its axis array by these values and pressed_button_names reads it by
// position, so a different numbering would swap sticks and triggers.
static_assert(SDL_CONTROLLER_AXIS_LEFTX == 0 && SDL_CONTROLLER_AXIS_TRIGGERRIGHT == 5);

// Names that say nothing about the model, in several languages. The comparison is exact and
// case-sensitive, on the trimmed SDL name.
constexpr std::array<std::string_view, 5> kGenericHidNames = {
    "HID Game Controller",      "Contrôleur de jeu HID",           "Controller di gioco HID",
    "Controlador de juego HID", "HID-kompatible Spielecontroller",
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which the
// bytes of accented UTF-8 letters would be where char is signed.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim_ascii(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Lets unique_ptr close a controller through the loaded function table. The table must outlive the
// handle; the null default is fine for an empty handle, since unique_ptr does not call its deleter
// on null.
struct ControllerCloser {
  const SdlApi* sdl = nullptr;
  void operator()(SDL_GameController* controller) const { sdl->SDL_GameControllerClose(controller); }
};
// Each owner holds one of SDL's references: opening an open device returns the same pointer.
using ControllerHandle = std::unique_ptr<SDL_GameController, ControllerCloser>;

// What is kept for one open pad. The handle makes it move-only: whoever holds the record holds the
// SDL reference, and destroying the record closes it.
struct OpenController {
  std::uint64_t gamepad_id = 0;
  std::string uuid;
  std::string name;
  std::string guid;
  std::uint64_t ordinal = 0;
  ControllerHandle handle;
};

// Lower-case text of a device GUID, or none for the all-zero GUID SDL gives on failure.
std::optional<std::string> guid_text(const SdlApi& sdl, SDL_JoystickGUID guid) {
  if (std::all_of(std::begin(guid.data), std::end(guid.data), [](Uint8 byte) { return byte == 0; })) {
    return std::nullopt;
  }
  // 32 hex digits and the terminating zero.
  std::array<char, 33> text{};
  sdl.SDL_JoystickGetGUIDString(guid, text.data(), static_cast<int>(text.size()));
  return lower_ascii(text.data());
}

// A virtual joystick of the automation hook. SDL maps its raw inputs to controller inputs as it
// maps a real pad of the same vendor and product, so changes go to the raw input that the
// mapping binds; the handle is SDL's reference of the hook's own.
struct VirtualPad {
  SDL_GameController* controller = nullptr;
  // The directions held at the moment, combined as bits. SDL takes the whole hat value at once, so
  // a change to one direction needs the others remembered.
  Uint8 hat = SDL_HAT_CENTERED;
};

}  // namespace

std::string_view embedded_mapping_db() {
  return kMappingDb;
}

// Reads lines of the form guid,name,mapping and keeps the name under the lower-case guid. Blank
// lines, comments and lines whose key is not 32 characters are skipped. When a guid occurs twice,
// the later line wins, even with an empty name.
MappingNames parse_mapping_db_names(std::string_view text) {
  MappingNames names;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A last line without a newline leaves the rest empty, which ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#') continue;
    const auto first_comma = line.find(',');
    const auto key = lower_ascii(trim_ascii(line.substr(0, first_comma)));
    // The npos test also guards the next line: npos + 1 wraps to 0, and a line of 32 characters
    // without a comma would become its own name.
    if (key.size() != 32 || first_comma == std::string_view::npos) continue;
    auto rest = line.substr(first_comma + 1);
    const auto name = trim_ascii(rest.substr(0, rest.find(',')));
    names[key] = std::string(name);
  }
  return names;
}

// Looks for the guid as it stands, then in two ever more general forms. An empty stored name
// counts as not found, so the search goes on to the next form.
std::optional<std::string> mapping_db_name(const MappingNames& names, std::string_view guid) {
  auto key = lower_ascii(guid);
  const auto find = [&](const std::string& candidate) -> std::optional<std::string> {
    const auto found = names.find(candidate);
    if (found == names.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  if (auto name = find(key)) return name;
  if (key.size() != 32) return std::nullopt;
  // In SDL's GUID layout digits 4 to 7 hold a checksum of the name and digits 24 to 27 the
  // version. For 0300aaaa5e0400008e02000010010000 the second try is
  // 030000005e0400008e02000010010000, and the third, with both parts cleared,
  // 030000005e0400008e02000000000000.
  key.replace(4, 4, "0000");
  if (auto name = find(key)) return name;
  key.replace(24, 4, "0000");
  return find(key);
}

// The uuid is the lower-case guid, with the ordinal added from the second identical pad on: guid,
// then guid#1, guid#2. The display name is SDL's own unless it is empty or generic, then the one
// from the mapping database, and last a numbered name, "Manette 1" for gamepad id 0.
PadIdentity gamepad_display_name(std::string_view guid, std::uint64_t ordinal, std::uint64_t gamepad_id,
                                 std::string_view sdl_name, const MappingNames& names) {
  PadIdentity identity;
  identity.uuid = lower_ascii(guid);
  if (ordinal != 0) identity.uuid += "#" + std::to_string(ordinal);
  const auto trimmed = trim_ascii(sdl_name);
  const bool generic = std::find(kGenericHidNames.begin(), kGenericHidNames.end(), trimmed) != kGenericHidNames.end();
  if (!sdl_name.empty() && !generic) {
    identity.display_name = std::string(sdl_name);
  } else if (auto known = mapping_db_name(names, guid)) {
    identity.display_name = std::move(*known);
  } else {
    identity.display_name = "Manette " + std::to_string(gamepad_id + 1);
  }
  return identity;
}

// The hooks for a real run, on the process-wide records. The timer hooks do nothing here, and
// virtual_pads is left for start_gamepad_thread to set.
ThreadHooks default_thread_hooks() {
  ThreadHooks hooks;
  hooks.session_active = [] { return session::vpx_session_active(); };
  hooks.set_key_state = [](std::uint16_t code, bool pressed) { key_injection::set_vpx_key_state(code, pressed); };
  hooks.begin_timer_period = [] {};
  hooks.end_timer_period = [] {};
  hooks.log = [](log::Level level, std::string_view message) { log::write(level, kLogTarget, message); };
  hooks.now = [] { return std::chrono::steady_clock::now(); };
  hooks.mapping_db = embedded_mapping_db();
  hooks.state = &gamepad::gamepad_state();
  hooks.probes = &gamepad::sdl_probe_list();
  // On failure the arrival hook stays empty, which keeps nothing_to_watch false: the thread then
  // never sleeps for long and finds new pads by scanning.
  if (auto arrival = platform::DeviceArrival::watch(platform::default_device_folders())) {
    hooks.arrival = std::move(*arrival);
  } else {
    log::warn(kLogTarget, "[gamepad] cannot watch for new devices, polling instead: " + arrival.error());
  }
  return hooks;
}

// All state of one controller thread. It has no lock, so its methods must run on the thread that
// calls start and run_turn; other threads reach it through the hooks, such as the request queue
// and the arrival wake-up.
struct GamepadThread::Impl {
  AppHandlePtr app;
  ThreadHooks hooks;
  // Filled by start(); it outlives the controllers' handles, which close through it.
  SdlApi sdl;
  gamepad::DispatchHooks dispatch;
  MappingNames db_names;
  Uint32 initialised = 0;  // subsystems to quit
  // Set once SDL_Init has succeeded, so that quit_sdl calls SDL_Quit only when there is something
  // to undo.
  bool sdl_started = false;

  // Keyed by SDL's instance id, which stays with a device while it is connected. The device index
  // shifts when another pad comes or goes.
  std::map<SDL_JoystickID, OpenController> controllers;
  // The ordinals in use for each guid, which tell identical pads apart.
  std::map<std::string, std::set<std::uint64_t>> guid_ordinals;
  // Counts up and is not reused: a pad that is plugged in again gets a new id, though its uuid may
  // be the same as before.
  std::uint64_t next_gamepad_id = 0;
  // (gamepad id, button name) of every held button -> how its press went.
  std::map<std::pair<std::uint64_t, std::string>, gamepad::PressRoute> pressed;
  std::chrono::steady_clock::time_point last_scan;
  // The start, or the last wake-up from the arrival sleep.
  std::chrono::steady_clock::time_point last_arrival;
  // True between a begin_timer_period and its end_timer_period, so the two calls stay paired
  // across turns and at shutdown.
  bool timer_requested = false;
  // An unusable device is tried again at each scan; these two keep its warning from being logged
  // every time.
  WarnOnce open_warnings;
  WarnOnce guid_warnings;
  // Keyed by the id the client chose. The member shares its name with a namespace; before :: the
  // compiler looks only for namespaces and types, so virtual_pads::Request still means the
  // namespace.
  std::map<std::string, VirtualPad> virtual_pads;

  std::string sdl_error() const { return sdl.SDL_GetError(); }

  // Finds the current device index of an instance, or -1 when it is gone. The answer holds only
  // until the device list next changes, so use it at once.
  int device_index_of(SDL_JoystickID instance) const {
    for (int index = 0; index < sdl.SDL_NumJoysticks(); ++index) {
      if (sdl.SDL_JoystickGetDeviceInstanceID(index) == instance) return index;
    }
    return -1;
  }

  void log(log::Level level, std::string_view message) const {
    if (hooks.log) hooks.log(level, message);
  }

  bool session_active() const { return hooks.session_active && hooks.session_active(); }

  std::chrono::steady_clock::time_point now() const {
    return hooks.now ? hooks.now() : std::chrono::steady_clock::now();
  }

  // Nothing to read and nothing to hold: only a new device or a virtual pad request matters.
  bool nothing_to_watch() const {
    // The settle time keeps the thread polling for a while after the start or a wake-up, so that
    // the scans can find the device that caused it before the thread sleeps again. A running game
    // keeps it awake too.
    return hooks.arrival && controllers.empty() && virtual_pads.empty() && !session_active() &&
           now() - last_arrival >= kArrivalSettle;
  }

  // Blocks the whole thread. A request for a virtual pad ends the wait through the wake callback
  // that start() installs on the queue.
  void sleep_until_a_device_arrives() {
    log(log::Level::Info, "[gamepad] no controller connected: asleep until a device is plugged in");
    if (auto woken = hooks.arrival->wait(); !woken) {
      log(log::Level::Warn, "[gamepad] the wait for new devices failed, polling instead: " + woken.error());
      // The callback holds its own copy of the watcher, so it is removed before the watcher is
      // dropped. With the hook empty, nothing_to_watch stays false and this sleep is not entered
      // again.
      if (hooks.virtual_pads) hooks.virtual_pads->set_wake({});
      hooks.arrival.reset();
    }
    last_arrival = now();
  }

  // Without an app the event is only logged. A failed delivery is logged as well and goes no
  // further, so the caller's bookkeeping continues either way.
  void emit_gamepad_event(const gamepad::GamepadEvent& event) const {
    log(log::Level::Debug, gamepad::describe_event(event));
    if (!app) return;
    if (auto sent = app->emit_to(gamepad::kMainWindowLabel, gamepad::kGamepadEventName, nlohmann::ordered_json(event));
        !sent) {
      log(log::Level::Error, "[gamepad] failed to emit event: " + sent.error());
    }
  }

  // Fits a start that stopped halfway: it quits just the subsystems recorded as started, in the
  // reverse of their starting order. A second call does nothing, since both records are cleared.
  void quit_sdl() {
    for (const Uint32 flag : {SDL_INIT_EVENTS, SDL_INIT_JOYSTICK, SDL_INIT_GAMECONTROLLER}) {
      if (initialised & flag) sdl.SDL_QuitSubSystem(flag);
    }
    initialised = 0;
    if (sdl_started) sdl.SDL_Quit();
    sdl_started = false;
  }

  // Gives out the lowest free number. With two identical pads at 0 and 1, unplugging the first and
  // plugging it in again yields 0, not 2, so its uuid returns and bindings stored under it apply
  // again.
  std::uint64_t take_ordinal(const std::string& guid) {
    auto& used = guid_ordinals[guid];
    std::uint64_t ordinal = 0;
    while (used.contains(ordinal)) ++ordinal;
    used.insert(ordinal);
    return ordinal;
  }

  void release_ordinal(const std::string& guid, std::uint64_t ordinal) {
    const auto found = guid_ordinals.find(guid);
    if (found == guid_ordinals.end()) return;
    found->second.erase(ordinal);
    // Drops the empty set, so the map does not grow with each model ever seen.
    if (found->second.empty()) guid_ordinals.erase(found);
  }

  // Takes a device index, not an instance id. Two kinds of event and each scan may call it for the
  // same pad, so a pad that is already open must pass through without effect.
  void open_controller(int index) {
    if (index < 0 || !sdl.SDL_IsGameController(index)) return;
    const std::int64_t device = sdl.SDL_JoystickGetDeviceInstanceID(index);
    ControllerHandle handle(sdl.SDL_GameControllerOpen(index), ControllerCloser{&sdl});
    if (!handle) {
      if (open_warnings.first(device)) {
        log(log::Level::Warn, fmt::format("[gamepad] failed to open controller index={}: {}", index, sdl_error()));
      }
      return;
    }
    const SDL_JoystickID instance = sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(handle.get()));
    if (controllers.contains(instance)) return;  // drops the reference just taken
    const auto guid = guid_text(sdl, sdl.SDL_JoystickGetDeviceGUID(index));
    if (!guid) {
      if (guid_warnings.first(device)) {
        log(log::Level::Warn, fmt::format("[gamepad] failed to read GUID for index={}: {}", index, sdl_error()));
      }
      // Without a guid there is no uuid to bind to. Returning closes the handle, and the next scan
      // tries the device again.
      return;
    }
    // The id and the ordinal are taken after the last early return, so a failed attempt uses up
    // neither.
    const std::uint64_t gamepad_id = next_gamepad_id++;
    const std::uint64_t ordinal = take_ordinal(*guid);
    const char* sdl_name = sdl.SDL_GameControllerName(handle.get());
    auto identity = gamepad_display_name(*guid, ordinal, gamepad_id, sdl_name ? sdl_name : "", db_names);
    log(log::Level::Info, fmt::format("[gamepad] connected slot={} instance={} name={} uuid={} guid={} ordinal={}",
                                      gamepad_id, instance, identity.display_name, identity.uuid, *guid, ordinal));
    // Registered before the event goes out, so a page that lists the pads on hearing of the
    // connection finds this one.
    if (hooks.state)
      hooks.state->register_connected_pad({gamepad_id, identity.uuid, identity.display_name, *guid, ordinal});
    emit_gamepad_event({gamepad::GamepadEvent::Kind::Connected, gamepad_id, identity.uuid, identity.display_name, {}});
    // The strings are moved out of identity here, so this must stay after the log line, the
    // registration and the event that read them.
    controllers.emplace(instance, OpenController{gamepad_id, std::move(identity.uuid), std::move(identity.display_name),
                                                 *guid, ordinal, std::move(handle)});
  }

  // SDL reports one unplugged pad both as a joystick and as a controller, so an unknown instance
  // is normal and ignored.
  void close_controller(SDL_JoystickID instance) {
    const auto found = controllers.find(instance);
    if (found == controllers.end()) return;
    // Moved out of the map so that guid, uuid and handle stay usable after the erase. The SDL
    // reference is given back when this local goes out of scope.
    OpenController controller = std::move(found->second);
    controllers.erase(found);
    release_ordinal(controller.guid, controller.ordinal);
    log(log::Level::Info, fmt::format("[gamepad] disconnected slot={} instance={}", controller.gamepad_id, instance));
    // Held buttons are released the way they were pressed, so neither VPX nor the page keeps one down.
    for (auto it = pressed.lower_bound({controller.gamepad_id, std::string()});
         it != pressed.end() && it->first.first == controller.gamepad_id;) {
      // Button and route are copied because the erase destroys the entry they live in.
      const auto button = it->first.second;
      const auto route = it->second;
      it = pressed.erase(it);
      if (hooks.state) {
        gamepad::dispatch_gamepad_release(*hooks.state, dispatch, controller.gamepad_id, controller.uuid, button,
                                          route);
      }
    }
    std::optional<std::string> uuid;
    // Follows the releases, so the page hears button_released before disconnected. If the state
    // does not know the pad or its lock is broken, the pad's own uuid serves for the event.
    if (hooks.state) uuid = hooks.state->unregister_connected_pad(controller.gamepad_id);
    emit_gamepad_event(
        {gamepad::GamepadEvent::Kind::Disconnected, controller.gamepad_id, uuid ? *uuid : controller.uuid, {}, {}});
  }

  // When the thread ends: the page and VPX hear of every pad's end, and the state keeps none.
  void close_all_controllers() {
    while (!controllers.empty()) close_controller(controllers.begin()->first);
  }

  // The instances are collected first because close_controller erases from the map this loop
  // walks.
  void drop_detached_controllers() {
    std::vector<SDL_JoystickID> detached;
    for (const auto& [instance, controller] : controllers) {
      if (!sdl.SDL_GameControllerGetAttached(controller.handle.get())) detached.push_back(instance);
    }
    for (const auto instance : detached) close_controller(instance);
  }

  // Compares SDL's device list with the open pads: it opens what events have missed and renews the
  // probe list for the diagnostics. first_scan affects just the logging. When SDL cannot count the
  // joysticks, the previous probes stay.
  void scan_joysticks(bool first_scan) {
    const int count = sdl.SDL_NumJoysticks();
    if (count < 0) {
      log(log::Level::Warn, "[gamepad] SDL_NumJoysticks failed: " + sdl_error());
      return;
    }
    if (first_scan) log(log::Level::Info, fmt::format("[gamepad] SDL scan: {} joystick(s) detected", count));
    std::vector<gamepad::SdlProbe> probes;
    std::set<std::int64_t> present;
    for (int index = 0; index < count; ++index) {
      present.insert(sdl.SDL_JoystickGetDeviceInstanceID(index));
      const char* name = sdl.SDL_JoystickNameForIndex(index);
      gamepad::SdlProbe probe{index, name ? name : "<unknown>",
                              guid_text(sdl, sdl.SDL_JoystickGetDeviceGUID(index)).value_or("<unknown>"),
                              sdl.SDL_IsGameController(index) == SDL_TRUE};
      if (first_scan) {
        log(log::Level::Info, fmt::format("[gamepad] probe index={} name={} guid={} is_game_controller={}", index,
                                          probe.name, probe.guid, probe.is_game_controller));
      }
      probes.push_back(std::move(probe));
      open_controller(index);
    }
    open_warnings.keep_only(present);
    guid_warnings.keep_only(present);
    // The list is replaced in one go after the loop, so a diagnostics reader sees either the old
    // scan or the new one.
    if (hooks.probes) hooks.probes->replace(std::move(probes));
  }

  // Returns the state of SDL's last update, so callers run SDL_GameControllerUpdate first to get
  // current values.
  gamepad::ControllerReading read_controller(SDL_GameController* controller) const {
    gamepad::ControllerReading reading;
    for (std::size_t button = 0; button < reading.buttons.size(); ++button) {
      reading.buttons[button] =
          sdl.SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button)) != 0;
    }
    for (std::size_t axis = 0; axis < reading.axes.size(); ++axis) {
      reading.axes[axis] = sdl.SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis));
    }
    return reading;
  }

  // A change of one named button: its press or release goes to dispatch exactly once.
  void change_button(const OpenController& controller, std::string_view button, bool now_pressed) {
    const auto key = std::make_pair(controller.gamepad_id, std::string(button));
    const auto held = pressed.find(key);
    // Both sides equal means nothing changed: a button already held is reported down, or a free
    // one up. This happens when an event and a later poll see the same press.
    if ((held != pressed.end()) == now_pressed) return;
    if (!hooks.state) return;
    if (now_pressed) {
      pressed.emplace(
          key, gamepad::dispatch_gamepad_press(*hooks.state, dispatch, controller.gamepad_id, controller.uuid, button));
    } else {
      // Copied before the erase, which invalidates the iterator.
      const auto route = held->second;
      pressed.erase(held);
      gamepad::dispatch_gamepad_release(*hooks.state, dispatch, controller.gamepad_id, controller.uuid, button, route);
    }
  }

  void on_controller_button(SDL_JoystickID instance, int sdl_button, bool now_pressed) {
    const auto name = gamepad::sdl_button_name(sdl_button);
    // A button without a name has no binding and no event, so its changes end here.
    if (!name) return;
    const auto found = controllers.find(instance);
    if (found == controllers.end()) return;
    change_button(found->second, *name, now_pressed);
  }

  // SDL sends no button events for sticks and triggers, so their names have to be derived from the
  // axes. In a game just those are polled and the digital buttons come from events alone;
  // otherwise all names are polled.
  void poll_virtual_buttons() {
    const bool in_game = session_active();
    for (const auto& [instance, controller] : controllers) {
      const auto state = gamepad::pressed_button_names(read_controller(controller.handle.get()));
      const auto poll = [&](std::string_view name) {
        // button_index is dereferenced unchecked, so a name added to kAnalogButtonNames must also
        // be in kGamepadButtonNames.
        change_button(controller, name, state[*gamepad::button_index(name)]);
      };
      if (in_game) {
        for (const auto name : gamepad::kAnalogButtonNames) poll(name);
      } else {
        for (const auto name : gamepad::kGamepadButtonNames) poll(name);
      }
    }
  }

  // Sets the raw input that the pad's mapping binds to the controller axis; a trigger's
  // 0..32767 spread over the raw axis it is read from.
  Status set_virtual_axis(VirtualPad& pad, SDL_GameControllerAxis axis, int value) const {
    const auto bind = sdl.SDL_GameControllerGetBindForAxis(pad.controller, axis);
    if (bind.bindType != SDL_CONTROLLER_BINDTYPE_AXIS) {
      return fail(std::string("the pad has no axis ") + sdl.SDL_GameControllerGetStringForAxis(axis));
    }
    const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // For a trigger 0 becomes -32768, 16384 becomes 0 and 32767 becomes 32766, all within Sint16.
    // Stick values pass unchanged.
    const auto raw = static_cast<Sint16>(trigger ? value * 2 - 32768 : value);
    if (sdl.SDL_JoystickSetVirtualAxis(sdl.SDL_GameControllerGetJoystick(pad.controller), bind.value.axis, raw) != 0) {
      return fail("SDL refused the change: " + sdl_error());
    }
    return {};
  }

  // The mapping decides which raw input stands for the button: a raw button, a hat direction or an
  // axis. A button the mapping leaves unbound is an error for the client.
  Status set_virtual_button(VirtualPad& pad, SDL_GameControllerButton button, bool down) const {
    SDL_Joystick* joystick = sdl.SDL_GameControllerGetJoystick(pad.controller);
    const auto bind = sdl.SDL_GameControllerGetBindForButton(pad.controller, button);
    // Stays -1 for a bind type outside the switch, so that case is reported as a failure.
    int set = -1;
    switch (bind.bindType) {
      case SDL_CONTROLLER_BINDTYPE_BUTTON:
        set = sdl.SDL_JoystickSetVirtualButton(joystick, bind.value.button, down ? 1 : 0);
        break;
      case SDL_CONTROLLER_BINDTYPE_HAT: {
        const auto mask = static_cast<Uint8>(bind.value.hat.hat_mask);
        // With up (1) and right (2) held the hat is 3; releasing up leaves 2, so right stays down.
        pad.hat = static_cast<Uint8>(down ? pad.hat | mask : pad.hat & ~mask);
        set = sdl.SDL_JoystickSetVirtualHat(joystick, bind.value.hat.hat, pad.hat);
        break;
      }
      case SDL_CONTROLLER_BINDTYPE_AXIS:
        set = sdl.SDL_JoystickSetVirtualAxis(joystick, bind.value.axis, down ? 32767 : 0);
        break;
      case SDL_CONTROLLER_BINDTYPE_NONE:
        return fail("the pad has no button " + std::string(gamepad::sdl_button_name(button).value_or("?")));
    }
    if (set != 0) return fail("SDL refused the change: " + sdl_error());
    return {};
  }

  // The changes made to the joysticks so far go to dispatch now, in the order SDL reports them.
  void dispatch_joystick_changes() {
    // SDL applies changes to a virtual joystick at the next update, so without this call the poll
    // below would find no event for them.
    sdl.SDL_GameControllerUpdate();
    SDL_Event event;
    while (sdl.SDL_PollEvent(&event) != 0) handle_event(event);
    poll_virtual_buttons();
  }

  // The press is dispatched before the release, both in this turn: the page gets them one
  // right after the other, so a tap never lasts as long as the client took between two lines.
  Status tap_virtual_button(VirtualPad& pad, SDL_GameControllerButton button) {
    // The dispatch between the two changes is what makes the tap visible: set down and up before
    // one update, the button would look as if it had never moved.
    if (auto down = set_virtual_button(pad, button, true); !down) return down;
    dispatch_joystick_changes();
    if (auto released = set_virtual_button(pad, button, false); !released) return released;
    dispatch_joystick_changes();
    return {};
  }

  // Creates the joystick and takes the hook's own reference to it. The pad is not added to
  // controllers here; that happens through SDL's added event or the next scan, as for a real one.
  virtual_pads::Outcome attach_virtual_pad(const virtual_pads::Request& request) {
    if (virtual_pads.contains(request.id)) return fail("the pad " + request.id + " is attached already");
    // Enough inputs for any mapping SDL may give this vendor and product: a hat for the d-pad.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.nhats = 1;
    desc.vendor_id = request.vendor;
    desc.product_id = request.product;
    desc.name = request.name.c_str();
    const int index = sdl.SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return fail("SDL could not attach the pad: " + sdl_error());
    VirtualPad pad{sdl.SDL_GameControllerOpen(index)};
    if (!pad.controller) {
      // The error text is taken before the detach, which could overwrite it.
      auto text = "SDL could not open the pad: " + sdl_error();
      sdl.SDL_JoystickDetachVirtual(index);
      return fail(std::move(text));
    }
    // SDL starts raw axes 4 and 5 as released triggers, whatever the mapping makes of them.
    for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; ++axis) {
      (void)set_virtual_axis(pad, static_cast<SDL_GameControllerAxis>(axis), 0);
    }
    auto guid = guid_text(sdl, sdl.SDL_JoystickGetGUID(sdl.SDL_GameControllerGetJoystick(pad.controller))).value_or("");
    virtual_pads.emplace(request.id, pad);
    return nlohmann::ordered_json{{"guid", std::move(guid)}};
  }

  void detach_virtual_pad(std::map<std::string, VirtualPad>::iterator pad) {
    // Read before the close, since the joystick pointer belongs to the controller and may no
    // longer be valid afterwards.
    const SDL_JoystickID instance =
        sdl.SDL_JoystickInstanceID(sdl.SDL_GameControllerGetJoystick(pad->second.controller));
    sdl.SDL_GameControllerClose(pad->second.controller);
    virtual_pads.erase(pad);
    // The index is looked up at this point because indexes may have moved since the attach. The
    // thread's own reference in controllers goes when the removal is noticed.
    if (const int index = device_index_of(instance); index >= 0) sdl.SDL_JoystickDetachVirtual(index);
  }

  // Attach comes first because it is the one request that needs no existing pad. It answers with
  // the guid; the others answer an empty object, or the error text.
  virtual_pads::Outcome play_virtual_pad(const virtual_pads::Request& request) {
    using Op = virtual_pads::Request::Op;
    if (request.op == Op::Attach) return attach_virtual_pad(request);
    const auto pad = virtual_pads.find(request.id);
    if (pad == virtual_pads.end()) return fail("no pad " + request.id + " is attached");
    Status done;
    switch (request.op) {
      case Op::Press:
      case Op::Release:
        done = set_virtual_button(pad->second, static_cast<SDL_GameControllerButton>(request.button),
                                  request.op == Op::Press);
        break;
      case Op::Tap:
        done = tap_virtual_button(pad->second, static_cast<SDL_GameControllerButton>(request.button));
        break;
      case Op::Axis:
        done = set_virtual_axis(pad->second, static_cast<SDL_GameControllerAxis>(request.axis), request.value);
        break;
      case Op::Detach:
        // Erases the entry, so pad must not be used after this.
        detach_virtual_pad(pad);
        break;
      case Op::Attach:  // played above
        break;
    }
    if (!done) return fail(std::move(done.error()));
    return nlohmann::ordered_json::object();
  }

  // Each request taken from the queue gets its answer, a failure included, so that the client
  // waiting on it is let go.
  void play_virtual_pad_requests() {
    if (!hooks.virtual_pads) return;
    for (auto& pending : hooks.virtual_pads->take_all()) pending.answer.set_value(play_virtual_pad(pending.request));
  }

  void detach_all_virtual_pads() {
    if (hooks.virtual_pads) {
      // Requests that came too late are answered with an error rather than left waiting.
      for (auto& pending : hooks.virtual_pads->take_all()) pending.answer.set_value(fail("the pads have stopped"));
    }
    while (!virtual_pads.empty()) detach_virtual_pad(virtual_pads.begin());
  }

  void handle_event(const SDL_Event& event) {
    switch (event.type) {
      case SDL_JOYDEVICEADDED:
        // In SDL's added events which is a device index; in the removed and button events it is an
        // instance id. The open and close functions expect exactly these, so the two must not be
        // mixed.
        open_controller(event.jdevice.which);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        open_controller(event.cdevice.which);
        break;
      case SDL_JOYDEVICEREMOVED:
        close_controller(event.jdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        close_controller(event.cdevice.which);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        on_controller_button(event.cbutton.which, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      default:
        break;
    }
  }
};

GamepadThread::GamepadThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters. The wake callback goes first, so the queue no longer reaches the watcher; the
// pads are closed while SDL still runs and the hooks still work, so held buttons are released and
// the page is told; SDL quits last.
GamepadThread::~GamepadThread() {
  if (impl_->hooks.virtual_pads) impl_->hooks.virtual_pads->set_wake({});
  if (impl_->timer_requested && impl_->hooks.end_timer_period) impl_->hooks.end_timer_period();
  impl_->detach_all_virtual_pads();
  impl_->close_all_controllers();
  impl_->quit_sdl();
}

// Returns a running instance with the connected pads already opened, or the error text after
// undoing what had been started. Call it on the thread that will call run_turn.
Result<std::unique_ptr<GamepadThread>> GamepadThread::start(AppHandlePtr app, ThreadHooks hooks) {
  auto impl = std::make_unique<Impl>();
  impl->app = std::move(app);
  impl->hooks = std::move(hooks);
  // The raw pointer stays valid when the unique_ptr moves into GamepadThread, because the Impl
  // itself stays where it is on the heap.
  impl->dispatch = {impl->hooks.session_active, impl->hooks.set_key_state,
                    [raw = impl.get()](const gamepad::GamepadEvent& event) { raw->emit_gamepad_event(event); }};
  auto& self = *impl;

  const auto give_up = [&](std::string text) -> Result<std::unique_ptr<GamepadThread>> {
    self.log(log::Level::Error, text);
    self.quit_sdl();
    return fail(std::move(text));
  };

  auto opened = open_sdl(self.hooks.sdl_library);
  if (!opened) {
    auto text = "[gamepad] SDL is not available, running without controllers: " + opened.error();
    self.log(log::Level::Warn, text);
    // Nothing has been started yet, so there is nothing to quit, and the failure is a warning: the
    // program goes on without controllers.
    return fail(std::move(text));
  }
  // Stored before any controller is opened, because the handles keep a pointer to this member.
  self.sdl = *opened;

  // SDL would turn SIGINT and SIGTERM into quit events nobody reads; the shell handles them.
  (void)self.sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  (void)self.sdl.SDL_SetHint(SDL_HINT_JOYSTICK_THREAD, "1");
  (void)self.sdl.SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  (void)self.sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX, "0");
  (void)self.sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX_ONE, "0");
  (void)self.sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_XBOX_360, "0");

  // Tells SDL that the program has its own main; this has to come before SDL_Init.
  self.sdl.SDL_SetMainReady();
  // Zero starts no subsystem. They are started one by one below, so each failure has its own
  // message and quit_sdl knows how far the start got.
  if (self.sdl.SDL_Init(0) != 0) return give_up("[gamepad] SDL init failed: " + self.sdl_error());
  self.sdl_started = true;
  if (self.sdl.SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    return give_up("[gamepad] SDL game controller subsystem failed: " + self.sdl_error());
  }
  self.initialised |= SDL_INIT_GAMECONTROLLER;
  if (self.sdl.SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
    return give_up("[gamepad] SDL joystick subsystem failed: " + self.sdl_error());
  self.initialised |= SDL_INIT_JOYSTICK;

  // The text is read twice: here for the display names, and by SDL below for the button mappings.
  self.db_names = parse_mapping_db_names(self.hooks.mapping_db);
  SDL_RWops* rw =
      self.sdl.SDL_RWFromConstMem(self.hooks.mapping_db.data(), static_cast<int>(self.hooks.mapping_db.size()));
  // The 1 makes SDL free rw, so it must not be used or freed afterwards. A failed load is not
  // fatal: the start goes on with the mappings SDL already has.
  const int loaded = rw ? self.sdl.SDL_GameControllerAddMappingsFromRW(rw, 1) : -1;
  if (loaded < 0) {
    self.log(log::Level::Warn, "[gamepad] failed to load SDL mappings: " + self.sdl_error());
  } else {
    self.log(log::Level::Info, fmt::format("[gamepad] loaded {} SDL controller mappings", loaded));
  }

  self.sdl.SDL_GameControllerEventState(SDL_ENABLE);
  self.sdl.SDL_JoystickEventState(SDL_ENABLE);
  self.scan_joysticks(true);

  if (self.sdl.SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    auto text = "[gamepad] SDL event pump failed: " + self.sdl_error();  // before closing overwrites it
    // The first scan may have opened pads; they must be closed, and the page told, before give_up
    // quits SDL.
    self.close_all_controllers();
    return give_up(std::move(text));
  }
  self.initialised |= SDL_INIT_EVENTS;
  self.last_scan = self.now();
  self.last_arrival = self.last_scan;
  if (self.hooks.virtual_pads && self.hooks.arrival) {
    // Needed just with a watcher: without one the thread never sleeps for long and finds the
    // requests in its next turn. The callback keeps its own copy, so the watcher stays alive while
    // the queue can call it.
    self.hooks.virtual_pads->set_wake([arrival = self.hooks.arrival] { arrival->wake(); });
  }
  return std::make_unique<GamepadThread>(std::move(impl));
}

namespace {

// One wait for an event. SDL's timed wait polls every millisecond while its video subsystem
// is off; outside a game a plain sleep between two polls keeps the thread as cheap as the
// longer wait is meant to.
bool wait_event(const SdlApi& sdl, SDL_Event& event, std::chrono::milliseconds wait) {
  // During a game SDL's own wait is used, so an event is picked up almost at once. The longer wait
  // may notice an event only after the full sleep.
  if (wait <= kGameWait) return sdl.SDL_WaitEventTimeout(&event, static_cast<int>(wait.count())) != 0;
  if (sdl.SDL_PollEvent(&event) != 0) return true;
  std::this_thread::sleep_for(wait);
  return sdl.SDL_PollEvent(&event) != 0;
}

}  // namespace

// One round of the loop. The session is looked at first because it sets the wait and the timer
// period; requests are played before the wait, so the events they cause are handled in the same
// turn.
void GamepadThread::run_turn() {
  auto& self = *impl_;
  if (self.nothing_to_watch()) self.sleep_until_a_device_arrives();
  std::chrono::milliseconds wait = kIdleWait;
  if (self.session_active()) {
    if (!self.timer_requested) {
      if (self.hooks.begin_timer_period) self.hooks.begin_timer_period();
      self.timer_requested = true;
    }
    wait = kGameWait;
  } else if (self.timer_requested) {
    if (self.hooks.end_timer_period) self.hooks.end_timer_period();
    self.timer_requested = false;
  }

  self.play_virtual_pad_requests();
  // Events are handled one after another until a whole wait passes without a new one; the scan and
  // the polling come after that.
  SDL_Event event;
  while (wait_event(self.sdl, event, wait)) self.handle_event(event);

  // Catches pads whose removal brought no event, before their state is read below.
  self.drop_detached_controllers();
  // Refreshes the axes and buttons that poll_virtual_buttons is about to read.
  self.sdl.SDL_GameControllerUpdate();
  const auto now = self.now();
  if (now - self.last_scan >= kScanInterval) {
    self.last_scan = now;
    self.scan_joysticks(false);
  }
  self.poll_virtual_buttons();
}

// Returns only when the start fails; otherwise it loops for the rest of the process.
void run_gamepad_thread(AppHandlePtr app, ThreadHooks hooks) {
  auto thread = GamepadThread::start(std::move(app), std::move(hooks));
  if (!thread) return;
  for (;;) (*thread)->run_turn();
}

// Success means the thread was created, not that SDL works: that is decided on the new thread and
// logged there. The queue is borrowed and must outlive the detached thread; null means no virtual
// pads.
Status start_gamepad_thread(AppHandlePtr app, virtual_pads::RequestQueue* virtual_pads) {
  auto thread = platform::spawn_named_thread("tavrix-gamepad", 0, [app = std::move(app), virtual_pads]() mutable {
    auto hooks = default_thread_hooks();
    hooks.virtual_pads = virtual_pads;
    run_gamepad_thread(std::move(app), std::move(hooks));
  });
  if (!thread) return fail(std::move(thread.error()));
  thread->detach();
  return {};
}

}  // namespace tavrix::gamepad_sdl
