#include "framework/src/menu_driver/control_hold.h"

#include "framework/src/game/game_read.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"
#include "framework/src/menu_driver/input_driver.h"

namespace korvex {

bool navigation_down(const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint16_t menu_chord) {
  if ((buttons & (kNavigationButtons | menu_chord)) != 0) return true;
  for (std::uint8_t vk : kNavigationKeys)
    if (keyboard.vk_down(vk)) return true;
  return false;
}

void ControlHold::opened(std::uint64_t now_ms) {
  (void)controls_.load();  // afresh at every opening
  after_close_ = false;
  navigation_was_down_ = false;
  hold_back_controls_until(now_ms + kHoldBackMs);
}

int ControlHold::tick(bool menu_open, const KeyboardSnapshot& keyboard, std::uint16_t buttons, std::uint16_t menu_chord,
                      std::uint64_t now_ms) {
  // A copy holding the controls back keeps the shared time ahead, so that the other copies
  // (the chord host's pad snapshot among them) know while a menu of any mod is open.
  if (menu_open) hold_back_controls_until(now_ms + kHoldBackMs);
  if (!menu_open && after_close_) {
    // Raised on every frame a navigation input is down, and once more on the frame that sees
    // the last one released: 350 ms from then.
    const bool down = navigation_down(keyboard, buttons, menu_chord);
    if (down || navigation_was_down_) hold_back_controls_until(now_ms + kHoldBackMs);
    navigation_was_down_ = down;
    if (!down) after_close_ = false;
  }
  if (!menu_open && now_ms >= controls_held_back_until()) return 0;
  if (!controls_.loaded() && !controls_.load()) return 0;
  return controls_.disable_all();
}

bool GameControls::load() {
  handler_ = nullptr;
  // The table is copied through the read guard: a game of another layout disables nothing.
  const std::optional<game::ControlActionTable> table =
      read_game_global<game::ControlActionTable>(game::globals::kControlActions);
  if (!table) return false;
  for (int i = 0; i < game::kControlActionCount; ++i) hashes_[static_cast<std::size_t>(i)] = table->hashes[i];
  // Found by its hash in the game's code: a game of another build calls nothing.
  handler_ = reinterpret_cast<game::NativeHandler>(native_handler(game::natives::kDisableControl.hash));
  return handler_ != nullptr;
}

int GameControls::disable_all() const {
  if (handler_ == nullptr) return 0;
  // Each call (control group 0, action hash, 1) goes through the fault guard as every game call
  // does: a command that crashes is abandoned where it faulted, logged once and not called again.
  // One argument list for all of them, the action's hash changed in it (the game copies the
  // list it is handed, so a call never changes it).
  int disabled = 0;
  NativeArgs args;
  args.push_i32(0).push_u32(0).push_bool(true);
  for (std::uint32_t hash : hashes_) {
    args.set(1, hash);
    if (call_native(game::natives::kDisableControl, args, game::kResultNone).is_error()) break;
    ++disabled;
  }
  return disabled;
}

int disable_game_controls() {
  GameControls controls;
  controls.load();
  return controls.disable_all();
}

}  // namespace korvex
