// libFuzzer target of the VPinballX.ini readers and the joystick reset. For any UTF-8 text:
// the reset names only joystick keys, leaves every joystick key at 0 (or empty) for the readers,
// finds nothing more to do on its own output, and keeps the text UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ini_text.hpp"
#include "core/unicode_text.hpp"
#include "vpx/settings.hpp"

namespace {

namespace ini = tavrix::core::ini;
namespace settings = tavrix::settings;

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The readers refuse other bytes before these rules apply.
  if (!tavrix::core::is_valid_utf8(text)) return 0;

  for (const std::string_view key : {"LFlipKey", "joylflipkey", "Width", "StartGameKey"}) {
    const auto value = settings::ini_player_value(text, key);
    const auto raw = ini::first_player_value(text, key);
    check(!value || raw);
    if (raw) check(raw->data() >= text.data() && raw->data() + raw->size() <= text.data() + text.size());
  }

  const settings::JoystickTextFix fix = settings::fix_joystick_keys_text(text);
  check(tavrix::core::is_valid_utf8(fix.text));
  for (const auto& name : fix.fixed_keys) {
    check(std::find(settings::kVpxJoystickKeys.begin(), settings::kVpxJoystickKeys.end(), name) !=
          settings::kVpxJoystickKeys.end());
  }
  check(text.starts_with(ini::kByteOrderMark) == fix.text.starts_with(ini::kByteOrderMark));
  if (!fix.fixed_keys.empty()) {
    for (const auto key : settings::kVpxJoystickKeys) {
      const auto value = ini::first_player_value(fix.text, key);
      check(value.has_value());
      const auto number = ini::parse_i64(*value);
      check(value->empty() || (number && *number == 0));
    }
  }
  check(settings::fix_joystick_keys_text(fix.text).fixed_keys.empty());
  return 0;
}
