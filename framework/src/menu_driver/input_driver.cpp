/*
 * Turns differences between successive input snapshots into packed events in one fixed queue. A
 * frame goes through read(), which advances the auto-repeat, then reads the keyboard, then the
 * controller, so events queue up in that order. Fresh menu presses pass through press(), which
 * filters double reads, while repeats, bind requests and captured chords go straight to push().
 * The capture mode decides whether a device navigates, is captured or is ignored, but the
 * previous-frame state is updated in all modes. reset() has to run when a menu opens, since it
 * sets the state that the first frame is compared with.
 */
#include "framework/src/menu_driver/input_driver.h"

#include "framework/src/input/key_table.h"

namespace korvex {
namespace {

struct KeyCode {
  std::uint8_t vk;
  MenuKey code;
};

// Keys that navigate, in the order their presses are read within one frame.
constexpr KeyCode kNavigationKeyCodes[] = {
    {0x26, MenuKey::Up},     {0x68, MenuKey::Up},       {0x28, MenuKey::Down},   {0x62, MenuKey::Down},
    {0x25, MenuKey::Left},   {0x64, MenuKey::Left},     {0x27, MenuKey::Right},  {0x66, MenuKey::Right},
    {0x21, MenuKey::PageUp}, {0x22, MenuKey::PageDown}, {0x0D, MenuKey::Select}, {0x65, MenuKey::Select},
    {0x1B, MenuKey::Back},   {0x60, MenuKey::Back},     {0x08, MenuKey::Erase},
};

struct ButtonCode {
  std::uint16_t button;
  MenuKey code;
};

constexpr ButtonCode kButtonCodes[] = {
    {kButtonDPadUp, MenuKey::Up},       {kButtonDPadDown, MenuKey::Down}, {kButtonDPadLeft, MenuKey::Left},
    {kButtonDPadRight, MenuKey::Right}, {kButtonA, MenuKey::Select},      {kButtonB, MenuKey::Back},
    {kButtonLB, MenuKey::PageUp},       {kButtonRB, MenuKey::PageDown},
};

// Select, Back and typed characters are left out, so holding them down acts once.
constexpr bool repeats(MenuKey code) {
  return code == MenuKey::Up || code == MenuKey::Down || code == MenuKey::Left || code == MenuKey::Right ||
         code == MenuKey::PageUp || code == MenuKey::PageDown || code == MenuKey::Erase;
}

// The character a key types, or 0.
std::uint32_t typed_character(std::uint8_t vk, bool shift) {
  if (vk == 0x20) return ' ';
  // Without Shift, 0x41 becomes 0x61, 'a'. Caps Lock is not consulted.
  if (vk >= 0x41 && vk <= 0x5A) return shift ? vk : vk + ('a' - 'A');
  // Top-row digits type the same with or without Shift. Numpad digits (0x60 to 0x69) fall through
  // to 0, as several of them navigate.
  if (vk >= 0x30 && vk <= 0x39) return vk;
  switch (vk) {
    case 0xBC:
      return ',';
    case 0xBE:
    case 0x6E:
      return '.';
    case 0xBD:
      return shift ? '_' : '-';
    case 0x6D:
      return '-';
    default:
      return 0;
  }
}

// The upper two bits of vk choose the word, the lower six the bit: 0x68 is bit 40 of word 1.
bool bit(const std::array<std::uint64_t, 4>& bits, std::uint8_t vk) { return ((bits[vk >> 6] >> (vk & 63)) & 1) != 0; }

// Bit 7 of every state byte, gathered eight bytes at a time.
std::array<std::uint64_t, 4> down_bits(const KeyboardSnapshot& keyboard) {
  std::array<std::uint64_t, 4> out{};
  for (int word = 0; word < 32; ++word) {
    std::uint64_t eight;
    __builtin_memcpy(&eight, keyboard.state.data() + word * 8, 8);
    // With bytes 0 and 3 down, top is 0x01000001 and the product's highest byte is 0x09, bits 0
    // and 3. This relies on little-endian order, where state byte k is byte k of the loaded word.
    const std::uint64_t top = (eight & 0x8080808080808080ull) >> 7;      // one bit per byte, at its bit 0
    const std::uint64_t gathered = (top * 0x0102040810204080ull) >> 56;  // byte k's bit lands at bit k
    // Group 13 holds codes 0x68 to 0x6F and lands in out[1] at bits 40 to 47, the place where
    // bit() looks for them.
    out[static_cast<std::size_t>(word >> 3)] |= gathered << ((word & 7) * 8);
  }
  return out;
}

bool is_modifier_key(std::uint8_t key) { return key == kKeyShift || key == kKeyCtrl || key == kKeyAlt; }

// A chord acts on the frame its key goes down while the modifiers match.
bool chord_pressed(const KeyboardSnapshot& keyboard, const std::array<std::uint64_t, 4>& went_down, KeyChord chord) {
  return chord_down(keyboard, chord) && bit(went_down, key_virtual_code(chord.key()));
}

// 1 Shift, 2 Ctrl, 4 Alt.
std::uint8_t modifier_bits(const KeyboardSnapshot& keyboard) {
  return static_cast<std::uint8_t>((shift_down(keyboard) ? 1 : 0) | (ctrl_down(keyboard) ? 2 : 0) |
                                   (alt_down(keyboard) ? 4 : 0));
}

}  // namespace

// Assigning a fresh driver also clears the controller flag and any double reads not yet taken, so
// the snapshots must be stored after it.
void MenuInputDriver::reset(const KeyboardSnapshot& keyboard, std::uint16_t buttons) {
  *this = MenuInputDriver{};
  previous_keys_ = down_bits(keyboard);
  previous_buttons_ = buttons;
  previous_modifiers_ = modifier_bits(keyboard);
}

// When the queue is full the new event is dropped and the earlier ones stay; room returns with
// clear_events().
void MenuInputDriver::push(std::uint64_t event) {
  if (count_ < queue_.size()) queue_[count_++] = event;
}

void MenuInputDriver::press(MenuKey code, std::uint64_t now_ms) {
  const bool twice = pressed_before_ && code == last_key_ && now_ms - last_press_ms_ < kDoubleReadMs;
  pressed_before_ = true;
  last_key_ = code;
  // The time moves on for a dropped press too: reads of one code at 0, 100 and 200 ms count once,
  // because each gap is under 120 ms.
  last_press_ms_ = now_ms;
  if (twice) {
    ++double_reads_;
    return;
  }
  push(pack_menu_key(code, false));
}

// There is one repeat slot, so the latest movement input takes it over, while a code that does not
// repeat leaves a running repeat alone. A button of 0 marks a keyboard repeat, which repeat() then
// follows by vk.
void MenuInputDriver::start_repeat(MenuKey code, std::uint8_t vk, std::uint16_t button, std::uint64_t now_ms) {
  if (!repeats(code)) return;
  repeating_ = true;
  repeat_key_ = code;
  repeat_vk_ = vk;
  repeat_button_ = button;
  next_repeat_ms_ = now_ms + kRepeatDelayMs;
}

void MenuInputDriver::read(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint64_t now_ms,
                           const MenuInputContext& menu) {
  close_ = false;
  // A change of capture mode drops half-finished gestures, so a lone modifier or a running repeat
  // does not carry over, and a bind button still held has to complete a new hold.
  if (menu.capture != capturing_) {
    capturing_ = menu.capture;
    fresh_buttons_ = 0;
    lone_modifier_ = 0;
    repeating_ = false;
    bind_held_ = false;
  }
  repeat(keyboard, buttons, now_ms);
  read_keyboard(keyboard, now_ms, menu);
  read_controller(buttons, now_ms, menu);
}

void MenuInputDriver::repeat(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint64_t now_ms) {
  if (!repeating_) return;
  const bool held = repeat_button_ != 0 ? (buttons & repeat_button_) != 0 : keyboard.vk_down(repeat_vk_);
  if (!held) {
    repeating_ = false;
    return;
  }
  if (now_ms < next_repeat_ms_) return;
  push(pack_menu_key(repeat_key_, true));
  next_repeat_ms_ += kRepeatEveryMs;
  // Stepping from the due time keeps the rhythm: due at 400 and read at 410, the next is 480.
  // After a stall the missed repeats are skipped: due at 400 and read at 600, one event is pushed
  // and the next is due at 680.
  if (next_repeat_ms_ <= now_ms) next_repeat_ms_ = now_ms + kRepeatEveryMs;
}

void MenuInputDriver::read_keyboard(const KeyboardSnapshot& keyboard, std::uint64_t now_ms,
                                    const MenuInputContext& menu) {
  const std::array<std::uint64_t, 4> down = down_bits(keyboard);
  std::array<std::uint64_t, 4> went_down{};
  // The pressed marks add keys that went down and up again between two snapshots, which the down
  // bits alone would miss.
  for (int i = 0; i < 4; ++i) went_down[i] = (down[i] & ~previous_keys_[i]) | keyboard.pressed[i];
  // Stored during capture as well, so a key still held when the capture ends does not look newly
  // down on the next frame.
  previous_keys_ = down;

  const bool ctrl = ctrl_down(keyboard), shift = shift_down(keyboard), alt = alt_down(keyboard);

  const std::uint8_t modifiers = modifier_bits(keyboard);
  const std::uint8_t modifiers_before = previous_modifiers_;
  previous_modifiers_ = modifiers;

  if (capturing_ == CaptureInput::Keyboard) {
    capture_keyboard(went_down, modifiers, modifiers_before);
  } else if (capturing_ == CaptureInput::None) {
    // The menu's own hotkey closes it, unless it would type into the page's text field.
    for (std::uint32_t packed : menu.close_chords) {
      const KeyChord chord{packed};
      if (!chord_pressed(keyboard, went_down, chord)) continue;
      if (!(menu.text_field && chord_types_character(chord))) close_ = true;
    }
    if (menu.can_bind && menu.bind_key.has_value() && chord_pressed(keyboard, went_down, *menu.bind_key)) {
      push(pack_bind_request(false));
      controller_ = false;
    }
    // Keys that go down in the same frame all count, in table order: Up and Down together queue
    // both, and Down keeps the repeat slot.
    for (const KeyCode& k : kNavigationKeyCodes) {
      if (!bit(went_down, k.vk)) continue;
      press(k.code, now_ms);
      start_repeat(k.code, k.vk, 0, now_ms);
      controller_ = false;
    }
    if (menu.text_field && !ctrl && !alt) {
      for (int vk = 0; vk < 256; ++vk) {
        const auto v = static_cast<std::uint8_t>(vk);
        if (!bit(went_down, v)) continue;
        const std::uint32_t c = typed_character(v, shift);
        if (c == 0) continue;
        press(char_key(c), now_ms);
        controller_ = false;
      }
    }
  }
}

void MenuInputDriver::capture_keyboard(const std::array<std::uint64_t, 4>& went_down, std::uint8_t modifiers,
                                       std::uint8_t modifiers_before) {
  const bool shift = (modifiers & 1) != 0, ctrl = (modifiers & 2) != 0, alt = (modifiers & 4) != 0;
  for (std::uint8_t key = 0; key < kKeyCount; ++key) {
    if (is_modifier_key(key)) continue;
    if (!bit(went_down, kKeyTable[key].vk)) continue;
    push(pack_captured(KeyChord::make(key, ctrl, shift, alt)));
    controller_ = false;
    // Forgetting the modifier here keeps Ctrl+K from being followed by a second capture of Ctrl
    // alone when Ctrl is released.
    lone_modifier_ = 0;
    return;
  }
  // A modifier pressed and released with no other key between is captured as itself.
  const std::uint8_t mod_keys[3] = {kKeyShift, kKeyCtrl, kKeyAlt};
  for (int i = 0; i < 3; ++i) {
    const bool now = (modifiers >> i) & 1, before = (modifiers_before >> i) & 1;
    // Needs a press seen during the capture, so a modifier held since before it is ignored. The
    // first one pressed is kept: with Ctrl down and Shift added, releasing Ctrl captures Ctrl.
    if (now && !before && lone_modifier_ == 0) lone_modifier_ = mod_keys[i];
    if (!now && lone_modifier_ == mod_keys[i]) {
      lone_modifier_ = 0;
      push(pack_captured(KeyChord::make(mod_keys[i], i == 1, i == 0, i == 2)));
      controller_ = false;
      return;
    }
  }
}

void MenuInputDriver::read_controller(std::uint16_t buttons, std::uint64_t now_ms, const MenuInputContext& menu) {
  const std::uint16_t pressed = newly_pressed(buttons, previous_buttons_);
  previous_buttons_ = buttons;

  if (capturing_ == CaptureInput::Controller) {
    capture_controller(buttons, pressed);
    return;
  }
  if (capturing_ != CaptureInput::None) return;

  // The bind button held for 600 ms asks for a binding, once per hold.
  if (menu.can_bind && menu.bind_button != 0 && (buttons & menu.bind_button) == menu.bind_button) {
    if (!bind_held_) {
      bind_held_ = true;
      bind_fired_ = false;
      bind_since_ms_ = now_ms;
    }
    // bind_fired_ stays set until the button is released or binding is no longer offered. Held
    // from 1000 ms, it fires on the first frame at or after 1600.
    if (!bind_fired_ && now_ms - bind_since_ms_ >= kBindHoldMs) {
      bind_fired_ = true;
      push(pack_bind_request(true));
      controller_ = true;
    }
  } else {
    bind_held_ = false;
  }

  // The bind hold has to be handled before this return, since a held button brings no new press.
  if (pressed == 0) return;
  // While the menu chord is down together its buttons belong to it, not to navigation.
  const bool chord_held = menu.menu_chord != 0 && (buttons & menu.menu_chord) == menu.menu_chord;
  for (const ButtonCode& b : kButtonCodes) {
    if ((pressed & b.button) == 0) continue;
    controller_ = true;
    // Only buttons that go down on or after the frame completing the chord are skipped; a chord
    // button pressed on an earlier frame has already navigated.
    if (chord_held && (menu.menu_chord & b.button) != 0) continue;
    press(b.code, now_ms);
    start_repeat(b.code, 0, b.button, now_ms);
  }
  if ((pressed & ~kNavigationButtons) != 0) controller_ = true;
}

void MenuInputDriver::capture_controller(std::uint16_t buttons, std::uint16_t pressed) {
  // Keeps buttons pressed since the capture began and still down. LB held, then A pressed, gives
  // others = LB and the binding {LB, A}. Both pressed in one frame leave others empty, so neither
  // is taken as the held button.
  fresh_buttons_ = static_cast<std::uint16_t>((fresh_buttons_ | pressed) & buttons);
  for (std::uint16_t rest = pressed; rest != 0; rest = static_cast<std::uint16_t>(rest & (rest - 1))) {
    // Isolates the lowest set bit, which the loop step then clears: 0x0300 is handled as 0x0100,
    // then 0x0200.
    const auto p = static_cast<std::uint16_t>(rest & -rest);
    if ((p & kAllButtons) == 0) continue;
    const auto others = static_cast<std::uint16_t>(fresh_buttons_ & ~pressed);
    if (others == 0) {
      if (p == kButtonB || p == kButtonX) {
        push(pack_captured(PadBinding{0, p}));
        controller_ = true;
        return;
      }
      continue;
    }
    if ((others & (others - 1)) != 0) continue;  // more than one button held
    push(pack_captured(PadBinding{others, p}));
    controller_ = true;
    return;
  }
}

}  // namespace korvex
