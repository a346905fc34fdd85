// The closed sets of keyboard keys and controller buttons: one table each, from which names,
// lookups and display texts are made (keys.h). Nothing else lists a key or a button.
//
// Keys: numbered by their position (0-85); the first name is the display name, the second an
// accepted alias; the Windows virtual-key code is the one the key is read with.
// Buttons: in the fixed order used for showing chords; the first name is the canonical one
// (stored bindings, log lines), then the other accepted names; display names in the standard
// and the PlayStation style.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvex {

struct KeyInfo {
  std::string_view name;   // display name, also accepted
  std::string_view alias;  // a second accepted name, or empty
  std::uint8_t vk;         // Windows virtual-key code
};

inline constexpr std::array<KeyInfo, 86> kKeyTable = {{
    {"Backspace", {}, 0x08},                  // 0
    {"Tab", {}, 0x09},                        // 1
    {"Enter", "Return", 0x0D},                // 2
    {"Shift", {}, 0x10},                      // 3
    {"Ctrl", "Control", 0x11},                // 4
    {"Alt", {}, 0x12},                        // 5
    {"Pause", {}, 0x13},                      // 6
    {"CapsLock", {}, 0x14},                   // 7
    {"Escape", "Esc", 0x1B},                  // 8
    {"Space", {}, 0x20},                      // 9
    {"PageUp", "PgUp", 0x21},                 // 10
    {"PageDown", "PgDn", 0x22},               // 11
    {"End", {}, 0x23},                        // 12
    {"Home", {}, 0x24},                       // 13
    {"Left", {}, 0x25},                       // 14
    {"Up", {}, 0x26},                         // 15
    {"Right", {}, 0x27},                      // 16
    {"Down", {}, 0x28},                       // 17
    {"Insert", "Ins", 0x2D},                  // 18
    {"Delete", "Del", 0x2E},                  // 19
    {"0", {}, 0x30},                          // 20
    {"1", {}, 0x31},                          // 21
    {"2", {}, 0x32},                          // 22
    {"3", {}, 0x33},                          // 23
    {"4", {}, 0x34},                          // 24
    {"5", {}, 0x35},                          // 25
    {"6", {}, 0x36},                          // 26
    {"7", {}, 0x37},                          // 27
    {"8", {}, 0x38},                          // 28
    {"9", {}, 0x39},                          // 29
    {"A", {}, 0x41},                          // 30
    {"B", {}, 0x42},                          // 31
    {"C", {}, 0x43},                          // 32
    {"D", {}, 0x44},                          // 33
    {"E", {}, 0x45},                          // 34
    {"F", {}, 0x46},                          // 35
    {"G", {}, 0x47},                          // 36
    {"H", {}, 0x48},                          // 37
    {"I", {}, 0x49},                          // 38
    {"J", {}, 0x4A},                          // 39
    {"K", {}, 0x4B},                          // 40
    {"L", {}, 0x4C},                          // 41
    {"M", {}, 0x4D},                          // 42
    {"N", {}, 0x4E},                          // 43
    {"O", {}, 0x4F},                          // 44
    {"P", {}, 0x50},                          // 45
    {"Q", {}, 0x51},                          // 46
    {"R", {}, 0x52},                          // 47
    {"S", {}, 0x53},                          // 48
    {"T", {}, 0x54},                          // 49
    {"U", {}, 0x55},                          // 50
    {"V", {}, 0x56},                          // 51
    {"W", {}, 0x57},                          // 52
    {"X", {}, 0x58},                          // 53
    {"Y", {}, 0x59},                          // 54
    {"Z", {}, 0x5A},                          // 55
    {"Numpad0", "Num0", 0x60},                // 56
    {"Numpad1", "Num1", 0x61},                // 57
    {"Numpad2", "Num2", 0x62},                // 58
    {"Numpad3", "Num3", 0x63},                // 59
    {"Numpad4", "Num4", 0x64},                // 60
    {"Numpad5", "Num5", 0x65},                // 61
    {"Numpad6", "Num6", 0x66},                // 62
    {"Numpad7", "Num7", 0x67},                // 63
    {"Numpad8", "Num8", 0x68},                // 64
    {"Numpad9", "Num9", 0x69},                // 65
    {"NumpadMultiply", "NumpadStar", 0x6A},   // 66
    {"NumpadAdd", "NumpadPlus", 0x6B},        // 67
    {"NumpadSubtract", "NumpadMinus", 0x6D},  // 68
    {"NumpadDecimal", "NumpadDot", 0x6E},     // 69
    {"NumpadDivide", "NumpadSlash", 0x6F},    // 70
    {"F1", {}, 0x70},                         // 71
    {"F2", {}, 0x71},                         // 72
    {"F3", {}, 0x72},                         // 73
    {"F4", {}, 0x73},                         // 74
    {"F5", {}, 0x74},                         // 75
    {"F6", {}, 0x75},                         // 76
    {"F7", {}, 0x76},                         // 77
    {"F8", {}, 0x77},                         // 78
    {"F9", {}, 0x78},                         // 79
    {"F10", {}, 0x79},                        // 80
    {"F11", {}, 0x7A},                        // 81
    {"F12", {}, 0x7B},                        // 82
    {"Comma", {}, 0xBC},                      // 83
    {"Minus", {}, 0xBD},                      // 84
    {"Period", {}, 0xBE},                     // 85
}};

