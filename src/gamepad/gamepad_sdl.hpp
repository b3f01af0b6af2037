// The game-controller thread on SDL2: controllers opened and closed as they come and go, their
// identities and names, SDL's button events and the polling of sticks and triggers.
// Only this thread loads and calls SDL. A GamepadThread is driven by one thread, one loop turn at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/log.hpp"
#include "core/result.hpp"
#include "gamepad/gamepad.hpp"
#include "gamepad/virtual_pads.hpp"
#include "platform/device_arrival.hpp"

namespace tavrix::gamepad_sdl {

inline constexpr std::string_view kLogTarget = "tavrix_desktop_lib::gamepad_sdl";
// SDL 2's soname, opened when the thread starts.
inline constexpr std::string_view kSdlLibrary = "libSDL2-2.0.so.0";
inline constexpr std::chrono::milliseconds kGameWait{1};
inline constexpr std::chrono::milliseconds kIdleWait{10};
inline constexpr std::chrono::milliseconds kScanInterval{100};
// After a device folder changes, SDL's own detection (udev or its folder watch) may need a
// while to see the new pad: the thread keeps its idle turns this long before sleeping again.
inline constexpr std::chrono::milliseconds kArrivalSettle{3000};

// The controller mapping database compiled into the program (SDL's mapping format).
std::string_view embedded_mapping_db();

// Lower-case guid -> controller name, from a mapping text; a later line wins.
using MappingNames = std::map<std::string, std::string>;
MappingNames parse_mapping_db_names(std::string_view text);

// The name of a device guid: the exact guid first, then with the name CRC (digits 4 to 7)
// zeroed, then also with the version (digits 24 to 27) zeroed, as SDL matches its mappings.
std::optional<std::string> mapping_db_name(const MappingNames& names, std::string_view guid);

struct PadIdentity {
  std::string uuid;
  std::string display_name;
};
// uuid: the guid, with "#<ordinal>" past the first; display name: the SDL name unless empty or
// a generic HID name, else the database name, else "Manette <gamepad id + 1>".
PadIdentity gamepad_display_name(std::string_view guid, std::uint64_t ordinal, std::uint64_t gamepad_id,
                                 std::string_view sdl_name, const MappingNames& names);

// Remembers which devices were warned about, so a device that keeps failing warns once.
class WarnOnce {
 public:
  // True the first time for this device.
  bool first(std::int64_t device) { return warned_.insert(device).second; }
  // Forgets the devices that are gone, so a new attachment warns again.
  void keep_only(const std::set<std::int64_t>& present) {
    std::erase_if(warned_, [&](std::int64_t device) { return !present.contains(device); });
  }

 private:
  std::set<std::int64_t> warned_;
};

// What the thread asks of the rest of the system; tests give their own.
struct ThreadHooks {
  std::function<bool()> session_active;
  std::function<void(std::uint16_t scan_code, bool pressed)> set_key_state;
  // The 1 ms system timer resolution while a game runs (timeBeginPeriod/timeEndPeriod(1));
  // nothing to do on Linux.
  std::function<void()> begin_timer_period;
  std::function<void()> end_timer_period;
  std::function<void(log::Level, std::string_view)> log;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::string_view mapping_db;
  gamepad::GamepadState* state = nullptr;
  gamepad::SdlProbeList* probes = nullptr;
  // Virtual pads to play at the start of each loop turn; automation runs only.
  virtual_pads::RequestQueue* virtual_pads = nullptr;
  // Outside a game, with no controller, the thread sleeps on this until a device may have
  // been plugged in or a virtual pad request comes; without it, it keeps its idle turns.
  std::shared_ptr<platform::DeviceArrival> arrival;
  // The SDL library to open.
  std::string sdl_library = std::string(kSdlLibrary);
};
// The real session, key injection, logger, clock and the process-wide records.
ThreadHooks default_thread_hooks();

class GamepadThread {
 public:
  // SDL's loading, its start-up, the mapping database and the first scan. An error means SDL
  // could not be loaded or started; it was logged and everything started was released.
  static Result<std::unique_ptr<GamepadThread>> start(AppHandlePtr app, ThreadHooks hooks);
  // Releases the timer resolution, detaches the virtual pads, closes the controllers as
  // disconnections (held inputs released, pads unregistered, `disconnected` sent) and quits SDL.
  ~GamepadThread();
  GamepadThread(const GamepadThread&) = delete;
  GamepadThread& operator=(const GamepadThread&) = delete;

  // One loop turn: the sleep while there is nothing to watch (see ThreadHooks::arrival), timer,
  // virtual pad requests, events until a wait ends empty, detached controllers, the rescan
  // every 100 ms, the poll.
  void run_turn();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;

 public:
  // Only start() can build the state it takes.
  explicit GamepadThread(std::unique_ptr<Impl> impl);
};

// The thread's whole life; returns only when SDL cannot be loaded or started.
void run_gamepad_thread(AppHandlePtr app, ThreadHooks hooks);

// Starts the game-controller thread for the whole run; it reports through app and plays the
// requests of virtual_pads when given one (automation runs only). An error means the thread
// could not be started.
Status start_gamepad_thread(AppHandlePtr app, virtual_pads::RequestQueue* virtual_pads = nullptr);

}  // namespace tavrix::gamepad_sdl
