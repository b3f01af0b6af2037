/*
 * Gives the overlay interface empty bodies: no window opens, the two factories return fresh
 * non-null objects, and window_slot makes a new slot on each call, whatever HUD it gets.
 */
#include "overlay_win32.hpp"

namespace tavrix::overlay {

struct HudOverlay {};
struct OverlayWindowSlot {};

void store_hud_anchor(AppHandlePtr, std::optional<command_args::AnchorPosition>) {}
HudOverlayPtr new_solo_overlay(std::string, std::string) {
  return std::make_shared<HudOverlay>();
}
WindowSlotPtr window_slot(const HudOverlayPtr&) {
  return std::make_shared<OverlayWindowSlot>();
}
void start_solo_overlay_thread(HudOverlayPtr) {}
void on_vpx_ended_overlays(const WindowSlotPtr&) {}
void close_match_overlays() {}
void close_solo_overlay() {}

}  // namespace tavrix::overlay
