// The names scenarios give keys and controller buttons: the framework's own key and button
// tables (display names and accepted names, ASCII case ignored; buttons also ignoring spaces,
// "-" and "_"), plus the side modifier keys a keyboard has, which the framework only reads:
// LShift, RShift, LCtrl, RCtrl, LAlt, RAlt.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// The Windows virtual-key code of a key name.
std::optional<std::uint8_t> key_vk(std::string_view name);
// The XInput button bit of a button name.
std::optional<std::uint16_t> button_bit(std::string_view name);

// The key that types `c` and whether Shift is held for it (letters, digits, space, ",", ".",
// "-", "_"); none for a character no key types.
struct TypedKey {
  std::string_view name;
  bool shift;
};
std::optional<TypedKey> key_for_character(char c);

}  // namespace sim
