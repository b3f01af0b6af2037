// Overlay HUD windows over the game: the solo HUD and the match overlays.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "command_args.hpp"
#include "core/app_handle.hpp"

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

}  // namespace tavrix::overlay
