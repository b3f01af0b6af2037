// Overlay HUD windows over the game: the solo HUD and the match overlays.
// Every function is thread-safe. Locks: the overlay-operation lock is the outer one; under it the
// match registry, the current match HUD and each window slot are taken one at a time. A HUD's
// texts, status and window slot each have their own lock, never two held at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "args/command_args.hpp"
#include "core/app_handle.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"
#include "overlay/overlay_markup.hpp"
#include "platform/monitors.hpp"
#include "platform/overlay_window.hpp"

namespace tavrix::overlay {

struct HudOverlay;
struct OverlayWindowSlot;
using HudOverlayPtr = std::shared_ptr<HudOverlay>;
using WindowSlotPtr = std::shared_ptr<OverlayWindowSlot>;

// Remembers the table's saved HUD anchor (none included) and the handle HUD_MOVED goes through.
void store_hud_anchor(AppHandlePtr app, std::optional<command_args::AnchorPosition> anchor);

// A new solo HUD: "Tavrix Session Solo", the game name, line 3.
HudOverlayPtr new_solo_overlay(std::string game_name, std::string line3);
// The HUD's window slot, kept by the launch as its HUD window handle.
WindowSlotPtr window_slot(const HudOverlayPtr& hud);
// Starts the HUD's window thread (never joined).
void start_solo_overlay_thread(HudOverlayPtr hud);

// VPX has exited: closes the match overlays, the current solo HUD and the given slot's window
// (slot may be null when the HUD was skipped).
void on_vpx_ended_overlays(const WindowSlotPtr& slot);
// Under the overlay-operation lock: closes every match overlay.
void close_match_overlays();
// Asks the current solo HUD's window to close.
void close_solo_overlay();

// ---- Records ----

inline constexpr std::int32_t kOverlayWidth = 540;
inline constexpr std::int32_t kHudHeight = 268;
inline constexpr std::int32_t kWaitHudHeight = 320;
inline constexpr std::string_view kSoloClass = "TavrixSoloOverlayCls";
inline constexpr std::string_view kMatchClass = "TavrixMatchOverlayCls";
inline constexpr std::string_view kSoloTitle = "Tavrix Session Solo";

enum class SlotState { Empty, CloseRequested, Open };

struct OverlayWindowSlot {
  struct Value {
    SlotState state = SlotState::Empty;
    platform::OverlayWindowHandle window;  // set while Open
  };
  core::Guarded<Value> value;
};

struct HudOverlay {
  core::Guarded<OverlayTexts> texts;
  WindowSlotPtr window = std::make_shared<OverlayWindowSlot>();
  core::Guarded<OverlayStatus> status;
};

// The texts cut to their limits, the status, an Empty slot.
HudOverlayPtr new_hud_overlay(std::string_view line1, std::string_view line2, std::string_view line3,
                              OverlayStatus status);
// Replaces the texts, sets the status unless kStatusKeep, repaints an open window.
// Fails with "poisoned lock: another task failed inside"; the steps before stay done.
Status update_overlay_content(const HudOverlayPtr& hud, std::string_view line1, std::string_view line2,
                              std::string_view line3, OverlayStatus status);
// Asks the slot's window to close, or marks the slot so that a window still to come closes itself.
void request_overlay_close(const WindowSlotPtr& slot);
// The slot's state; none when its lock is poisoned.
std::optional<SlotState> slot_state(const WindowSlotPtr& slot);
// Creates the HUD's window at (x, y) and runs it on the calling thread until it is gone.
// on_destroy runs once on this thread when the window is destroyed; it is dropped uncalled when the
// window could not be created (written to standard error).
void create_overlay_window(const HudOverlayPtr& hud, std::string_view class_name, std::int32_t x, std::int32_t y,
                           std::int32_t height, bool draggable, std::function<void()> on_destroy);

// ---- Placement ----

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The monitor VPX plays on: the one holding most of the player window (the nearest when it is on
// none), else the one holding the point (1, 1), else the primary one; none for an empty list.
std::optional<platform::MonitorRect> vpx_monitor_of(const platform::MonitorList& monitors,
                                                    const std::optional<platform::PixelRect>& player_window);
// Top-left corner of a HUD 540 wide and height high placed by the anchor (none: top right of the
// VPX monitor); (20, 20) when the monitor it needs is unknown.
ScreenPoint position_from_anchor(const platform::MonitorList& monitors,
                                 const std::optional<platform::MonitorRect>& vpx_monitor,
                                 const std::optional<command_args::AnchorPosition>& anchor, std::int32_t height);
// Centred on the VPX monitor; (20, 20) when it is unknown.
ScreenPoint centered_position(const std::optional<platform::MonitorRect>& vpx_monitor, std::int32_t height);
// The anchor that brings a HUD back to where it was dropped; none when its centre is on no monitor.
std::optional<command_args::AnchorPosition> anchor_from_drop(const platform::PixelRect& window,
                                                             const platform::MonitorList& monitors,
                                                             const std::optional<platform::MonitorRect>& vpx_monitor);
// "AnchorPosition { x: 0.25, y: 1.0, display: Some(1) }"
std::string describe_anchor(const command_args::AnchorPosition& anchor);
// {"x", "y", "display"}: the HUD_MOVED payload.
nlohmann::ordered_json anchor_json(const command_args::AnchorPosition& anchor);

// Where the desktop's monitors and the VPX player window are read from.
struct Desktop {
  std::function<platform::MonitorList()> monitors;
  std::function<std::optional<platform::PixelRect>()> player_window;
};
// The live desktop: platform::list_monitors and the window titled "Visual Pinball Player".
Desktop system_desktop();
// Replaces the desktop the HUDs are placed on (tests give their own monitors).
void set_desktop(Desktop desktop);

bool has_hud_anchor();
ScreenPoint hud_position_from_anchor(std::int32_t height);
ScreenPoint centered_overlay_position(std::int32_t height);
// End of a drag: stores the anchor, logs it and emits HUD_MOVED to every window.
void save_hud_anchor(const platform::PixelRect& window);

// ---- Solo HUD ----

// Body of the solo HUD's window thread.
void solo_overlay_thread(HudOverlayPtr hud);
// The solo HUD's on_destroy: forgets it when it is still the current one.
void clear_current_solo_overlay(const HudOverlayPtr& hud);
Status set_solo_overlay_texts(std::string_view line1, std::string_view line2, std::string_view line3);
HudOverlayPtr current_solo_overlay();
// Empty when none.
std::string overlay_session_id();

// ---- Match HUDs ----

// Appends the HUD to the match registry and makes it the current match HUD.
void register_match_overlay(const HudOverlayPtr& hud);
// Closes every registered match HUD, waiting up to 50 x 20 ms for each; callers hold the
// overlay-operation lock.
void close_all_match_overlays();
HudOverlayPtr current_match_overlay();
std::size_t registered_match_overlays();

// ---- Commands: each answers null or an error text ----

Result<nlohmann::ordered_json> update_solo_overlay(const std::string& line1, const std::string& line2,
                                                   const std::string& line3);
Result<nlohmann::ordered_json> set_overlay_session_id(const std::optional<std::string>& id);
Result<nlohmann::ordered_json> show_match_wait_overlay(const std::string& line1, const std::string& line2,
                                                       const std::string& line3);
Result<nlohmann::ordered_json> show_match_ingame_overlay(const std::string& line1, const std::string& line2,
                                                         const std::string& line3, std::optional<bool> urgent_line2);
Result<nlohmann::ordered_json> update_match_wait_overlay(const std::string& line1, const std::string& line2,
                                                         const std::string& line3);
Result<nlohmann::ordered_json> update_match_ingame_overlay(const std::string& line1, const std::string& line2,
                                                           const std::string& line3, std::optional<bool> urgent_line2);
Result<nlohmann::ordered_json> close_match_overlays_command();

}  // namespace tavrix::overlay
