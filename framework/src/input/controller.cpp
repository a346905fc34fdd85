/*
 * Builds one merged controller snapshot from three sources and can describe it as a line of text.
 * A read clears the output, then folds in XInput, GameInput and the game's own pad state, each
 * first put into a ControllerState so that one merge routine serves all three. What each source
 * reported is also kept beside the merged state. The XInput function sits in a process-wide cell,
 * while the GameInput interface, its status and its attempt flag belong to one reader and last
 * until release().
 */
#include "framework/src/input/controller.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/lookup_cell.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/imports.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/win32.h"

namespace korvex {

namespace {

// XInput resolution, once for every thread of the process.
constinit LookupCell<XInputGetStateFn> g_xinput;

void* load_library(const char16_t* name) {
  auto load = import_as<LoadLibraryExWFn>(ImportSlot::LoadLibraryExW);
  return load != nullptr ? load(name, nullptr, 0) : nullptr;
}

XInputGetStateFn resolve_xinput() {
  const XInputGetStateFn* fn = g_xinput.get([]() -> std::optional<XInputGetStateFn> {
    void* found = nullptr;
    for (std::string_view module : kXInputModules) {
      found = module_export(module, "XInputGetState");
      if (found != nullptr) break;
    }
    // Reached only when no loaded module gave the export, so a library already in the process is
    // preferred over loading another.
    if (found == nullptr) {
      if (void* base = load_library(u"xinput1_4.dll")) found = find_export(base, "XInputGetState");
    }
    if (found == nullptr) return std::nullopt;
    return reinterpret_cast<XInputGetStateFn>(found);
  });
  return fn != nullptr ? *fn : nullptr;
}

std::int16_t magnitude_winner(std::int16_t a, std::int16_t b) {
  // Widened to int before negating because 32768 does not fit in 16 bits. The signed value is what
  // gets returned: 3000 against -9000 gives -9000.
  const int ma = a < 0 ? -static_cast<int>(a) : a;
  const int mb = b < 0 ? -static_cast<int>(b) : b;
  return mb > ma ? b : a;
}

std::uint8_t trigger_byte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  // The cast truncates, so adding 0.5 rounds to nearest: 0.5 becomes 127.5, then 128. The checks
  // above keep the result within a byte.
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

std::int16_t stick_word(float v) {
  // Only NaN differs from itself. It would pass both range checks below, and converting it to an
  // integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32768;
  const float scaled = v * 32767.0f;
  // Rounds half away from zero: 0.5 gives 16384 and -0.5 gives -16384. With this scale, -32768
  // comes only from the clamp above.
  return static_cast<std::int16_t>(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
}

// Nothing checks the signature against the slot, so the caller must pair them correctly and pass
// the object again as the explicit first argument.
template <class Fn>
Fn vtable_entry(ComObject* object, int slot) {
  return reinterpret_cast<Fn>(object->vtable[slot]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controllers

void merge_controller(ControllerState& into, const ControllerState& from) {
  into.buttons |= from.buttons;
  // Axes are chosen independently, so x may come from one pad and y from another.
  into.left_x = magnitude_winner(into.left_x, from.left_x);
  into.left_y = magnitude_winner(into.left_y, from.left_y);
  into.right_x = magnitude_winner(into.right_x, from.right_x);
  into.right_y = magnitude_winner(into.right_y, from.right_y);
  if (from.left_trigger > into.left_trigger) into.left_trigger = from.left_trigger;
  if (from.right_trigger > into.right_trigger) into.right_trigger = from.right_trigger;
  into.sources |= from.sources;
}

bool controller_active(const ControllerState& s) {
  if (s.buttons != 0) return true;
  if (s.left_trigger > kActiveTrigger || s.right_trigger > kActiveTrigger) return true;
  // Each axis is tested alone, not the stick's overall deflection: (11000, 11000) counts as idle,
  // (12001, 0) as active.
  for (std::int16_t axis : {s.left_x, s.left_y, s.right_x, s.right_y})
    if (axis < -kActiveStick || axis > kActiveStick) return true;
  return false;
}

std::string_view game_input_status_text(GameInputStatus status) {
  switch (status) {
    case GameInputStatus::Untried:
      return "untried";
    case GameInputStatus::NoCreate:
      return "no GameInputCreate";
    case GameInputStatus::CreateFailed:
      return "create failed";
    case GameInputStatus::NoReading:
      return "no reading";
    case GameInputStatus::Reading:
      return "reading";
  }
  return "untried";
}

ControllerReader::~ControllerReader() { release(); }

void ControllerReader::release() {
  // The pointer is cleared afterwards, so the destructor running after an explicit release does
  // not release twice.
  if (game_input_ != nullptr) vtable_entry<ComReleaseFn>(game_input_, kComRelease)(game_input_);
  game_input_ = nullptr;
  create_tried_ = false;
  status_ = GameInputStatus::Untried;
}

void ControllerReader::read(ControllerReading& out) {
  // Merging only adds buttons and raises values, so without this reset earlier input would stay
  // held.
  out = ControllerReading{};
  // XInput: every slot that answers.
  if (XInputGetStateFn get_state = resolve_xinput()) {
    for (std::uint32_t slot = 0; slot < kXInputSlots; ++slot) {
      XInputState st{};
      // A nonzero result means the slot gave no state, for instance because no controller is
      // connected.
      if (get_state(slot, &st) != 0) continue;
      ControllerState c;
      c.buttons = st.gamepad.buttons;
      c.left_x = st.gamepad.left_x;
      c.left_y = st.gamepad.left_y;
      c.right_x = st.gamepad.right_x;
      c.right_y = st.gamepad.right_y;
      c.left_trigger = st.gamepad.left_trigger;
      c.right_trigger = st.gamepad.right_trigger;
      c.sources = kFromXInput;
      merge_controller(out.merged, c);
      out.xinput = true;
      // Collected over all slots: 0x1000 on one pad and 0x2000 on another give 0x3000.
      out.xinput_buttons |= c.buttons;
    }
  }
  read_game_input(out);
  // The game's own pad state.
  const std::uint64_t base = known_game_base();  // nothing at fixed offsets in another build
  game::PadState pad{};
  // The order matters: the copy needs a nonzero base, and the connected flag means something only
  // after the copy succeeded.
  if (base != 0 && guarded_copy(&pad, reinterpret_cast<const void*>(base + game::globals::kPadState), sizeof pad) &&
      pad.connected != 0) {
    ControllerState c;
    c.buttons = pad.buttons;
    c.left_x = pad.left_x;
    c.left_y = pad.left_y;
    c.right_x = pad.right_x;
    c.right_y = pad.right_y;
    c.left_trigger = pad.left_trigger;
    c.right_trigger = pad.right_trigger;
    c.sources = kFromGamePad;
    merge_controller(out.merged, c);
    out.game_pad = true;
    out.game_pad_buttons = c.buttons;
  }
}

void ControllerReader::read_game_input(ControllerReading& out) {
  if (!create_tried_) {
    // Set before the attempt, so a failure is not retried on every read; release() permits another
    // try.
    create_tried_ = true;
    void* create = module_export("gameinput.dll", "GameInputCreate");
    if (create == nullptr) {
      if (void* base = load_library(u"GameInput.dll")) create = find_export(base, "GameInputCreate");
    }
    if (create == nullptr) {
      status_ = GameInputStatus::NoCreate;
    } else {
      ComObject* created = nullptr;
      const std::int32_t hr = reinterpret_cast<GameInputCreateFn>(create)(&created);
      if (hr < 0 || created == nullptr) {
        status_ = GameInputStatus::CreateFailed;
      } else {
        game_input_ = created;
        status_ = GameInputStatus::NoReading;
      }
    }
  }
  if (game_input_ != nullptr) {
    ComObject* reading = nullptr;
    const std::int32_t hr = vtable_entry<GetCurrentReadingFn>(game_input_, kGetCurrentReading)(
        game_input_, kGameInputKindGamepad, nullptr, &reading);
    // Drops the result of the previous read, so Reading is reported only when this call obtains a
    // gamepad state.
    status_ = GameInputStatus::NoReading;
    if (hr >= 0 && reading != nullptr) {
      GameInputGamepadState st{};
      if (vtable_entry<GetGamepadStateFn>(reading, kGetGamepadState)(reading, &st)) {
        ControllerState c;
        // Translates by bit position: bit 2 (0x4) becomes kButtonA. Bits from 14 up are ignored,
        // which keeps the index inside the table.
        for (int bit = 0; bit < 14; ++bit)
          if ((st.buttons >> bit) & 1u) c.buttons |= kGameInputButtons[bit];
        c.left_x = stick_word(st.left_x);
        c.left_y = stick_word(st.left_y);
        c.right_x = stick_word(st.right_x);
        c.right_y = stick_word(st.right_y);
        c.left_trigger = trigger_byte(st.left_trigger);
        c.right_trigger = trigger_byte(st.right_trigger);
        c.sources = kFromGameInput;
        merge_controller(out.merged, c);
        out.game_input_buttons = c.buttons;
        status_ = GameInputStatus::Reading;
      }
      // The reading is a reference obtained on each call, so it is released even when it yields no
      // gamepad state; otherwise one would leak per tick.
      vtable_entry<ComReleaseFn>(reading, kComRelease)(reading);
    }
  }
  // Copied on every path, so a failed creation still shows in the summary.
  out.game_input = status_;
}

String input_summary(const ControllerReading& pad, const KeyboardSnapshot& keyboard) {
  String out = "pad sources: xinput/bus ";
  // Appends to the string in place; a zero mask is handled here and never reaches
  // show_pad_chord_log.
  auto buttons = [&out](std::uint16_t b) {
    if (b == 0)
      out += "none";
    else
      out += show_pad_chord_log(b);
  };
  buttons(pad.xinput_buttons);
  out += ", gameinput ";
  out += game_input_status_text(pad.game_input);
  out += ", game pad ";
  buttons(pad.game_pad_buttons);
  out += keyboard.any_down() ? ", keyboard busy" : ", keyboard idle";
  return out;
}
#if defined(KORVEX_INPROC)
void reset_input_for_tests() {
  reset_keyboard_for_tests();
  // GameInput state is untouched here, since each reader holds its own and resets it through
  // release().
  g_xinput.reset_for_tests();
}
#endif

}  // namespace korvex
