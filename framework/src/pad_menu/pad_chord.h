// The controller's menu chord: held for its hold time (settings `pad_menu`, `pad_menu_chord`,
// `pad_menu_hold_ms`; View + DPadDown for 600 ms by default) it opens the mod's menu, and closes
// it when it is open.
//
// One copy hosts the chord and only the host acts on it; a mod running alone hosts it and says
// so once: "pad menu: this mod hosts the chord, {} held {} ms (its menu moved first on the bus
// for older mods)" (again only when chord, hold time or host change). Per frame on the host:
// while all of the chord's buttons are down (other buttons may be down too) the game's controls
// are held back, and for 350 ms after, unless the chord is L3 + R3, logged once per hold as
// "pad menu: {} down, game controls held back"; once the chord has been held for the hold time
// it fires, once per hold: "pad menu: {} held {} ms", and the controls are held back for 350 ms.
// Chords are written in their log form ("View + DPadDown"). Only the log lines allocate.
#pragma once

#include <cstdint>

#include "framework/src/settings/framework_settings.h"

namespace korvex {

// L3 + R3: the chord that does not hold the game's controls back while down.
inline constexpr std::uint16_t kStickChord = 0x00C0;

class PadChord {
 public:
  // The chord and hold time in force for this copy (a hold above 5000 ms acts as 5000).
  void configure(const KorvexSettings& settings);
  bool enabled() const { return enabled_; }
  std::uint16_t chord() const { return chord_; }
  std::uint64_t hold_ms() const { return hold_ms_; }
  bool hosts() const { return hosts_; }

  // The election for a copy running alone: it hosts the chord; logs the hosting line when it
  // differs from the one logged last.
  void elect_alone();

  // One frame with the controller's buttons: true on the frame the chord fires.
  bool tick(std::uint16_t buttons, std::uint64_t now_ms);

 private:
  bool enabled_ = false;
  std::uint16_t chord_ = 0;
  std::uint64_t hold_ms_ = 0;
  bool hosts_ = false;
  // What the hosting line last said.
  bool shown_ = false;
  std::uint16_t shown_chord_ = 0;
  std::uint64_t shown_hold_ms_ = 0;
  // The current hold.
  bool down_ = false;
  bool fired_ = false;
  std::uint64_t down_since_ms_ = 0;
};

}  // namespace korvex
