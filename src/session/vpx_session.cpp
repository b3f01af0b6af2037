/*
 * Keeps the running VPX session in one process-wide slot and controls its life. A launch first
 * takes the claim from claim_launch, then publishes a session made by make_vpx_session, and a
 * watcher thread from start_solo_end_watcher waits for the process to exit. Stopping raises flags
 * and ends the process but leaves the slot alone; emptying it is the watcher's part. Sessions are
 * shared pointers, so a holder can go on using one after the slot was cleared or refilled.
 */
#include "session/vpx_session.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/thread.hpp"
#include "session/key_injection.hpp"
#include "session/vpm_pipe.hpp"

namespace tavrix::session {
namespace {

using Json = nlohmann::ordered_json;

// Callers copy the pointer out and let the lock go before slow work.
core::Guarded<VpxSessionPtr>& slot() {
  static core::Guarded<VpxSessionPtr> current;
  return current;
}

// Covers the time in which a launch is under way but has no session in the slot yet.
std::atomic<bool>& launch_claimed() {
  static std::atomic<bool> claimed{false};
  return claimed;
}

// The stop flag of the claim held, or none.
core::Guarded<std::shared_ptr<std::atomic<bool>>>& claimed_stop() {
  static core::Guarded<std::shared_ptr<std::atomic<bool>>> stop;
  return stop;
}

void set_claimed_stop(std::shared_ptr<std::atomic<bool>> stop) {
  auto guard = claimed_stop().lock();
  // The first star opens the lock result, the second reaches the guarded pointer.
  if (guard) **guard = std::move(stop);
}

void log_play(log::Level level, std::string_view text) {
  log::write(level, play::kPlayLogTarget, text);
}

// The emulator's pipe may be served only by the running VPX or its descendants.
void install_pid_source_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The function asks for the current session at each call, so installing it once serves later
    // sessions too.
    play::set_session_child_pid_source([]() -> std::optional<std::int64_t> {
      const auto session = current_vpx_session();
      if (!session) return std::nullopt;
      return static_cast<std::int64_t>(session->pid);
    });
  });
}

// Puts a platform child process behind the VpxProcess interface. The grace period is fixed at
// construction and used both for ending the tree and for ending what is left of it.
class ChildVpxProcess final : public VpxProcess {
 public:
  ChildVpxProcess(std::shared_ptr<platform::ChildProcess> child, std::chrono::milliseconds grace)
      : child_(std::move(child)), grace_(grace) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(child_->pid()); }
  bool running() const override { return child_->running(); }
  Status wait_exited() override { return child_->wait_exited(); }
  bool wait_exited_for(std::chrono::milliseconds limit) override { return child_->wait_exited_for(limit); }
  Status end_process_tree() override { return child_->end_process_tree(grace_); }
  Status end_leftover_tree() override { return child_->end_process_tree(grace_); }
  Status terminate() override { return child_->terminate(); }
  void release() override { child_->reap(); }

 private:
  std::shared_ptr<platform::ChildProcess> child_;
  std::chrono::milliseconds grace_;
};

}  // namespace

VpxProcessPtr vpx_process_of(std::shared_ptr<platform::ChildProcess> child, std::chrono::milliseconds term_grace) {
  return std::make_shared<ChildVpxProcess>(std::move(child), term_grace);
}

bool vpx_session_active() {
  auto guard = slot().lock();
  // A lock that can't be taken reads as no session.
  return guard && **guard != nullptr;
}

Status end_vpx(VpxProcess& process) {
  // The whole tree is tried first, then the process alone. If both fail but the process is no
  // longer running, the goal is met and the call succeeds.
  if (process.end_process_tree()) return {};
  auto ended = process.terminate();
  if (!ended && process.running()) return fail(ended.error());
  return {};
}

VpxSessionPtr make_vpx_session(VpxProcessPtr process) {
  auto session = std::make_shared<VpxSession>();
  // child and process lead to the same object. The watcher holds child's lock for as long as VPX
  // runs, so kill_vpx_session has to go through process, which needs no lock.
  session->child = std::make_shared<core::Guarded<VpxProcessPtr>>(process);
  session->stop = std::make_shared<std::atomic<bool>>(false);
  // Read before process is moved from.
  session->pid = process->pid();
  session->process = std::move(process);
  return session;
}

void publish_vpx_session(VpxSessionPtr session) {
  // Done before the slot is filled, so the pipe's server check can find the session as soon as it
  // is published.
  install_pid_source_once();
  auto guard = slot().lock();
  if (!guard) return;
  **guard = std::move(session);
}

void clear_vpx_session(const VpxSessionPtr& session) {
  auto guard = slot().lock();
  if (!guard) return;
  // Only the holder clears: a late watcher of an older session leaves a newer one alone.
  if (**guard == session) (**guard).reset();
}

VpxSessionPtr current_vpx_session() {
  auto guard = slot().lock();
  if (!guard) return nullptr;
  return **guard;
}

