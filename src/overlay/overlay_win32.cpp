/*
 * Runs the solo HUD and the match HUDs as windows, each on a thread of its own. A HUD record holds
 * texts, a status and a window slot; commands change the record under its locks and ask for a
 * repaint, while the window thread copies the values back out when it paints. Shared state
 * remembers the current HUDs, anchor, session id and desktop source. Closing works through the
 * slot: a window that is open is told to close, one not yet created finds the request when it
 * opens. Showing a match HUD first closes the earlier ones.
 */
#include "overlay/overlay_win32.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.hpp"
#include "platform/thread.hpp"
#include "platform/windows.hpp"

namespace tavrix::overlay {
namespace {

using command_args::AnchorPosition;
using Json = nlohmann::ordered_json;
using platform::MonitorList;
using platform::MonitorRect;
using platform::PixelRect;

constexpr std::string_view kLogTarget = "tavrix_desktop_lib::overlay_win32";
constexpr std::string_view kPlayerWindowTitle = "Visual Pinball Player";
constexpr std::int32_t kMargin = 20;
// Together with the step below, at most about one second per HUD: 50 waits of 20 milliseconds.
constexpr int kCloseWaitAttempts = 50;
constexpr std::chrono::milliseconds kCloseWaitStep{20};

// One process-wide set of values, each with its own lock. operation_lock guards no data; it keeps
// a show and a close of match HUDs from interleaving and is taken before the others, which are
// held briefly.
struct State {
  core::Guarded<std::optional<AnchorPosition>> hud_anchor;
  std::mutex app_mutex;
  AppHandlePtr app;  // set once by the first launch
  core::Guarded<HudOverlayPtr> current_solo;
  core::Guarded<std::string> session_id;
  core::Guarded<std::vector<HudOverlayPtr>> match_overlays;
  core::Guarded<HudOverlayPtr> current_match;
  core::Guarded<bool> operation_lock;
  std::mutex desktop_mutex;
  Desktop desktop = system_desktop();
};

// Never destroyed: detached window threads may still use it while the process ends.
State& state() {
  static auto* instance = new State();
  return *instance;
}

Desktop current_desktop() {
  std::lock_guard lock(state().desktop_mutex);
  return state().desktop;
}

// The right and bottom edges are outside: a monitor at 0 with width 1920 holds 1919, while 1920
// belongs to its right neighbour. The sums are 64-bit, so a far origin cannot overflow.
bool contains(const MonitorRect& rect, std::int64_t x, std::int64_t y) {
  return x >= rect.x && x < static_cast<std::int64_t>(rect.x) + rect.width && y >= rect.y &&
         y < static_cast<std::int64_t>(rect.y) + rect.height;
}

std::optional<std::size_t> monitor_holding(const MonitorList& monitors, std::int64_t x, std::int64_t y) {
  for (std::size_t i = 0; i < monitors.monitors.size(); ++i) {
    if (contains(monitors.monitors[i], x, y)) return i;
  }
  return std::nullopt;
}

std::int64_t overlap(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start, std::int64_t b_end) {
  return std::max<std::int64_t>(0, std::min(a_end, b_end) - std::max(a_start, b_start));
}

std::int64_t gap(std::int64_t a_start, std::int64_t a_end, std::int64_t b_start, std::int64_t b_end) {
  if (a_end <= b_start) return b_start - a_end;
  if (b_end <= a_start) return a_start - b_end;
  return 0;
}

// Casting a double outside the int32 range is undefined, so the limits are tested first. NaN would
// slip through both tests; place is given fractions that usable_fraction has made finite.
std::int32_t saturate(double value) {
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

double usable_fraction(double value) {
  if (!std::isfinite(value)) return 0.5;
  return std::clamp(value, 0.0, 1.0);
}

// One axis: the margin (up to 20 pixels), then the fraction of what is left.
std::int32_t place(std::int32_t start, std::int32_t extent, std::int32_t size, double fraction) {
  // With an extent of 1920 and a size of 400 the margin is 20 and 1480 pixels are free, so
  // fraction 1.0 puts the edge at start plus 1500. A size above the extent leaves margin and free
  // at 0, and the edge falls on start.
  const std::int64_t margin = std::clamp<std::int64_t>((static_cast<std::int64_t>(extent) - size) / 2, 0, kMargin);
  const std::int64_t free = std::max<std::int64_t>(static_cast<std::int64_t>(extent) - size - 2 * margin, 0);
  return saturate(static_cast<double>(start) + static_cast<double>(margin) +
                  std::round(static_cast<double>(free) * fraction));
}

// The inverse of place with the same margin: extent 1920, size 400 and an edge 1500 from the start
// give 1480 / 1480, or 1.0. With nothing free the edge says nothing about the fraction, so the
// middle is returned.
double fraction_of(std::int32_t edge, std::int32_t start, std::int32_t extent, std::int32_t size) {
  const std::int64_t margin = std::clamp<std::int64_t>((static_cast<std::int64_t>(extent) - size) / 2, 0, kMargin);
  const std::int64_t free = static_cast<std::int64_t>(extent) - size - 2 * margin;
  if (free <= 0) return 0.5;
  const double offset = static_cast<double>(static_cast<std::int64_t>(edge) - start - margin);
  return std::clamp(offset / static_cast<double>(free), 0.0, 1.0);
}

std::string shortest_decimal(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, written.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::optional<MonitorRect> live_vpx_monitor(const MonitorList& monitors) {
  // Asks for the player window anew at each call, so a player moved to another monitor is
  // followed.
  return vpx_monitor_of(monitors, current_desktop().player_window());
}

void write_stderr(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void unregister_match_overlay(const HudOverlay* hud) {
  if (auto list = state().match_overlays.lock()) {
    std::erase_if(**list, [hud](const HudOverlayPtr& each) { return each.get() == hud; });
  }
  if (auto current = state().current_match.lock()) {
    // A newer HUD may have taken the place already; it must not be cleared by the end of an older
    // one.
    if (current->get().get() == hud) current->get().reset();
  }
}

Status update_current_match(const std::string& line1, const std::string& line2, const std::string& line3,
                            OverlayStatus status) {
  HudOverlayPtr hud;
  {
    auto current = state().current_match.lock();
    if (!current) return fail(current.error().text());
    // The pointer is copied and the lock released, so updating does not hold up registering, and
    // the HUD stays alive meanwhile.
    hud = **current;
  }
  if (!hud) return {};
  return update_overlay_content(hud, line1, line2, line3, status);
}

Result<Json> null_or_error(Status status) {
  if (!status) return fail(std::move(status.error()));
  return Json(nullptr);
}

// Shows one match HUD after closing the others; in_game decides the place and the drag.
Result<Json> show_match_overlay(const std::string& line1, const std::string& line2, const std::string& line3,
                                OverlayStatus status, bool in_game) {
  const std::int32_t height = in_game ? kHudHeight : kWaitHudHeight;
  const ScreenPoint at = in_game ? hud_position_from_anchor(height) : centered_overlay_position(height);
  // Held until the new HUD is registered and its thread started, so two shows cannot both find
  // nothing to close and leave two HUDs.
  auto operation = state().operation_lock.lock_ignoring_poison();
  close_all_match_overlays();
  auto hud = new_hud_overlay(line1, line2, line3, status);
  // Registered before its thread starts: updates that arrive before the window exists are stored
  // in the record, and a close is kept in the slot.
  register_match_overlay(hud);
  auto thread = platform::spawn_named_thread(in_game ? "overlay-match" : "overlay-wait", 0, [hud, at, height, in_game] {
    const bool draggable = in_game && has_hud_anchor();
    // A raw pointer is enough as an identity, and the thread's own hud keeps the record alive
    // until the callback has run.
    const HudOverlay* self = hud.get();
    create_overlay_window(hud, kMatchClass, at.x, at.y, height, draggable, [self] { unregister_match_overlay(self); });
  });
  if (!thread) {
    // A HUD that never gets a window must not stay current and swallow the updates.
    unregister_match_overlay(hud.get());
    return fail("failed to spawn overlay thread: " + thread.error());
  }
  thread->detach();
  return Json(nullptr);
}

}  // namespace

// ---- Records ----

HudOverlayPtr new_hud_overlay(std::string_view line1, std::string_view line2, std::string_view line3,
                              OverlayStatus status) {
  auto hud = std::make_shared<HudOverlay>();
  hud->texts.lock_ignoring_poison().get() = cut_texts(line1, line2, line3);
  hud->status.lock_ignoring_poison().get() = status;
  return hud;
}

// Stores the new values, then asks for a repaint. Texts and status have separate locks, so a
// poisoned status lock returns an error with the texts already replaced.
Status update_overlay_content(const HudOverlayPtr& hud, std::string_view line1, std::string_view line2,
                              std::string_view line3, OverlayStatus status) {
  {
    auto texts = hud->texts.lock();
    if (!texts) return fail(texts.error().text());
    **texts = cut_texts(line1, line2, line3);
  }
  if (status != kStatusKeep) {
    auto stored = hud->status.lock();
    if (!stored) return fail(stored.error().text());
    **stored = status;
  }
  platform::OverlayWindowHandle window;
  {
    auto slot = hud->window->value.lock();
    if (!slot) return fail(slot.error().text());
    // Without an open window nothing is repainted; the first paint reads the stored values.
    if ((*slot)->state == SlotState::Open) window = (*slot)->window;
  }
  if (window) window->invalidate();
  return {};
}

void request_overlay_close(const WindowSlotPtr& slot) {
  if (!slot) return;
  platform::OverlayWindowHandle window;
  {
    auto value = slot->value.lock();
    if (!value) return;
    // Not created yet: the request is left for on_create. A slot already in CloseRequested needs
    // nothing more.
    if ((*value)->state == SlotState::Empty) {
      (*value)->state = SlotState::CloseRequested;
    } else if ((*value)->state == SlotState::Open) {
      window = (*value)->window;
    }
  }
  if (window) window->post_close();
}

// The slot must not be null here. A poisoned lock gives no state, which the wait in
// close_all_match_overlays takes as a reason to stop.
std::optional<SlotState> slot_state(const WindowSlotPtr& slot) {
  auto value = slot->value.lock();
  if (!value) return std::nullopt;
  return (*value)->state;
}

void create_overlay_window(const HudOverlayPtr& hud, std::string_view class_name, std::int32_t x, std::int32_t y,
                           std::int32_t height, bool draggable, std::function<void()> on_destroy) {
  platform::OverlayWindowSpec spec;
  spec.class_name = std::string(class_name);
  spec.x = x;
  spec.y = y;
  spec.width = kOverlayWidth;
  spec.height = height;
  spec.draggable = draggable;

  const WindowSlotPtr slot = hud->window;
  platform::OverlayWindowCallbacks callbacks;
  callbacks.on_create = [slot](const platform::OverlayWindowHandle& window) {
    auto value = slot->value.lock();
    if (!value) return;
    // Read before the state is overwritten with Open, or a close asked for during start-up would
    // be lost.
    const bool close_now = (*value)->state == SlotState::CloseRequested;
    (*value)->state = SlotState::Open;
    (*value)->window = window;
    if (close_now) window->post_close();
  };
  callbacks.on_destroy = [slot, on_destroy = std::move(on_destroy)] {
    // The slot is emptied and unlocked before on_destroy runs, so that function may take other
    // locks, and a thread waiting for the close sees the state change first.
    if (auto value = slot->value.lock()) {
      (*value)->state = SlotState::Empty;
      (*value)->window.reset();
    }
    if (on_destroy) on_destroy();
  };
  // Each value is copied under its own lock, then drawn from the copies.
  HudOverlay* overlay = hud.get();
  // The raw pointer is covered by keep below, which lives until run_overlay_window returns.
  callbacks.on_paint = [overlay](platform::Painter& painter, const PixelRect& client) {
    OverlayStatus status = kStatusSolo;
    if (auto stored = overlay->status.lock()) status = **stored;
    std::optional<OverlayTexts> texts;
    if (auto stored = overlay->texts.lock()) texts = **stored;
    paint_overlay(painter, client, status, texts, overlay_session_id());
  };
  callbacks.on_drag_end = [](const PixelRect& window) { save_hud_anchor(window); };
  callbacks.on_loop_error = [](std::string_view) { write_stderr("overlay_win32: GetMessageW failed\n"); };

  // The window thread holds the HUD for as long as its window lives.
  const HudOverlayPtr keep = hud;
  const auto created = platform::run_overlay_window(spec, std::move(callbacks));
  if (!created) write_stderr("overlay_win32: CreateWindowExW failed: " + created.error() + "\n");
}

// ---- Placement ----

std::optional<MonitorRect> vpx_monitor_of(const MonitorList& monitors, const std::optional<PixelRect>& player_window) {
  const auto& list = monitors.monitors;
  if (list.empty()) return std::nullopt;
  if (player_window) {
    const PixelRect& w = *player_window;
    std::optional<std::size_t> best;
    std::int64_t best_area = 0;
    // The monitor showing the largest part wins: a window from 1000 to 3000 over equally high
    // monitors 0 to 1920 and 1920 to 3840 has 920 columns on the first and 1080 on the second. On
    // a tie the earlier one stays.
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& m = list[i];
      const std::int64_t area = overlap(w.left, w.right, m.x, static_cast<std::int64_t>(m.x) + m.width) *
                                overlap(w.top, w.bottom, m.y, static_cast<std::int64_t>(m.y) + m.height);
      if (area > best_area) {
        best_area = area;
        best = i;
      }
    }
    // A window that overlaps no monitor is given to the nearest; squared distances order the same
    // as real ones and need no root.
    if (!best) {
      std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& m = list[i];
        const std::int64_t dx = gap(w.left, w.right, m.x, static_cast<std::int64_t>(m.x) + m.width);
        const std::int64_t dy = gap(w.top, w.bottom, m.y, static_cast<std::int64_t>(m.y) + m.height);
        if (dx * dx + dy * dy < best_distance) {
          best_distance = dx * dx + dy * dy;
          best = i;
        }
      }
    }
    if (best) return list[*best];
  }
  // Without a player window, the monitor holding the point (1, 1) is taken, then the primary,
  // whose index is capped to the list.
  if (const auto holding = monitor_holding(monitors, 1, 1)) return list[*holding];
  return list[std::min(monitors.primary, list.size() - 1)];
}

ScreenPoint position_from_anchor(const MonitorList& monitors, const std::optional<MonitorRect>& vpx_monitor,
                                 const std::optional<AnchorPosition>& anchor, std::int32_t height) {
  std::optional<MonitorRect> rect = vpx_monitor;
  // Without an anchor the HUD goes to the top right corner.
  double fx = 1.0;
  double fy = 0.0;
  if (anchor) {
    fx = anchor->x;
    fy = anchor->y;
    // An index past the list, as after a monitor was unplugged, falls back to the player's monitor
    // with the same fractions.
    if (anchor->display && *anchor->display < monitors.monitors.size()) {
      rect = monitors.monitors[static_cast<std::size_t>(*anchor->display)];
    }
  }
  if (!rect) return {kMargin, kMargin};
  return {place(rect->x, rect->width, kOverlayWidth, usable_fraction(fx)),
          place(rect->y, rect->height, height, usable_fraction(fy))};
}

ScreenPoint centered_position(const std::optional<MonitorRect>& vpx_monitor, std::int32_t height) {
  if (!vpx_monitor) return {kMargin, kMargin};
  // A height of 200 on a monitor 1080 high starts 440 below its top; adding in double and
  // saturating avoids an int32 overflow.
  return {
      saturate(static_cast<double>(vpx_monitor->x) +
               (static_cast<std::int64_t>(vpx_monitor->width) - kOverlayWidth) / 2),
      saturate(static_cast<double>(vpx_monitor->y) + (static_cast<std::int64_t>(vpx_monitor->height) - height) / 2)};
}

std::optional<AnchorPosition> anchor_from_drop(const PixelRect& window, const MonitorList& monitors,
                                               const std::optional<MonitorRect>& vpx_monitor) {
  // The middle of the window picks the monitor; when it lies on none, there is no anchor and the
  // caller keeps the old one.
  const std::int64_t cx = (static_cast<std::int64_t>(window.left) + window.right) / 2;
  const std::int64_t cy = (static_cast<std::int64_t>(window.top) + window.bottom) / 2;
  const auto index = monitor_holding(monitors, cx, cy);
  if (!index) return std::nullopt;
  const MonitorRect& m = monitors.monitors[*index];

  AnchorPosition anchor;
  std::optional<std::size_t> vpx_index;
  if (vpx_monitor) {
    vpx_index = monitor_holding(monitors, static_cast<std::int64_t>(vpx_monitor->x) + vpx_monitor->width / 2,
                                static_cast<std::int64_t>(vpx_monitor->y) + vpx_monitor->height / 2);
  }
  // The display is named when it is not the player's monitor or that is unknown. Otherwise it
  // stays empty, so the HUD follows the player to another monitor later.
  if (vpx_index != index) anchor.display = *index;
  anchor.x = fraction_of(window.left, m.x, m.width, window.width());
  anchor.y = fraction_of(window.top, m.y, m.height, window.height());
  return anchor;
}

std::string describe_anchor(const AnchorPosition& anchor) {
  const std::string display = anchor.display ? fmt::format("Some({})", *anchor.display) : "None";
  return fmt::format("AnchorPosition {{ x: {}, y: {}, display: {} }}", shortest_decimal(anchor.x),
                     shortest_decimal(anchor.y), display);
}

Json anchor_json(const AnchorPosition& anchor) {
  Json out;
  out["x"] = anchor.x;
  out["y"] = anchor.y;
  out["display"] = anchor.display ? Json(*anchor.display) : Json(nullptr);
  return out;
}

Desktop system_desktop() {
  return {[] { return platform::list_monitors(); },
          []() -> std::optional<PixelRect> {
            const auto window = platform::find_window_by_title(kPlayerWindowTitle);
            if (!window) return std::nullopt;
            return platform::top_level_window_rect(*window);
          }};
}

void set_desktop(Desktop desktop) {
  std::lock_guard lock(state().desktop_mutex);
  state().desktop = std::move(desktop);
}

void store_hud_anchor(AppHandlePtr app, std::optional<AnchorPosition> anchor) {
  {
    std::lock_guard lock(state().app_mutex);
    // The first handle is kept, later ones are dropped; the anchor below is replaced at each call,
    // and an empty one clears it.
    if (!state().app) state().app = std::move(app);
  }
  if (auto stored = state().hud_anchor.lock()) **stored = anchor;
}

bool has_hud_anchor() {
  auto stored = state().hud_anchor.lock();
  return stored && (*stored)->has_value();
}

ScreenPoint hud_position_from_anchor(std::int32_t height) {
  std::optional<AnchorPosition> anchor;
  if (auto stored = state().hud_anchor.lock()) anchor = **stored;
  // One list serves both the player lookup and the anchor's display index, so the two cannot
  // disagree about the order.
  const auto monitors = current_desktop().monitors();
  return position_from_anchor(monitors, live_vpx_monitor(monitors), anchor, height);
}

ScreenPoint centered_overlay_position(std::int32_t height) {
  return centered_position(live_vpx_monitor(current_desktop().monitors()), height);
}

void save_hud_anchor(const PixelRect& window) {
  const auto monitors = current_desktop().monitors();
  const auto anchor = anchor_from_drop(window, monitors, live_vpx_monitor(monitors));
  if (!anchor) return;
  if (auto stored = state().hud_anchor.lock()) **stored = *anchor;
  log::info(kLogTarget, "[overlay] HUD moved to " + describe_anchor(*anchor));
  AppHandlePtr app;
  {
    std::lock_guard lock(state().app_mutex);
    // Copied so that emit runs without the mutex.
    app = state().app;
  }
  // Nobody to tell is not a failure, and neither is a page that cannot be reached.
  if (app) (void)app->emit("HUD_MOVED", anchor_json(*anchor));
}

// ---- Solo HUD ----

HudOverlayPtr new_solo_overlay(std::string game_name, std::string line3) {
  return new_hud_overlay(kSoloTitle, game_name, line3, kStatusSolo);
}

WindowSlotPtr window_slot(const HudOverlayPtr& hud) {
  return hud ? hud->window : nullptr;
}

void solo_overlay_thread(HudOverlayPtr hud) {
  const ScreenPoint at = hud_position_from_anchor(kHudHeight);
  // Made current before the window exists, so texts set in the meantime reach it and a close finds
  // its slot.
  if (auto current = state().current_solo.lock()) **current = hud;
  const bool draggable = has_hud_anchor();
  const HudOverlayPtr self = hud;
  create_overlay_window(hud, kSoloClass, at.x, at.y, kHudHeight, draggable, [weak = std::weak_ptr<HudOverlay>(self)] {
    if (auto still = weak.lock()) clear_current_solo_overlay(still);
  });
}

void start_solo_overlay_thread(HudOverlayPtr hud) {
  // The lambda owns the HUD until the window is gone; a failed start is reported to standard
  // error, as there is no result to return.
  auto thread = platform::spawn_named_thread("overlay-solo", 0, [hud = std::move(hud)] { solo_overlay_thread(hud); });
  if (!thread) {
    write_stderr("overlay_win32: failed to spawn overlay thread: " + thread.error() + "\n");
    return;
  }
  thread->detach();
}

void clear_current_solo_overlay(const HudOverlayPtr& hud) {
  auto current = state().current_solo.lock();
  if (!current) return;
  // Compared first, as a newer solo HUD may be current by the time the old window goes.
  if (current->get() == hud) current->get().reset();
}

void close_solo_overlay() {
  WindowSlotPtr slot;
  {
    auto current = state().current_solo.lock();
    if (!current || !current->get()) return;
    // The slot is enough to close the window; clearing current_solo is left to the window's
    // destroy callback.
    slot = current->get()->window;
  }
  request_overlay_close(slot);
}

Status set_solo_overlay_texts(std::string_view line1, std::string_view line2, std::string_view line3) {
  HudOverlayPtr hud;
  {
    auto current = state().current_solo.lock();
    if (!current) return fail(current.error().text());
    hud = **current;
  }
  if (!hud) return {};
  return update_overlay_content(hud, line1, line2, line3, kStatusKeep);
}

HudOverlayPtr current_solo_overlay() {
  auto current = state().current_solo.lock();
  return current ? **current : nullptr;
}

std::string overlay_session_id() {
  auto id = state().session_id.lock();
  return id ? **id : std::string();
}

// ---- Match HUDs ----

void register_match_overlay(const HudOverlayPtr& hud) {
  if (auto list = state().match_overlays.lock()) (*list)->push_back(hud);
  if (auto current = state().current_match.lock()) **current = hud;
}

void close_all_match_overlays() {
  std::vector<HudOverlayPtr> taken;
  // Emptied before the wait, so the lock is free while window threads remove themselves in
  // unregister_match_overlay.
  if (auto list = state().match_overlays.lock()) taken = std::exchange(**list, {});
  if (auto current = state().current_match.lock()) current->get().reset();
  for (auto& hud : taken) {
    request_overlay_close(hud->window);
    for (int attempt = 0; attempt < kCloseWaitAttempts; ++attempt) {
      const auto now = slot_state(hud->window);
      // A slot in CloseRequested has no window yet and will close itself on creation, so it needs
      // no wait. A window that stays open is given up after about a second and left to its thread.
      if (!now || *now != SlotState::Open) break;
      std::this_thread::sleep_for(kCloseWaitStep);
    }
    hud.reset();
  }
}

void close_match_overlays() {
  auto operation = state().operation_lock.lock_ignoring_poison();
  close_all_match_overlays();
}

void on_vpx_ended_overlays(const WindowSlotPtr& slot) {
  // Match HUDs go first and may be waited for; the solo HUD and the given slot are merely asked to
  // close. A null slot is accepted.
  close_match_overlays();
  close_solo_overlay();
  request_overlay_close(slot);
}

HudOverlayPtr current_match_overlay() {
  auto current = state().current_match.lock();
  return current ? **current : nullptr;
}

std::size_t registered_match_overlays() {
  auto list = state().match_overlays.lock();
  return list ? (*list)->size() : 0;
}

// ---- Commands ----

Result<Json> update_solo_overlay(const std::string& line1, const std::string& line2, const std::string& line3) {
  return null_or_error(set_solo_overlay_texts(line1, line2, line3));
}

Result<Json> set_overlay_session_id(const std::optional<std::string>& id) {
  // No id clears the text. Nothing is repainted here, so the change shows at the next paint.
  if (auto stored = state().session_id.lock()) **stored = id.value_or("");
  return Json(nullptr);
}

Result<Json> show_match_wait_overlay(const std::string& line1, const std::string& line2, const std::string& line3) {
  return show_match_overlay(line1, line2, line3, kStatusMatch, false);
}

Result<Json> show_match_ingame_overlay(const std::string& line1, const std::string& line2, const std::string& line3,
                                       std::optional<bool> urgent_line2) {
  return show_match_overlay(line1, line2, line3, urgent_line2.value_or(false) ? kStatusUrgent : kStatusMatch, true);
}

Result<Json> update_match_wait_overlay(const std::string& line1, const std::string& line2, const std::string& line3) {
  return null_or_error(update_current_match(line1, line2, line3, kStatusMatch));
}

Result<Json> update_match_ingame_overlay(const std::string& line1, const std::string& line2, const std::string& line3,
                                         std::optional<bool> urgent_line2) {
  // The flag counts anew at each update: leaving it out takes an urgent second line back to
  // normal.
  return null_or_error(
      update_current_match(line1, line2, line3, urgent_line2.value_or(false) ? kStatusUrgent : kStatusMatch));
}

Result<Json> close_match_overlays_command() {
  close_match_overlays();
  return Json(nullptr);
}

}  // namespace tavrix::overlay
