// Keyboard reading: one keyboard snapshot per tick, which hotkeys, the menu input driver and the
// pad menu chord all work from.
//
// Keyboard: 256 bytes by Windows virtual-key code, bit 7 = down. The source is chosen at every
// read: when the foreground window belongs to this process ("async"), GetAsyncKeyState is asked
// for every code 8-254 and its low bit also marks a press since the last read; otherwise
// ("game_table", also when there is no foreground window or the window functions are missing)
// the current half of the game's own double-buffered key table is copied: the half the buffer
// index selects, and when the index has moved by the time it is read again, both halves, up to 4
// copies in all, until it reads the same before and after. The game writes the half it is about
// to switch to, so while the index reads as it did after the last steady copy, the current half
// is the one already copied: the reader then reads only the index (guarded) and keeps its copy.
// A read that finds every key as the read before it did (the index unmoved, or the game's halves
// flipped with the same keys down) is a repeat, and a snapshot that only the reader writes (the
// runtime's) is not even written again. Without a game and without the window functions every
// key reads as up (source none). The source of the last read is process-wide.
//
// Input facts shared by every framework copy in the process: per-key press counters (a press
// one copy's read consumed is still seen by the others) and the time until which the game's
// controls are held back (only ever raised). They live in this copy's memory until it joins the
// bus, in the bus block after (shared_input.h).
//
// Snapshots are taken on the tick's thread; nothing here allocates once a reader exists.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/engine/bus_input.h"
#include "framework/src/game/win32_os.h"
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
  // The same for a snapshot that only this reader writes (the runtime's own): while the game's
  // table holds still, the snapshot the last such read filled from it is left as it is.
  void read_own(KeyboardSnapshot& own);
  // Whether the last read gave exactly what the read before it gave (both from the game's table,
  // its index unmoved or its current half as before): every key as it was and no press mark.
  bool repeated() const { return repeated_; }

 private:
  void read_into(KeyboardSnapshot& out, bool own);
  // The reads other than the game's table: from GetAsyncKeyState, and every key up.
  [[gnu::noinline]] KeyboardSource read_async_alone(KeyboardSnapshot& out);
  [[gnu::noinline]] KeyboardSource read_nothing(KeyboardSnapshot& out);
  void read_async(KeyboardSnapshot& out);
  bool read_game_table(KeyboardSnapshot& out, bool own);
  // A key differs from the kept copy in the half the index selected (`before`): copies that
  // half, and keeps it when the index held still while it was copied (else as
  // copy_moving_table); false when the table cannot be read.
  [[gnu::noinline]] bool copy_changed_half(std::uint64_t base, std::uint32_t before, bool& changed);
  // Keeps bit 7 of each byte of the current half just copied.
  [[gnu::noinline]] void keep_half(const std::uint8_t* half);
  // The index moved while its half was copied: copies both halves until it holds still (up to
  // 3 times more) and keeps the half it selects; false when the table cannot be read.
  // `changed`: whether a key differs from the copy kept before.
  [[gnu::noinline]] bool copy_moving_table(std::uint64_t base, bool& changed);
  void forget_table();
  void seed();
  std::array<std::uint32_t, 256> seen_{};
  // The current half of the game's key table (bit 7 of each byte) as last copied, and the
  // buffer index it was copied under; valid only after a copy whose index held still.
  alignas(16) std::array<std::uint8_t, 256> table_half_{};
  std::uint64_t table_base_ = 0;
  std::uint32_t table_index_ = 0;
  bool table_valid_ = false;
  bool table_kept_ = false;  // the last read gave `table_half_`
  bool repeated_ = false;
  const KeyboardSnapshot* own_ = nullptr;  // the own snapshot holding `table_half_`, if any
  const void* counters_ = nullptr;  // the counters `seen_` follows (null: this copy's own)
  os::KeptMappedAnswer table_mapped_;  // whether the game's key table lies in mapped memory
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

// This copy's held-back time and the bus block once joined (kept in keyboard.cpp).
namespace shared_input_state {
extern std::atomic<std::uint64_t> g_held_back_until;
extern std::atomic<bus::Block*> g_shared;
}  // namespace shared_input_state

// The later of this copy's held-back time and the block's. Inline: the menus read it on every
// tick.
inline std::uint64_t controls_held_back_until() {
  const std::uint64_t own = shared_input_state::g_held_back_until.load(std::memory_order_acquire);
  const bus::Block* b = shared_input_state::g_shared.load(std::memory_order_acquire);
  const std::uint64_t shared = b != nullptr ? bus::held_back_until(*b) : 0;
  return own > shared ? own : shared;
}

// Held back while a menu of this copy is open, and until the held-back time has passed.
bool controls_held_back(std::uint64_t now_ms, bool menu_open);

#if defined(KORVEX_INPROC)
// Tests: forget the press counters, the held-back time and the source.
void reset_keyboard_for_tests();
#endif

}  // namespace korvex
