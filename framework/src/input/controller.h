// Controller reading: one merged controller snapshot per tick.
//
// Controllers: XInput (all four slots; the library found among the loaded modules, else loaded
// through the game's LoadLibraryExW once for the whole process), GameInput (GameInputCreate
// from an already loaded "gameinput.dll", else "GameInput.dll" loaded by name; the created
// interface is kept by its reader) and the game's own pad state, merged: buttons OR-ed, each
// stick axis keeps the larger magnitude, each trigger the larger value.
//
// Snapshots are taken on the tick's thread; nothing here allocates once a reader exists, except
// the summary text.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/input/keys.h"

namespace korvex {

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
  bool xinput = false;  // some XInput slot answered
  std::uint16_t xinput_buttons = 0;
  GameInputStatus game_input = GameInputStatus::Untried;
  std::uint16_t game_input_buttons = 0;
  bool game_pad = false;  // the game's pad state was read and is connected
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
    kButtonMenu,     kButtonView,     kButtonA,         kButtonB,  kButtonX,  kButtonY,  kButtonDPadUp,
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
// Tests: forget the XInput resolution and everything reset_keyboard_for_tests forgets.
void reset_input_for_tests();
#endif

}  // namespace korvex
