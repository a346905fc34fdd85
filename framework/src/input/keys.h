// Key and button names, and the binding syntax of keyboard chords and controller chords.
//
// A keyboard chord is one key (0-85, key_table.h) plus Ctrl, Shift and Alt flags, packed in 32
// bits: bit 0 Ctrl, bit 8 Shift, bit 16 Alt, bits 24-31 the key number. It is written as
// modifiers and one key joined by "+" ("Ctrl+Shift+F5"); names compare ignoring ASCII case.
// A controller chord is a set of button bits (the XInput bits); button names compare ignoring
// ASCII case and every space, "-" and "_" of the given text. A controller binding is one button
// held and one pressed, stored as "pad:LB>A".
//
// Parsers take any text (safe for untrusted input) and fail with one of the fixed texts below,
// as an `InvalidArgument` error whose `text()` is that text. Everything a parser accepts shows
// as text that parses back to the same value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"

namespace korvex {

inline constexpr int kKeyCount = 86;
inline constexpr int kButtonCount = 14;

// Key numbers the framework names in code.
inline constexpr std::uint8_t kKeyEnter = 2;
inline constexpr std::uint8_t kKeyShift = 3;
inline constexpr std::uint8_t kKeyCtrl = 4;
inline constexpr std::uint8_t kKeyAlt = 5;
inline constexpr std::uint8_t kKeyEscape = 8;
inline constexpr std::uint8_t kKeyInsert = 18;
inline constexpr std::uint8_t kKeyDelete = 19;
inline constexpr std::uint8_t kKeyF1 = 71;

// Button bits.
inline constexpr std::uint16_t kButtonDPadUp = 0x0001;
inline constexpr std::uint16_t kButtonDPadDown = 0x0002;
inline constexpr std::uint16_t kButtonDPadLeft = 0x0004;
inline constexpr std::uint16_t kButtonDPadRight = 0x0008;
inline constexpr std::uint16_t kButtonMenu = 0x0010;
inline constexpr std::uint16_t kButtonView = 0x0020;
inline constexpr std::uint16_t kButtonL3 = 0x0040;
inline constexpr std::uint16_t kButtonR3 = 0x0080;
inline constexpr std::uint16_t kButtonLB = 0x0100;
inline constexpr std::uint16_t kButtonRB = 0x0200;
inline constexpr std::uint16_t kButtonA = 0x1000;
inline constexpr std::uint16_t kButtonB = 0x2000;
inline constexpr std::uint16_t kButtonX = 0x4000;
inline constexpr std::uint16_t kButtonY = 0x8000;
// Every bit that names a button.
inline constexpr std::uint16_t kAllButtons = 0xF3FF;

// Error texts of the parsers.
inline constexpr std::string_view kEmptyKeyBinding = "empty key binding";
inline constexpr std::string_view kUnknownKeyName = "unknown key name";
inline constexpr std::string_view kOneKeyOnly = "a binding is modifiers plus exactly one key, e.g. Ctrl+F5";
inline constexpr std::string_view kUnknownButton =
    "unknown button (use A B X Y LB RB L3 R3 View Menu DPadUp/Down/Left/Right)";
inline constexpr std::string_view kTriggerInChord = "triggers (LT / RT) can't be in a chord";
inline constexpr std::string_view kButtonTwice = "a button is named twice";
inline constexpr std::string_view kChordTooShort = "a chord needs at least two buttons";

struct KeyChord {
  std::uint32_t code = 0;

  static constexpr KeyChord make(std::uint8_t key, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyChord{(std::uint32_t{key} << 24) | (ctrl ? 1u : 0u) | (shift ? 0x100u : 0u) | (alt ? 0x10000u : 0u)};
  }
  constexpr std::uint8_t key() const { return static_cast<std::uint8_t>(code >> 24); }
  constexpr bool ctrl() const { return (code & 1u) != 0; }
  constexpr bool shift() const { return (code & 0x100u) != 0; }
  constexpr bool alt() const { return (code & 0x10000u) != 0; }
  friend constexpr bool operator==(KeyChord, KeyChord) = default;
};

// Key numbers and names. Out-of-range numbers show as "?" and have virtual-key code 0.
std::string_view key_name(std::uint8_t key);
std::uint8_t key_virtual_code(std::uint8_t key);
// The key one name (display name or alias, ASCII case ignored) stands for.
std::optional<std::uint8_t> find_key(std::string_view name);

// "ctrl + shift + f5" -> Ctrl+Shift+F5; a lone modifier is that modifier's key with its flag.
ErrorOr<KeyChord> parse_key_chord(std::string_view text);
// Canonical text: modifiers in the order Ctrl, Shift, Alt, then the key's display name; a
// modifier flag is not repeated for its own key ("Ctrl").
String show_key_chord(KeyChord chord);
void append_key_chord(String& out, KeyChord chord);
// Packed codes joined by ", " ("F5, Ctrl+K").
String show_key_chords(std::span<const std::uint32_t> codes);

enum class ButtonStyle : std::uint8_t { Standard, PlayStation };

// Registered mod names that turn the PlayStation style on.
inline constexpr std::string_view kPlayStationStyleMods[2] = {"korvex-dualsense-options", "korvex-ps-button-prompts"};
bool is_playstation_style_mod(std::string_view mod_name);

// The bit of the button one name stands for; triggers and unknown names give none.
std::optional<std::uint16_t> find_button(std::string_view name);
bool is_trigger_name(std::string_view name);
// Names of one button bit; "?" for a bit that is no button.
std::string_view button_canonical_name(std::uint16_t bit);
std::string_view button_display_name(std::uint16_t bit, ButtonStyle style);

// "L3 + R3" -> 0x00C0; at least two different buttons, no triggers.
ErrorOr<std::uint16_t> parse_pad_chord(std::string_view text);
// Hints: display names in table order joined by "+" ("LS+RS"). Logs: canonical names in table
// order joined by " + " ("L3 + R3"); the log form parses back to the same set.
String show_pad_chord_hint(std::uint16_t buttons, ButtonStyle style);
void append_pad_chord_hint(String& out, std::uint16_t buttons, ButtonStyle style);
String show_pad_chord_log(std::uint16_t buttons);

struct PadBinding {
  std::uint16_t held = 0;
  std::uint16_t pressed = 0;
  friend constexpr bool operator==(PadBinding, PadBinding) = default;
};
// Shown as the two display names joined by "+" ("LB+A"); stored as "pad:LB>A".
String show_pad_binding(PadBinding binding, ButtonStyle style);
String store_pad_binding(PadBinding binding);
// Reads the stored form back: "pad:" (any case), two button names around ">", each one
// button, the two different. Anything else gives none.
std::optional<PadBinding> parse_pad_binding(std::string_view text);

}  // namespace korvex
