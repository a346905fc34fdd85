/*
 * Turns key and button names into packed chords and bindings, and turns those back into text for
 * menus, logs and storage. The parsers split their text at the separator, trim each part and look
 * it up in the tables of key_table.h, then combine the results into a KeyChord, a bit set or a
 * PadBinding. The writers read the same tables in the other direction, with "?" standing for a
 * number or bit the tables lack. The functions here change no shared state, so they can be called
 * in any order.
 */
#include "framework/src/input/keys.h"

#include "framework/src/input/key_table.h"

namespace korvex {
namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

Error chord_error(std::string_view text) { return invalid_argument(text); }

// Compares the whole value, not a mask: a set of several buttons such as 0x00C0 finds no single
// button's row.
const ButtonInfo* button_info(std::uint16_t bit) {
  for (const ButtonInfo& b : kButtonTable)
    if (b.bit == bit) return &b;
  return nullptr;
}

}  // namespace

std::string_view key_name(std::uint8_t key) { return key < kKeyCount ? kKeyTable[key].name : std::string_view("?"); }

std::uint8_t key_virtual_code(std::uint8_t key) { return key < kKeyCount ? kKeyTable[key].vk : 0; }

std::optional<std::uint8_t> find_key(std::string_view name) {
  const int key = key_number_of(name);
  if (key < 0) return std::nullopt;
  return static_cast<std::uint8_t>(key);
}

// Each pass takes the text before the next "+", and substr with npos takes all the rest, so the
// last name goes through the same checks. "Ctrl+Shift+F5" sets two flags, then the key.
ErrorOr<KeyChord> parse_key_chord(std::string_view text) {
  text = trim(text);
  if (text.empty()) return chord_error(kEmptyKeyBinding);
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool have_key = false;
  std::uint8_t key = 0;
  for (;;) {
    const std::size_t plus = text.find('+');
    const std::string_view part = trim(text.substr(0, plus));
    const std::optional<std::uint8_t> found = find_key(part);
    if (!found) return chord_error(kUnknownKeyName);
    // The modifier names always set their flag; the modifier's key is taken only when nothing
    // else is named (below).
    if (*found == kKeyCtrl) {
      ctrl = true;
    } else if (*found == kKeyShift) {
      shift = true;
    } else if (*found == kKeyAlt) {
      alt = true;
    } else {
      // Refuses a second ordinary key even when it repeats the first, as in "F5+F5".
      if (have_key) return chord_error(kOneKeyOnly);
      have_key = true;
      key = *found;
    }
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  if (!have_key) {
    // Counts flags, not names: "Ctrl+Ctrl" is still one modifier and gives key 4 with its flag,
    // code 0x04000001, while "Ctrl+Shift" leaves no single key to choose and fails.
    const int modifiers = (ctrl ? 1 : 0) + (shift ? 1 : 0) + (alt ? 1 : 0);
    if (modifiers != 1) return chord_error(kOneKeyOnly);
    key = ctrl ? kKeyCtrl : shift ? kKeyShift : kKeyAlt;
  }
  return KeyChord::make(key, ctrl, shift, alt);
}

void append_key_chord(String& out, KeyChord chord) {
  const std::uint8_t key = chord.key();
  if (chord.ctrl() && key != kKeyCtrl) out += "Ctrl+";
  if (chord.shift() && key != kKeyShift) out += "Shift+";
  if (chord.alt() && key != kKeyAlt) out += "Alt+";
  out += key_name(key);
}

String show_key_chord(KeyChord chord) {
  String out;
  append_key_chord(out, chord);
  return out;
}

// Codes are wrapped unchecked; a key number of 86 or more shows as "?".
String show_key_chords(std::span<const std::uint32_t> codes) {
  String out;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i != 0) out += ", ";
    append_key_chord(out, KeyChord{codes[i]});
  }
  return out;
}

bool is_playstation_style_mod(std::string_view mod_name) {
  return mod_name == kPlayStationStyleMods[0] || mod_name == kPlayStationStyleMods[1];
}

