// Keyboard and controller reading: one keyboard snapshot and one merged controller snapshot per
// tick, which hotkeys, the menu input driver and the pad menu chord all work from.
//
// Keyboard: 256 bytes by Windows virtual-key code, bit 7 = down. The source is chosen at every
// read: when the foreground window belongs to this process ("async"), GetAsyncKeyState is asked
// for every code 8-254 and its low bit also marks a press since the last read; otherwise
// ("game_table", also when there is no foreground window or the window functions are missing)
// the game's own double-buffered key table is copied, retrying up to 4 times until the buffer
// index reads the same before and after. Without a game and without the window functions every
// key reads as up (source none). The source of the last read is process-wide.
//
// Controllers: XInput (all four slots; the library found among the loaded modules, else loaded
// through the game's LoadLibraryExW once for the whole process), GameInput (GameInputCreate
// from an already loaded "gameinput.dll", else "GameInput.dll" loaded by name; the created
// interface is kept by its reader) and the game's own pad state, merged: buttons OR-ed, each
// stick axis keeps the larger magnitude, each trigger the larger value.
//
// Input facts shared by every framework copy in the process: per-key press counters (a press
// one copy's read consumed is still seen by the others) and the time until which the game's
// controls are held back (only ever raised). They live in this copy's memory.
//
// Snapshots are taken on the tick's thread; nothing here allocates once a reader exists, except
// the summary text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/input/keys.h"

namespace korvex {

// ---------------------------------------------------------------------------------------------
// Keyboard

enum class KeyboardSource : std::uint8_t { None = 0, Async = 1, GameTable = 2 };
// "async", "game_table", or "none".
std::string_view keyboard_source_name(KeyboardSource source);

inline constexpr std::uint8_t kVkShift = 0x10, kVkCtrl = 0x11, kVkAlt = 0x12;
inline constexpr std::uint8_t kVkLeftShift = 0xA0, kVkRightShift = 0xA1;
inline constexpr std::uint8_t kVkLeftCtrl = 0xA2, kVkRightCtrl = 0xA3;
inline constexpr std::uint8_t kVkLeftAlt = 0xA4, kVkRightAlt = 0xA5;
// The codes the "async" source asks for.
inline constexpr int kFirstAsyncVk = 8, kLastAsyncVk = 254;
// The game table is copied again at most this many times while its index moves.
inline constexpr int kKeyTableCopies = 4;

struct KeyboardSnapshot {
  std::array<std::uint8_t, 256> state{};   // bit 7 = down
  std::array<std::uint64_t, 4> pressed{};  // pressed since the previous read ("async" only)
  KeyboardSource source = KeyboardSource::None;

  bool vk_down(std::uint8_t vk) const { return (state[vk] & 0x80) != 0; }
  bool vk_pressed(std::uint8_t vk) const { return ((pressed[vk >> 6] >> (vk & 63)) & 1) != 0; }
  bool any_down() const;
  void clear();
};

// A framework key (0-85) is down when the byte of its virtual-key code has bit 7 set.
bool key_down(const KeyboardSnapshot& snapshot, std::uint8_t key);
// Ctrl, Shift and Alt count as down through the generic code or either side key.
bool ctrl_down(const KeyboardSnapshot& snapshot);
bool shift_down(const KeyboardSnapshot& snapshot);
bool alt_down(const KeyboardSnapshot& snapshot);
// The chord's key is down and each modifier's state equals the chord's flag exactly.
bool chord_down(const KeyboardSnapshot& snapshot, KeyChord chord);

// One copy's keyboard reader: remembers the press counters it has seen.
class KeyboardReader {
 public:
  KeyboardReader();
  // Fills `out` from the source chosen now and makes it the process-wide source.
  void read(KeyboardSnapshot& out);

