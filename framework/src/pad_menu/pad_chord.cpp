/*
 * Turns a controller chord held long enough into one firing per hold, from the buttons and time
 * passed to each tick.
 */
#include "framework/src/pad_menu/pad_chord.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu_driver/control_hold.h"

namespace korvex {

void PadChord::set(bool hosts, std::uint16_t chord, std::uint64_t hold_ms) {
  if (chord != chord_) down_ = false;
  // Zero is contained in every button mask, so a zero chord would count as always down.
  hosts_ = hosts && chord != 0;
  chord_ = chord;
  hold_ms_ = hold_ms > kPadMenuHoldMaxMs ? kPadMenuHoldMaxMs : hold_ms;
}

void PadChord::set_alone(const KorvexSettings& settings) {
  set(settings.pad_menu, settings.pad_menu_chord, settings.pad_menu_hold_ms);
}

bool PadChord::tick(std::uint16_t buttons, std::uint64_t now_ms) {
  if (!hosts_) return false;
  if ((buttons & chord_) != chord_) {
    down_ = false;
    return false;
  }
  if (!down_) {
    down_ = true;
    fired_ = false;
    down_since_ms_ = now_ms;
    if (chord_ != kStickChord) log("pad menu: {} down, game controls held back", show_pad_chord_log(chord_));
  }
  // The stick chord holds the controls back only once it fires.
  if (chord_ != kStickChord) hold_back_controls_until(now_ms + kHoldBackMs);
  // Down since 1000 with a 300 ms hold: false at 1299, true once at 1300.
  if (fired_ || now_ms - down_since_ms_ < hold_ms_) return false;
  fired_ = true;
  log("pad menu: {} held {} ms", show_pad_chord_log(chord_), hold_ms_);
  hold_back_controls_until(now_ms + kHoldBackMs);
  return true;
}

}  // namespace korvex