// Bit 0 means no match in the lookup; turning it into an empty optional keeps callers from merging
// a zero into a set.
std::optional<std::uint16_t> find_button(std::string_view name) {
  const std::uint16_t bit = button_bit_of(name);
  if (bit == 0) return std::nullopt;
  return bit;
}

bool is_trigger_name(std::string_view name) {
  for (std::string_view n : kTriggerNames)
    if (button_name_matches(name, n)) return true;
  return false;
}

std::string_view button_canonical_name(std::uint16_t bit) {
  const ButtonInfo* b = button_info(bit);
  return b != nullptr ? b->names[0] : std::string_view("?");
}

std::string_view button_display_name(std::uint16_t bit, ButtonStyle style) {
  const ButtonInfo* b = button_info(bit);
  if (b == nullptr) return "?";
  return style == ButtonStyle::PlayStation ? b->ps_display : b->display;
}

// Builds the set by OR: "L3 + R3" gives 0x0040, then 0x00C0.
ErrorOr<std::uint16_t> parse_pad_chord(std::string_view text) {
  std::uint16_t set = 0;
  int count = 0;
  for (;;) {
    const std::size_t plus = text.find('+');
    const std::string_view part = trim(text.substr(0, plus));
    // Must come before the button lookup, which gives none for triggers, so that the error names
    // the real reason.
    if (is_trigger_name(part)) return chord_error(kTriggerInChord);
    const std::optional<std::uint16_t> bit = find_button(part);
    if (!bit) return chord_error(kUnknownButton);
    if ((set & *bit) != 0) return chord_error(kButtonTwice);
    set = static_cast<std::uint16_t>(set | *bit);
    ++count;
    if (plus == std::string_view::npos) break;
    text.remove_prefix(plus + 1);
  }
  // Repeats have already returned an error, so the count equals the number of different buttons.
  if (count < 2) return chord_error(kChordTooShort);
  return set;
}

void append_pad_chord_hint(String& out, std::uint16_t buttons, ButtonStyle style) {
  // A flag rather than out.empty(), because the caller's string may already hold text that must
  // not gain a leading "+".
  bool first = true;
  for (const ButtonInfo& b : kButtonTable) {
    if ((buttons & b.bit) == 0) continue;
    if (!first) out += '+';
    first = false;
    out += style == ButtonStyle::PlayStation ? b.ps_display : b.display;
  }
}

String show_pad_chord_hint(std::uint16_t buttons, ButtonStyle style) {
  String out;
  append_pad_chord_hint(out, buttons, style);
  return out;
}

String show_pad_chord_log(std::uint16_t buttons) {
  String out;
  for (const ButtonInfo& b : kButtonTable) {
    if ((buttons & b.bit) == 0) continue;
    if (!out.empty()) out += " + ";
    out += b.names[0];
  }
  return out;
}

String show_pad_binding(PadBinding binding, ButtonStyle style) {
  String out;
  out += button_display_name(binding.held, style);
  out += '+';
  out += button_display_name(binding.pressed, style);
  return out;
}

// Uses canonical names, so the stored text doesn't depend on the display style.
String store_pad_binding(PadBinding binding) {
  String out = "pad:";
  out += button_canonical_name(binding.held);
  out += '>';
  out += button_canonical_name(binding.pressed);
  return out;
}

// Splits at the first ">": "pad:LB>A" gives held 0x0100 and pressed 0x1000. The size is tested
// first so that the prefix can be compared and removed whole.
std::optional<PadBinding> parse_pad_binding(std::string_view text) {
  text = trim(text);
  if (text.size() < 4 || !equal_ignoring_case(text.substr(0, 4), "pad:")) return std::nullopt;
  text.remove_prefix(4);
  const std::size_t arrow = text.find('>');
  if (arrow == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint16_t> held = find_button(trim(text.substr(0, arrow)));
  const std::optional<std::uint16_t> pressed = find_button(trim(text.substr(arrow + 1)));
  if (!held || !pressed || *held == *pressed) return std::nullopt;
  return PadBinding{*held, *pressed};
}

}  // namespace korvex
