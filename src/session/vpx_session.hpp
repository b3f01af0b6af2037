// The game session slot: at most one VPX process started by the solo launch.
//
// Locks: the session lock guards the slot and is a leaf (nothing else is taken under it, and
// it is let go before the process is ended). Each session's child lock is held by its end
// watcher for the whole wait; nobody else waits on it: ending VPX uses the process's own
// lock-free handle. The launch claim keeps overlapping launches apart; the lock of its stop
// flag is a leaf as well.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.hpp"
#include "core/guarded.hpp"
#include "core/log.hpp"
#include "core/result.hpp"
#include "overlay/overlay_win32.hpp"
#include "platform/child_process.hpp"
#include "session/play.hpp"

namespace tavrix::session {

inline constexpr std::string_view kSoloEndedEvent = "VPX_SOLO_ENDED";
inline constexpr std::string_view kAlreadyRunningText = "Une partie VPX est déjà en cours.";
inline constexpr std::string_view kLockPoisonedPrefix = "VPX session lock poisoned: ";
inline constexpr std::string_view kKillFailedPrefix = "Failed to kill VPX process: ";

// True while a session is published; false when the slot is empty or its lock is poisoned.
bool vpx_session_active();

// The VPX process as the session sees it. Thread-safe; none of the calls needs the child lock.
class VpxProcess {
 public:
  virtual ~VpxProcess() = default;
  virtual std::uint32_t pid() const = 0;
  virtual bool running() const = 0;
  // Blocks until VPX has exited; an error is the system's text.
  virtual Status wait_exited() = 0;
  virtual bool wait_exited_for(std::chrono::milliseconds limit) = 0;
  // The whole process tree (taskkill /F /T).
  virtual Status end_process_tree() = 0;
  // After VPX has exited: the rest of its tree, the helpers it started that still run.
  virtual Status end_leftover_tree() = 0;
  // The VPX process alone.
  virtual Status terminate() = 0;
  // Lets the system forget the process (its pid may be reused afterwards).
  virtual void release() = 0;
};
using VpxProcessPtr = std::shared_ptr<VpxProcess>;

// A started child as a VpxProcess; the tree is ended with TERM, then KILL after term_grace.
VpxProcessPtr vpx_process_of(std::shared_ptr<platform::ChildProcess> child,
                             std::chrono::milliseconds term_grace = std::chrono::seconds(1));

using SharedChild = std::shared_ptr<core::Guarded<VpxProcessPtr>>;

struct VpxSession {
  SharedChild child;    // behind the child lock, held by the end watcher while it waits
  play::StopFlag stop;  // raised once, by the kill or the end watcher
  std::uint32_t pid = 0;
  VpxProcessPtr process;  // the same process, for the kill, outside the child lock
};
using VpxSessionPtr = std::shared_ptr<VpxSession>;

// Ends VPX with its process tree, or VPX alone when the tree cannot be signalled; an error
// only when VPX still runs after both.
Status end_vpx(VpxProcess& process);

// A new session of this process, its stop flag down.
VpxSessionPtr make_vpx_session(VpxProcessPtr process);

// Replaces the slot's content; with a poisoned lock the session is dropped.
void publish_vpx_session(VpxSessionPtr session);
// Empties the slot when it still holds this session; with a poisoned lock does nothing.
void clear_vpx_session(const VpxSessionPtr& session);
// The published session, or none.
VpxSessionPtr current_vpx_session();

struct KillTiming {
  // After the tree was told to end: how long VPX may take to be gone before it counts as
  // having survived.
  std::chrono::milliseconds confirm = std::chrono::seconds(3);
};

// Ends the published session's VPX: raises its stop flag, ends the process tree (without
// waiting on the child lock), falls back to ending VPX alone. True when VPX is gone, false
// when there was no session; an error ("Failed to kill VPX process: ...") when VPX survived,
// or "VPX session lock poisoned: ..." with a poisoned lock.
Result<bool> kill_vpx_session(const KillTiming& timing = {});

// Held from the refusal check of a launch until the launch has published or failed. A stop
// while it is held asks the launch to end its VPX: before publishing there is no session
// for the stop to kill.
class LaunchClaim {
 public:
  LaunchClaim(LaunchClaim&& other) noexcept;
  LaunchClaim& operator=(LaunchClaim&&) = delete;
  LaunchClaim(const LaunchClaim&) = delete;
  ~LaunchClaim();

  // Whether a stop came since the claim was taken.
  bool stop_asked() const;

 private:
  LaunchClaim() = default;
  friend std::optional<LaunchClaim> claim_launch();
  bool owned_ = false;
  std::shared_ptr<std::atomic<bool>> stop_;
};

// None while a session is published or another launch holds its claim.
std::optional<LaunchClaim> claim_launch();

// Asks the launch holding the claim, if any, to stop; true when there was one.
bool ask_claimed_launch_to_stop();

// What the end of a session calls besides the slot; the defaults are the real modules.
struct EndDeps {
  std::function<void()> release_all_keys;
  std::function<void(const overlay::WindowSlotPtr&)> on_vpx_ended_overlays;
  std::function<void(log::Level, std::string_view)> log;
};
EndDeps default_end_deps();

// The end watcher's body (a thread of its own, never joined): waits for VPX under the child
// lock, then raises the stop flag, ends what is left of its tree, closes the HUDs, sends
// VPX_SOLO_ENDED to "main", and only then clears the slot and releases the keys: a new launch
// is refused until the tree has gone and the page was told of its end, so each end reaches the
// page before anything of the next VPX.
void watch_solo_end(AppHandlePtr app, VpxSessionPtr session, overlay::WindowSlotPtr slot, EndDeps deps);
// Starts watch_solo_end on a thread of its own.
Status start_solo_end_watcher(AppHandlePtr app, VpxSessionPtr session, overlay::WindowSlotPtr slot,
                              EndDeps deps = default_end_deps());

struct StopDeps {
  // Before the kill, so that a launch publishing meanwhile sees the stop.
  std::function<bool()> stop_claimed_launch;
  std::function<Result<bool>()> kill;
  std::function<void()> release_all_keys;
  std::function<void()> close_match_overlays;
  std::function<void()> close_solo_overlay;
};
StopDeps default_stop_deps();

// The command stop_vpx_play: stops a launch still under way and the published session; null,
// or the kill's error text.
Result<nlohmann::ordered_json> stop_vpx_task(const StopDeps& deps = default_stop_deps());
Result<nlohmann::ordered_json> stop_vpx_play();

}  // namespace tavrix::session