// Gives false when there was no session and true once the exit is confirmed; a VPX that survives
// is an error. The slot may still hold the session when this returns.
Result<bool> kill_vpx_session(const KillTiming& timing) {
  // The lock covers just the copy. Held through the wait below, it would block the watcher's
  // clearing and every lookup of the session.
  VpxSessionPtr session;
  {
    auto guard = slot().lock();
    if (!guard) return fail(std::string(kLockPoisonedPrefix) + guard.error().text());
    session = **guard;
  }
  if (!session) return false;
  // Raised first, so the exit combo and the snapshot relay stop even if VPX survives.
  session->stop->exchange(true);
  auto& process = *session->process;
  if (auto ended = end_vpx(process); !ended) return fail(std::string(kKillFailedPrefix) + ended.error());
  // Ending the tree may report success before the process is gone, so the exit is confirmed
  // separately.
  if (!process.wait_exited_for(timing.confirm)) {
    return fail(fmt::format("{}VPX (pid {}) is still running", kKillFailedPrefix, session->pid));
  }
  return true;
}

LaunchClaim::LaunchClaim(LaunchClaim&& other) noexcept
    : owned_(std::exchange(other.owned_, false)), stop_(std::move(other.stop_)) {}

LaunchClaim::~LaunchClaim() {
  if (!owned_) return;
  // Must come before the claim is freed: in the other order a new launch could claim in between
  // and have its stop flag wiped here.
  set_claimed_stop(nullptr);
  launch_claimed().store(false);
}

bool LaunchClaim::stop_asked() const {
  return stop_ && stop_->load();
}

std::optional<LaunchClaim> claim_launch() {
  bool expected = false;
  // Test and set are one atomic step, so of two launches at the same time one gets the claim and
  // the other gets none.
  if (!launch_claimed().compare_exchange_strong(expected, true)) return std::nullopt;
  LaunchClaim claim;
  // From here on, an early return destroys claim, and its destructor frees the launch again.
  claim.owned_ = true;
  claim.stop_ = std::make_shared<std::atomic<bool>>(false);
  set_claimed_stop(claim.stop_);
  // Checked after claiming: a launch that published just before has let its claim go.
  if (vpx_session_active()) return std::nullopt;
  return claim;
}

// Just raises the flag. The launch has to look at stop_asked itself, and true means a claim was
// there to be told.
bool ask_claimed_launch_to_stop() {
  auto guard = claimed_stop().lock();
  if (!guard || !**guard) return false;
  (**guard)->store(true);
  return true;
}

EndDeps default_end_deps() {
  EndDeps deps;
  deps.release_all_keys = [] { key_injection::release_all_vpx_keys(); };
  deps.on_vpx_ended_overlays = [](const overlay::WindowSlotPtr& hud) { overlay::on_vpx_ended_overlays(hud); };
  deps.log = log_play;
  return deps;
}

// Blocks its thread until VPX exits, then cleans up in a fixed order. A killed VPX and one the
// player closed both come through here.
void watch_solo_end(AppHandlePtr app, VpxSessionPtr session, overlay::WindowSlotPtr hud, EndDeps deps) {
  {
    auto child = session->child->lock();
    if (!child) return;
    // A failed wait counts as the end of VPX.
    (void)(**child)->wait_exited();
  }
  // Needed for an exit nobody asked for; after a kill the flag is already up.
  session->stop->exchange(true);
  // Helpers that outlived VPX belong to its session as much as VPX did.
  (void)session->process->end_leftover_tree();
  deps.on_vpx_ended_overlays(hud);
  // A failed event is logged and the cleanup goes on.
  if (auto sent = app->emit_to(play::kMainWindow, kSoloEndedEvent, nullptr); !sent) {
    deps.log(log::Level::Warn, "emit VPX_SOLO_ENDED: " + sent.error());
  }
  clear_vpx_session(session);
  // After the slot is empty, so that no key the gamepad presses meanwhile stays held.
  deps.release_all_keys();
  // Last, so the calls above still have their process and the slot no longer offers a session
  // whose process was released.
  session->process->release();
}

// The thread is detached and owns all it uses through the moved captures, so the caller may return
// at once.
Status start_solo_end_watcher(AppHandlePtr app, VpxSessionPtr session, overlay::WindowSlotPtr hud, EndDeps deps) {
  auto thread = platform::spawn_named_thread(
      "vpx-end-watcher", 0,
      [app = std::move(app), session = std::move(session), hud = std::move(hud), deps = std::move(deps)]() mutable {
        watch_solo_end(std::move(app), std::move(session), std::move(hud), std::move(deps));
      });
  if (!thread) return fail(thread.error());
  thread->detach();
  return {};
}

StopDeps default_stop_deps() {
  StopDeps deps;
  deps.stop_claimed_launch = [] { return ask_claimed_launch_to_stop(); };
  deps.kill = [] { return kill_vpx_session(); };
  deps.release_all_keys = [] { key_injection::release_all_vpx_keys(); };
  deps.close_match_overlays = [] { overlay::close_match_overlays(); };
  deps.close_solo_overlay = [] { overlay::close_solo_overlay(); };
  return deps;
}

// The claimed launch is told first: one that hasn't published yet gives kill nothing to find, and
// its flag is then what stops it. Keys and overlays are handled only after a confirmed kill, and
// both successful outcomes answer with JSON null.
Result<Json> stop_vpx_task(const StopDeps& deps) {
  (void)deps.stop_claimed_launch();
  auto killed = deps.kill();
  if (!killed) return fail(killed.error());
  if (!*killed) return nullptr;
  deps.release_all_keys();
  deps.close_match_overlays();
  deps.close_solo_overlay();
  return nullptr;
}

Result<Json> stop_vpx_play() {
  return stop_vpx_task();
}

}  // namespace tavrix::session
