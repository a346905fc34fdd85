// Game controls held back by the menus, once per tick: while a menu of this copy is open every
// one of the game's 144 player control actions is disabled for the frame (the game's disable
// command, once per action hash from the game's control table); after the menu closes that goes
// on while a navigation key or button is still down and for 350 ms after the last one is
// released, and whenever the process-wide held-back time (shared by every framework copy, only
// ever raised) lies ahead. So no key that a menu consumed reaches the game.
#pragma once

#include <array>
#include <cstdint>

#include "framework/src/game/profile.h"
#include "framework/src/input/keyboard.h"

namespace korvex {

inline constexpr std::uint64_t kHoldBackMs = 350;
// Arrows, Enter, Escape, Backspace, PageUp, PageDown, Numpad0/2/4/5/6/8.
inline constexpr std::array<std::uint8_t, 15> kNavigationKeys = {0x25, 0x26, 0x27, 0x28, 0x0D, 0x1B, 0x08, 0x21,
                                                                 0x22, 0x60, 0x62, 0x64, 0x65, 0x66, 0x68};

// The game's control actions and its disable command, read once (through the read guard, the
// command found by its hash) and kept: the table does not change while the game runs. The
// command is called under the fault guard (natives.h): one that crashes is called no more.
class GameControls {
 public:
  // Reads them again; false without a game or in a game of another build.
  bool load();
  bool loaded() const { return handler_ != nullptr; }
  // Disables every action for this frame; returns how many (fewer when the command failed).
  int disable_all() const;

 private:
  std::array<std::uint32_t, game::kControlActionCount> hashes_{};
  game::NativeHandler handler_ = nullptr;
};

class ControlHold {
 public:
  // The menu opened: the key or chord that opened it must not reach the game either.
  void opened(std::uint64_t now_ms);
  // The menu closed: holding back follows the navigation input that is still down.
  void closed() {
    after_close_ = true;
    navigation_was_down_ = false;
  }
  // Whether `tick` would do nothing now: no menu open, no closing left to follow, and the
  // held-back time passed.
  bool idle(bool menu_open, std::uint64_t now_ms) const {
    return !menu_open && !after_close_ && now_ms >= controls_held_back_until();
  }
  // A menu closed and the navigation input still down since is being followed.
  bool following_close() const { return after_close_; }
  // One tick; `buttons` are the controller's, `menu_chord` the buttons of the menu chord.
  // Returns the number of control actions disabled this frame.
  int tick(bool menu_open, const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint16_t menu_chord,
           std::uint64_t now_ms);

 private:
  bool after_close_ = false;
  bool navigation_was_down_ = false;
  GameControls controls_;
};

// A navigation key (kNavigationKeys) or navigation button (D-pad, LB, RB, A, B, or one of
// `menu_chord`) is down.
bool navigation_down(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint16_t menu_chord);

// Disables all of the game's player control actions for this frame, reading them afresh;
// returns how many (0 without a game).
int disable_game_controls();

}  // namespace korvex
