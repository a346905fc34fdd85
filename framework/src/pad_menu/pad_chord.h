// The controller's menu chord: held for its hold time (settings `pad_menu`, `pad_menu_chord`,
// `pad_menu_hold_ms`; View + DPadDown for 600 ms by default) it opens the mod's menu, and closes
// it when it is open.
//
// One copy hosts the chord and only the host acts on it: the bus's chord election says which
// copy and which chord and hold time are in force (it logs the hosting lines); a copy that could
// not join the bus runs alone and hosts the chord with its own settings. Per frame on the host:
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
  // Whether this copy hosts the chord, and the chord and hold time in force (a hold above
  // 5000 ms acts as 5000). A change of chord starts the hold afresh.
  void set(bool hosts, std::uint16_t chord, std::uint64_t hold_ms);
  // A copy alone, without the bus: it hosts its own chord when `pad_menu` is on.
  void set_alone(const KorvexSettings& settings);
  std::uint16_t chord() const { return chord_; }
  std::uint64_t hold_ms() const { return hold_ms_; }
  bool hosts() const { return hosts_; }
  // When the current (or last) hold of the chord began.
  std::uint64_t down_since_ms() const { return down_since_ms_; }
  // A hold is being followed: the chord's buttons were all down on the last tick that read them.
  bool held() const { return down_; }

  // One frame with the controller's buttons: true on the frame the chord fires.
  bool tick(std::uint16_t buttons, std::uint64_t now_ms);

 private:
  std::uint16_t chord_ = 0;
  std::uint64_t hold_ms_ = 0;
  bool hosts_ = false;
  // The current hold.
  bool down_ = false;
  bool fired_ = false;
  std::uint64_t down_since_ms_ = 0;
};

}  // namespace korvex
