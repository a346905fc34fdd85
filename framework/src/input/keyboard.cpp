#include "framework/src/input/keyboard.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/imports.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/shared_input.h"

namespace korvex {

namespace shared_input_state {
constinit std::atomic<std::uint64_t> g_held_back_until{0};
constinit std::atomic<bus::Block*> g_shared{nullptr};
}  // namespace shared_input_state
using shared_input_state::g_held_back_until;
using shared_input_state::g_shared;

namespace {

constinit std::atomic<std::uint8_t> g_source{0};
constinit std::atomic<std::uint32_t> g_press_counts[256] = {};
constinit std::atomic<int> g_shared_slot{-1};

// The press counters in force: the bus block's once joined, else this copy's.
void count_press(std::uint8_t vk) {
  if (bus::Block* b = g_shared.load(std::memory_order_acquire))
    bus::count_press(*b, vk);
  else
    g_press_counts[vk].fetch_add(1, std::memory_order_relaxed);
}
std::uint32_t press_count(std::uint8_t vk) {
  if (const bus::Block* b = g_shared.load(std::memory_order_acquire)) return bus::press_count(*b, vk);
  return g_press_counts[vk].load(std::memory_order_relaxed);
}

// Whether bit 7 of any byte of `half` differs from the byte of `kept` (the copy kept before,
// bytes 0x80 or 0): every byte's difference gathered first, its bits 7 looked at once.
bool down_keys_differ(const std::uint8_t* half, const std::uint8_t* kept) {
#if defined(__SSE2__)
  __m128i diff = _mm_setzero_si128();
  for (std::size_t i = 0; i < game::kKeyHalfBytes; i += 16)
    diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(half + i)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(kept + i))));
  return _mm_movemask_epi8(diff) != 0;
#else
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < game::kKeyHalfBytes; ++i) diff |= static_cast<std::uint8_t>(half[i] ^ kept[i]);
  return (diff & 0x80) != 0;
#endif
}

bool either_down(const KeyboardSnapshot& s, std::uint8_t generic, std::uint8_t left, std::uint8_t right) {
  return s.vk_down(generic) || s.vk_down(left) || s.vk_down(right);
}

// Whether the foreground window belongs to this process, asked through the window functions.
[[gnu::noinline]] bool window_of_this_process_in_front(const WindowFunctions& window) {
  const MemoryFunctions* memory = memory_functions();
  if (memory == nullptr) return false;
  void* foreground = window.foreground_window();
  if (foreground == nullptr) return false;
  std::uint32_t owner = 0;
  window.window_thread_process_id(foreground, &owner);
  return owner != 0 && owner == memory->current_process_id();
}