struct ButtonInfo {
  std::uint16_t bit;                      // XInput button bit
  std::array<std::string_view, 5> names;  // canonical first; unused slots empty
  std::string_view display;               // standard style
  std::string_view ps_display;            // PlayStation style
};

inline constexpr std::array<ButtonInfo, 14> kButtonTable = {{
    {0x0020, {"View", "Back", "Select", "Share", "Create"}, "View", "Create"},
    {0x0010, {"Menu", "Start", "Options"}, "Menu", "Options"},
    {0x0001, {"DPadUp", "Up", "DUp"}, "Up", "Up"},
    {0x0002, {"DPadDown", "Down", "DDown"}, "Down", "Down"},
    {0x0004, {"DPadLeft", "Left", "DLeft"}, "Left", "Left"},
    {0x0008, {"DPadRight", "Right", "DRight"}, "Right", "Right"},
    {0x0100, {"LB", "L1"}, "LB", "L1"},
    {0x0200, {"RB", "R1"}, "RB", "R1"},
    {0x0040, {"L3", "LS", "LeftThumb", "LeftStick"}, "LS", "L3"},
    {0x0080, {"R3", "RS", "RightThumb", "RightStick"}, "RS", "R3"},
    {0x1000, {"A", "Cross"}, "A", "Cross"},
    {0x2000, {"B", "Circle"}, "B", "Circle"},
    {0x4000, {"X", "Square"}, "X", "Square"},
    {0x8000, {"Y", "Triangle"}, "Y", "Triangle"},
}};

// Trigger names: recognised only so that a chord naming one is refused with its own text.
inline constexpr std::array<std::string_view, 6> kTriggerNames = {"LT", "RT",          "L2",
                                                                  "R2", "LeftTrigger", "RightTrigger"};

// Name matching, shared by the binding syntax and the simulator's scenarios.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Button names of the given text: ASCII case and every space, "-" and "_" ignored. The table's
// names hold none of those characters, so skipping them in the given text is enough.
constexpr bool button_name_matches(std::string_view given, std::string_view name) {
  std::size_t j = 0;
  for (char c : given) {
    if (c == ' ' || c == '-' || c == '_') continue;
    if (j >= name.size() || ascii_lower(c) != ascii_lower(name[j])) return false;
    ++j;
  }
  return j == name.size();
}

// The key number a name (display name or alias) stands for, or -1.
constexpr int key_number_of(std::string_view name) {
  for (std::size_t i = 0; i < kKeyTable.size(); ++i) {
    const KeyInfo& k = kKeyTable[i];
    if (equal_ignoring_case(name, k.name) || (!k.alias.empty() && equal_ignoring_case(name, k.alias)))
      return static_cast<int>(i);
  }
  return -1;
}

// The button bit a name stands for, or 0.
constexpr std::uint16_t button_bit_of(std::string_view name) {
  for (const ButtonInfo& b : kButtonTable)
    for (std::string_view n : b.names)
      if (!n.empty() && button_name_matches(name, n)) return b.bit;
  return 0;
}

}  // namespace korvex
