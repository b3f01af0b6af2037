// The tray icon: one icon of the application; its clicks reach a handler on the main thread.
#pragma once

#include <functional>
#include <string>

#include "shell/shell.hpp"

namespace tavrix::shell {

// A rectangle in the window shell's screen coordinates (logical pixels).
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const ScreenRect&) const = default;
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };

  std::string id;
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState button_state = ButtonState::Down;
  int x = 0;  // pointer position
  int y = 0;
  ScreenRect rect;  // where the icon is shown; empty while no tray host shows it
};

using TrayHandler = std::function<void(App& app, const TrayEvent& event)>;

// No image, menu or tooltip is set unless given.
struct TrayOptions {
  std::string id = "main";
  std::string tooltip;
  TrayHandler on_event;
};

// Builds the icon and keeps it for the life of the application. Main thread only.
Status build_tray_icon(App& app, TrayOptions options);

}  // namespace tavrix::shell
