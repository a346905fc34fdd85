// The menu input driver: while a menu is open, turns the tick's keyboard and controller
// snapshots into input events for the page logic, and tells the drawing whether the player is
// on the keyboard or the controller.
//
// Events are packed 64-bit words; the low byte is the kind:
//   0 a menu key: the code in the high 32 bits, bit 8 set for an auto-repeat;
//   1 a bind request: bit 8 set when it came from the controller;
//   2 a chord captured for a binding: bit 8 set for a controller binding; the high 32 bits are
//     the keyboard chord's packed code, or the held button in bits 48-63 and the pressed one in
//     bits 32-47.
// Keys: arrows and Numpad8/2/4/6 move, PageUp/PageDown page, Enter/Numpad5 select,
// Escape/Numpad0 go back, Backspace erases; Space, A-Z (upper case with Shift), 0-9, Comma,
// Period, NumpadDecimal, Minus ("_" with Shift) and NumpadSubtract type, but only on a page with
// a text field and never with Ctrl or Alt held. Buttons: the D-pad moves, A selects, B goes back,
// LB/RB page. A press counts on the frame its key or button goes down (or, for keys, when the
// snapshot marks a press since the last read); a code read again within 120 ms of the same code
// counts once. Held movement keys and buttons repeat (auto-repeat flag set) after 400 ms, every
// 80 ms. The bind key gives a bind request at once; the bind button held 600 ms gives one per
// hold. While a binding is being captured the next chord is captured instead: on the keyboard
// the first key that goes down with the modifiers held then (a modifier pressed and released
// alone is captured as itself); on the controller a button pressed alone when it is B or X
// (cancel, remove), else a button pressed while exactly one other button, pressed since the
// capture began, is held.
//
// The driver owns no memory: the queue is a fixed array, so a frame never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "framework/src/input/controller.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu/bindings.h"
#include "framework/src/menu/navigation.h"

namespace korvex {

enum class MenuInputKind : std::uint8_t { Key = 0, BindRequest = 1, Captured = 2 };

inline constexpr std::uint64_t kInputFlag = 0x100;  // auto-repeat, or from the controller

constexpr std::uint64_t pack_menu_key(MenuKey key, bool repeat) {
  return (std::uint64_t{static_cast<std::uint32_t>(key)} << 32) | (repeat ? kInputFlag : 0);
}
constexpr std::uint64_t pack_bind_request(bool controller) { return 1 | (controller ? kInputFlag : 0); }
constexpr std::uint64_t pack_captured(KeyChord chord) { return 2 | (std::uint64_t{chord.code} << 32); }
constexpr std::uint64_t pack_captured(PadBinding binding) {
  return 2 | kInputFlag | (std::uint64_t{binding.held} << 48) | (std::uint64_t{binding.pressed} << 32);
}
constexpr MenuInputKind input_kind(std::uint64_t event) { return static_cast<MenuInputKind>(event & 0xFF); }
constexpr bool input_flag(std::uint64_t event) { return (event & kInputFlag) != 0; }
constexpr std::uint32_t input_code(std::uint64_t event) { return static_cast<std::uint32_t>(event >> 32); }
constexpr KeyChord input_chord(std::uint64_t event) { return KeyChord{input_code(event)}; }
constexpr PadBinding input_binding(std::uint64_t event) {
  return PadBinding{static_cast<std::uint16_t>(event >> 48), static_cast<std::uint16_t>(event >> 32)};
}

inline constexpr std::uint64_t kDoubleReadMs = 120;
inline constexpr std::uint64_t kRepeatDelayMs = 400;
inline constexpr std::uint64_t kRepeatEveryMs = 80;
inline constexpr std::size_t kInputQueueSize = 32;

// Navigation buttons: D-pad, LB, RB, A, B.
inline constexpr std::uint16_t kNavigationButtons = 0x330F;

enum class CaptureInput : std::uint8_t { None, Keyboard, Controller };

// What the driver needs to know of the open menu this frame.
struct MenuInputContext {
  bool text_field = false;  // the top page has a text field
  CaptureInput capture = CaptureInput::None;
  bool can_bind = false;  // binding is offered for this menu now
  std::optional<KeyChord> bind_key;
  std::uint16_t bind_button = 0;                // 0: none
  std::span<const std::uint32_t> close_chords;  // the menu action's hotkeys (packed chords)
  std::uint16_t menu_chord = 0;  // the controller's menu chord (its buttons do not navigate while held together)
};

class MenuInputDriver {
 public:
  // The menu opened: the queue is emptied, the bind hold forgotten, and what is down now counts
  // as already down (a key or button held while opening is no press).
  void reset(const KeyboardSnapshot& keyboard, std::uint16_t buttons);

  // One frame: appends this frame's events to the queue. The close request is set when one of
  // the menu action's hotkeys went down (and would not type into the page's text field).
  void read(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint64_t now_ms,
            const MenuInputContext& menu);

  std::span<const std::uint64_t> events() const { return {queue_.data(), count_}; }
  void clear_events() { count_ = 0; }
  bool close_requested() const { return close_; }
  // The last menu input came from the controller (chooses the hint set).
  bool controller() const { return controller_; }
  // Presses read twice and counted once since the last call.
  std::uint32_t take_double_reads() {
    const std::uint32_t n = double_reads_;
    double_reads_ = 0;
    return n;
  }

 private:
  void push(std::uint64_t event);
  void press(MenuKey key, std::uint64_t now_ms);
  void start_repeat(MenuKey key, std::uint8_t vk, std::uint16_t button, std::uint64_t now_ms);
  void read_keyboard(const KeyboardSnapshot& keyboard, std::uint64_t now_ms, const MenuInputContext& menu);
  void read_controller(std::uint16_t buttons, std::uint64_t now_ms, const MenuInputContext& menu);
  void capture_keyboard(const std::array<std::uint64_t, 4>& went_down, std::uint8_t modifiers,
                        std::uint8_t modifiers_before);
  void capture_controller(std::uint16_t buttons, std::uint16_t pressed);
  void repeat(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint64_t now_ms);

  std::array<std::uint64_t, kInputQueueSize> queue_{};
  std::size_t count_ = 0;
  std::array<std::uint64_t, 4> previous_keys_{};  // down bits of the previous frame, by virtual-key code
  std::uint16_t previous_buttons_ = 0;
  bool controller_ = false;
  bool close_ = false;
  // The double-read rule: the last press and when it was read.
  MenuKey last_key_ = MenuKey::Up;
  std::uint64_t last_press_ms_ = 0;
  bool pressed_before_ = false;
  std::uint32_t double_reads_ = 0;
  // Auto-repeat of the last held movement key or button.
  bool repeating_ = false;
  MenuKey repeat_key_ = MenuKey::Up;
  std::uint8_t repeat_vk_ = 0;
  std::uint16_t repeat_button_ = 0;
  std::uint64_t next_repeat_ms_ = 0;
  // The controller bind hold.
  bool bind_held_ = false;
  bool bind_fired_ = false;
  std::uint64_t bind_since_ms_ = 0;
  // Capture: buttons pressed since it began, and a modifier pressed alone.
  CaptureInput capturing_ = CaptureInput::None;
  std::uint16_t fresh_buttons_ = 0;
  std::uint8_t lone_modifier_ = 0;       // key number of a modifier pressed with nothing else yet
  std::uint8_t previous_modifiers_ = 0;  // 1 Shift, 2 Ctrl, 4 Alt
};

}  // namespace korvex