 private:
  void read_async(KeyboardSnapshot& out);
  bool read_game_table(KeyboardSnapshot& out);
  std::array<std::uint32_t, 256> seen_{};
};

// The source the last read in this process used.
KeyboardSource keyboard_source();
// Tick step: logs "hotkeys: reading the keyboard from {}" when the process-wide source differs
// from the one `shown` holds (0 none, 1 async, 2 game_table) and is not none, and remembers it.
void show_keyboard_source(std::uint8_t& shown);

// Presses of `vk` read from the operating system by any copy so far.
std::uint32_t key_press_count(std::uint8_t vk);

// ---------------------------------------------------------------------------------------------
// Held-back controls

// Raises the time until which the game's controls are held back (never lowers it).
void hold_back_controls_until(std::uint64_t until_ms);
std::uint64_t controls_held_back_until();
// Held back while a menu of this copy is open, and until the held-back time has passed.
bool controls_held_back(std::uint64_t now_ms, bool menu_open);

// ---------------------------------------------------------------------------------------------
// Controllers

enum ControllerSourceBit : std::uint8_t {
  kFromXInput = 1,
  kFromGameInput = 2,
  kFromGamePad = 4,
};

struct ControllerState {
  std::uint16_t buttons = 0;  // XInput button bits
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  std::uint8_t left_trigger = 0, right_trigger = 0;
  std::uint8_t sources = 0;  // ControllerSourceBit of the sources merged in
  std::uint8_t reserved[3] = {};
  friend bool operator==(const ControllerState&, const ControllerState&) = default;
};
static_assert(sizeof(ControllerState) == 16);

// Buttons OR-ed, each axis the larger magnitude (the first on a tie), triggers the larger value.
void merge_controller(ControllerState& into, const ControllerState& from);
inline constexpr int kActiveTrigger = 40;
inline constexpr int kActiveStick = 12000;
// Any button down, a trigger above 40, or a stick axis outside -12000 ... 12000.
bool controller_active(const ControllerState& state);
inline constexpr std::uint16_t newly_pressed(std::uint16_t current, std::uint16_t previous) {
  return static_cast<std::uint16_t>(current & ~previous);
}

enum class GameInputStatus : std::uint8_t { Untried, NoCreate, CreateFailed, NoReading, Reading };
// "untried", "no GameInputCreate", "create failed", "no reading", "reading".
std::string_view game_input_status_text(GameInputStatus status);

struct ControllerReading {
  ControllerState merged;
  bool xinput = false;          // some XInput slot answered
  std::uint16_t xinput_buttons = 0;
  GameInputStatus game_input = GameInputStatus::Untried;
  std::uint16_t game_input_buttons = 0;
  bool game_pad = false;        // the game's pad state was read and is connected
  std::uint16_t game_pad_buttons = 0;
};

// The platform's records.
struct XInputGamepad {
  std::uint16_t buttons;
  std::uint8_t left_trigger, right_trigger;
  std::int16_t left_x, left_y, right_x, right_y;
};
struct XInputState {
  std::uint32_t packet;
  XInputGamepad gamepad;
};
static_assert(sizeof(XInputState) == 16);
using XInputGetStateFn = std::uint32_t (*)(std::uint32_t slot, XInputState* state);
inline constexpr int kXInputSlots = 4;
// The XInput libraries looked for among the loaded modules, in this order; the first is the one
// loaded by name when none is loaded.
inline constexpr std::string_view kXInputModules[5] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll",
                                                       "xinput1_2.dll", "xinput1_1.dll"};

// GameInput: GameInputCreate gives an interface whose GetCurrentReading (vtable slot 4) gives
// a reading whose GetGamepadState (slot 22) fills the gamepad state; both release through slot 2.
inline constexpr std::uint32_t kGameInputKindGamepad = 0x40000;
struct GameInputGamepadState {
  std::uint32_t buttons;  // GameInput's own bits, see kGameInputButtons
  float left_trigger, right_trigger;
  float left_x, left_y, right_x, right_y;
};
static_assert(sizeof(GameInputGamepadState) == 28);
// GameInput button bit -> XInput button bit, for bits 0 .. 13.
inline constexpr std::uint16_t kGameInputButtons[14] = {
    kButtonMenu, kButtonView,      kButtonA,        kButtonB,          kButtonX,  kButtonY,  kButtonDPadUp,
    kButtonDPadDown, kButtonDPadLeft, kButtonDPadRight, kButtonLB, kButtonRB, kButtonL3, kButtonR3,
};
struct ComObject {
  void** vtable;
};
using GameInputCreateFn = std::int32_t (*)(ComObject** out);
using ComReleaseFn = std::uint32_t (*)(ComObject* self);
using GetCurrentReadingFn = std::int32_t (*)(ComObject* self, std::uint32_t kind, ComObject* device,
                                             ComObject** reading);
using GetGamepadStateFn = bool (*)(ComObject* self, GameInputGamepadState* state);
inline constexpr int kComRelease = 2;
inline constexpr int kGetCurrentReading = 4;
inline constexpr int kGetGamepadState = 22;

// One copy's controller reader: owns the GameInput interface it created.
class ControllerReader {
 public:
  ControllerReader() = default;
  ~ControllerReader();
  ControllerReader(const ControllerReader&) = delete;
  ControllerReader& operator=(const ControllerReader&) = delete;

  void read(ControllerReading& out);
  // Releases the GameInput interface (the next read creates it again).
  void release();

 private:
  void read_game_input(ControllerReading& out);
  ComObject* game_input_ = nullptr;
  GameInputStatus status_ = GameInputStatus::Untried;
  bool create_tried_ = false;
};

// "pad sources: xinput/bus {buttons|none}, gameinput {status}, game pad {buttons|none},
// keyboard idle|busy"; buttons in the log form ("A + B").
String input_summary(const ControllerReading& pad, const KeyboardSnapshot& keyboard);

#if defined(KORVEX_INPROC)
// Tests: forget the XInput resolution, the press counters, the held-back time and the source.
void reset_input_for_tests();
#endif

}  // namespace korvex
