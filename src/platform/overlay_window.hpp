// Small always-on-top HUD windows drawn by their owner: layered, never activated, rounded,
// click-through unless draggable. Each window lives on the thread that runs it, with its own
// connection to the window system; other threads reach it only through its OverlayWindow handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/windows.hpp"

namespace tavrix::platform {

// Edges in pixels; right and bottom are exclusive.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The HUD face at a character height in pixels and a weight (400 regular .. 700 bold).
struct FontSpec {
  std::int32_t pixel_height = 13;
  std::int32_t weight = 400;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

enum class TextAlign { Left, Right };

// What a paint may do, in client pixels. Text is drawn as given (never read as mark-up), on
// one line, centred vertically in its rectangle, cut with an ellipsis when too long.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual void fill(const PixelRect& rect, Rgb colour) = 0;
  virtual void draw_text(std::string_view text, const PixelRect& rect, FontSpec font, Rgb colour, TextAlign align) = 0;
  // Width of one line of text in that font.
  virtual std::int32_t text_width(std::string_view text, FontSpec font) = 0;
};

// A live window as other threads see it. Every call is thread-safe and returns at once;
// once the window is gone they do nothing.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  // Asks the window to close; it destroys itself on its own thread.
  virtual void post_close() = 0;
  // Asks for a repaint of the whole window.
  virtual void invalidate() = 0;
  // The window system's id of the window (for lookups by other windows of the desktop).
  virtual WindowId native_id() const = 0;
};
using OverlayWindowHandle = std::shared_ptr<OverlayWindow>;

struct OverlayWindowSpec {
  std::string class_name;
  std::string title = "Tavrix";
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 540;
  std::int32_t height = 268;
  bool draggable = false;  // not draggable: every mouse event goes to what lies beneath
  std::uint8_t alpha = 238;
  std::int32_t corner_diameter = 14;
};

// Called on the window's thread.
struct OverlayWindowCallbacks {
  // The window exists and is not shown yet; a close posted here closes it right after showing.
  std::function<void(const OverlayWindowHandle&)> on_create;
  // The window is gone; called once, and only when on_create was.
  std::function<void()> on_destroy;
  // Draws the window. It runs while the desktop's other threads wait (X11: under the extension
  // lock), so it reads its own state and draws, and calls nothing else of the desktop.
  std::function<void(Painter&, const PixelRect& client)> on_paint;
  // A drag by the left button ended; the window's screen rectangle where it was dropped.
  std::function<void(const PixelRect& window)> on_drag_end;
  // The window's loop failed (the window is then destroyed); the cause.
  std::function<void(std::string_view)> on_loop_error;
};

// Creates the window at (x, y), shows it without activating it and runs its loop on the calling
// thread until it is gone. Fails, without calling any callback, when it cannot be created.
Status run_overlay_window(const OverlayWindowSpec& spec, OverlayWindowCallbacks callbacks);

// The screen rectangle of a top-level window of the desktop; none when it cannot be read.
std::optional<PixelRect> top_level_window_rect(WindowId window);

}  // namespace tavrix::platform