// True when the foreground window belongs to this process. Missing functions count as another
// window in front: keys typed elsewhere must never reach the framework.
[[gnu::always_inline]] inline bool game_window_in_front() {
  const WindowFunctions* window = window_functions();
  return window != nullptr && window_of_this_process_in_front(*window);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Keyboard

std::string_view keyboard_source_name(KeyboardSource source) {
  switch (source) {
    case KeyboardSource::Async:
      return "async";
    case KeyboardSource::GameTable:
      return "game_table";
    case KeyboardSource::None:
      break;
  }
  return "none";
}

bool KeyboardSnapshot::any_down() const {
  for (std::uint8_t b : state)
    if ((b & 0x80) != 0) return true;
  return false;
}

void KeyboardSnapshot::clear() {
  state.fill(0);
  pressed.fill(0);
  source = KeyboardSource::None;
}

bool key_down(const KeyboardSnapshot& snapshot, std::uint8_t key) {
  const std::uint8_t vk = key_virtual_code(key);
  return vk != 0 && snapshot.vk_down(vk);
}

bool ctrl_down(const KeyboardSnapshot& s) { return either_down(s, kVkCtrl, kVkLeftCtrl, kVkRightCtrl); }
bool shift_down(const KeyboardSnapshot& s) { return either_down(s, kVkShift, kVkLeftShift, kVkRightShift); }
bool alt_down(const KeyboardSnapshot& s) { return either_down(s, kVkAlt, kVkLeftAlt, kVkRightAlt); }

bool chord_down(const KeyboardSnapshot& s, KeyChord chord) {
  return key_down(s, chord.key()) && ctrl_down(s) == chord.ctrl() && shift_down(s) == chord.shift() &&
         alt_down(s) == chord.alt();
}

KeyboardReader::KeyboardReader() { seed(); }

void KeyboardReader::seed() {
  // Presses counted before this copy started (or before it moved to the bus's counters) are
  // not its presses.
  counters_ = g_shared.load(std::memory_order_acquire);
  for (int vk = 0; vk < 256; ++vk) seen_[vk] = press_count(static_cast<std::uint8_t>(vk));
}

// Inlined into both reads: the runtime's read every tick pays no call for it.
[[gnu::always_inline]] inline void KeyboardReader::read_into(KeyboardSnapshot& out, bool own) {
  if (counters_ != g_shared.load(std::memory_order_acquire)) [[unlikely]]
    seed();
  KeyboardSource source = KeyboardSource::GameTable;
  if (game_window_in_front()) {
    source = read_async_alone(out);
  } else if (!read_game_table(out, own)) [[unlikely]] {
    source = read_nothing(out);
  }
  out.source = source;
  g_source.store(static_cast<std::uint8_t>(source), std::memory_order_relaxed);
}

KeyboardSource KeyboardReader::read_async_alone(KeyboardSnapshot& out) {
  repeated_ = false;
  out.clear();
  read_async(out);
  forget_table();  // the game's table may move on meanwhile unwatched: copy it afresh
  return KeyboardSource::Async;
}

KeyboardSource KeyboardReader::read_nothing(KeyboardSnapshot& out) {
  repeated_ = false;
  out.clear();  // no source answered: every key reads as up
  forget_table();
  return KeyboardSource::None;
}

void KeyboardReader::forget_table() {
  table_valid_ = false;
  table_kept_ = false;
  own_ = nullptr;
}

void KeyboardReader::read_async(KeyboardSnapshot& out) {
  const GetAsyncKeyStateFn key_state = window_functions()->async_key_state;
  for (int vk = kFirstAsyncVk; vk <= kLastAsyncVk; ++vk) {
    const std::int16_t r = key_state(vk);
    if (r < 0) out.state[vk] = 0x80;
    if ((r & 1) != 0) count_press(static_cast<std::uint8_t>(vk));
    // A press another copy's read consumed shows in the counter even without the low bit.
    const std::uint32_t count = press_count(static_cast<std::uint8_t>(vk));
    if (count != seen_[vk]) {
      seen_[vk] = count;
      out.pressed[vk >> 6] |= std::uint64_t{1} << (vk & 63);
    }
  }
}

// Leaves `repeated_` as it was when it returns false (the caller's fallback sets it).
[[gnu::always_inline]] inline bool KeyboardReader::read_game_table(KeyboardSnapshot& out, bool own) {
  const std::uint64_t base = known_game_base();  // nothing at fixed offsets in another build
  if (base == 0) return false;
  // The index and the buffer lie together below the pad state: one stretch for the reads.
  constexpr std::size_t kHalvesAt = game::globals::kKeyBuffer - game::globals::kKeyBufferIndex;
  static_assert(game::globals::kKeyBufferIndex + sizeof(std::uint32_t) <= game::globals::kKeyBuffer);
  const GuardedStretch<kHalvesAt + sizeof(game::KeyBuffer)> table(
      reinterpret_cast<const void*>(base + game::globals::kKeyBufferIndex), table_mapped_);
  std::uint32_t before = 0;
  if (!table.read(0, before)) return false;
  bool changed = false;
  if (!table_valid_ || base != table_base_ || before != table_index_) {
    // First the half the index selects alone (the game writes the other one, then flips), only
    // looked at: while every key is as kept (a flip with the same keys down), nothing is copied.
    alignas(16) std::uint8_t scratch[game::kKeyHalfBytes];
    bool differs = false;
    if (!table.look(kHalvesAt + (before & 1) * game::kKeyHalfBytes, sizeof scratch, scratch,
                    [&](const std::uint8_t* half) { differs = down_keys_differ(half, table_half_.data()); }))
      return false;
    if (differs) [[unlikely]] {
      if (!copy_changed_half(base, before, changed)) return false;
    } else {
      std::uint32_t after = 0;
      if (!table.read(0, after)) return false;
      if (before == after) [[likely]] {
        table_base_ = base;
        table_index_ = after;
        table_valid_ = true;
      } else if (!copy_moving_table(base, changed)) {
        return false;
      }
    }
  }
  // A flip of the game's halves with every key as it was reads as the same snapshot (and with
  // the index unmoved nothing was copied: the same too).
  repeated_ = table_kept_ && !changed;
  table_kept_ = true;
  if (repeated_ && own && own_ == &out) return true;  // it holds the kept half already, and no press mark
  out.state = table_half_;
  out.pressed = {};
  own_ = own ? &out : nullptr;
  return true;
}

bool KeyboardReader::copy_changed_half(std::uint64_t base, std::uint32_t before, bool& changed) {
  const auto* index_at = reinterpret_cast<const void*>(base + game::globals::kKeyBufferIndex);
  const auto* half_at = reinterpret_cast<const std::uint8_t*>(base + game::globals::kKeyBuffer) +
                        (before & 1) * game::kKeyHalfBytes;
  alignas(16) std::uint8_t current[game::kKeyHalfBytes];
  std::uint32_t after = 0;
  if (!guarded_copy(current, half_at, sizeof current)) return false;
  changed = down_keys_differ(current, table_half_.data());  // from the copy: worth keeping only if steady
  if (!guarded_copy(&after, index_at, sizeof after)) return false;
  if (before != after) return copy_moving_table(base, changed);
  if (changed) keep_half(current);
  table_base_ = base;
  table_index_ = after;
  table_valid_ = true;
  return true;
}

void KeyboardReader::read(KeyboardSnapshot& out) { read_into(out, false); }

void KeyboardReader::read_own(KeyboardSnapshot& own) { read_into(own, true); }

void KeyboardReader::keep_half(const std::uint8_t* half) {
  for (std::size_t vk = 0; vk < game::kKeyHalfBytes; ++vk) table_half_[vk] = half[vk] & 0x80;
}

bool KeyboardReader::copy_moving_table(std::uint64_t base, bool& changed) {
  const auto* index_at = reinterpret_cast<const void*>(base + game::globals::kKeyBufferIndex);
  const auto* buffer_at = reinterpret_cast<const void*>(base + game::globals::kKeyBuffer);
  std::uint32_t before = 0, after = 0;
  game::KeyBuffer buffer;
  // Both halves, again until the index holds still (with the first copy, 4 in all).
  for (int attempt = 1; attempt < kKeyTableCopies; ++attempt) {
    if (!guarded_copy(&before, index_at, sizeof before)) return false;
    if (!guarded_copy(&buffer, buffer_at, sizeof buffer)) return false;
    if (!guarded_copy(&after, index_at, sizeof after)) return false;
    if (before == after) break;
  }
  const std::uint8_t* half = buffer.halves[after & 1];
  changed = down_keys_differ(half, table_half_.data());
  if (changed) keep_half(half);
  table_base_ = base;
  table_index_ = after;
  table_valid_ = before == after;
  return true;
}

KeyboardSource keyboard_source() { return static_cast<KeyboardSource>(g_source.load(std::memory_order_relaxed)); }

void show_keyboard_source(std::uint8_t& shown) {
  const auto source = keyboard_source();
  const auto value = static_cast<std::uint8_t>(source);
  if (value == 0 || value == shown) return;
  shown = value;
  log("hotkeys: reading the keyboard from {}", keyboard_source_name(source));
}

std::uint32_t key_press_count(std::uint8_t vk) { return press_count(vk); }

void share_input_in(bus::Block* block, int slot) {
  if (block != nullptr) {
    bus::ensure_press_counters(*block);
    bus::raise_held_back(*block, g_held_back_until.load(std::memory_order_acquire));
  }
  g_shared_slot.store(block != nullptr ? slot : -1, std::memory_order_relaxed);
  g_shared.store(block, std::memory_order_release);
}
bus::Block* shared_input_block() { return g_shared.load(std::memory_order_acquire); }
int shared_input_slot() { return g_shared_slot.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Held-back controls

void hold_back_controls_until(std::uint64_t until_ms) {
  std::uint64_t current = g_held_back_until.load(std::memory_order_relaxed);
  while (current < until_ms && !g_held_back_until.compare_exchange_weak(current, until_ms, std::memory_order_acq_rel)) {
  }
  if (bus::Block* b = g_shared.load(std::memory_order_acquire)) bus::raise_held_back(*b, until_ms);
}

bool controls_held_back(std::uint64_t now_ms, bool menu_open) {
  return menu_open || now_ms < controls_held_back_until();
}
#if defined(KORVEX_INPROC)
void reset_keyboard_for_tests() {
  g_source.store(0);
  for (auto& c : g_press_counts) c.store(0);
  g_held_back_until.store(0);
  g_shared.store(nullptr);
  g_shared_slot.store(-1);
}
#endif

}  // namespace korvex
