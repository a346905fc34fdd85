// Operations on a bus block: taking a mod slot, the heartbeat, publishing exports, leaving,
// listing mods and exports, posting and reading events, and the shared menu table.
//
// `BlockView` pairs the block with the host's lock service; every operation that touches the
// slots, exports, events, menu table or the sequence number holds the bus lock only for short
// copies. Taking the bus lock is bounded as the runtime's own locks are (lock_wait.h): a lock
// word that stays held (its holder died, or a mod wrote over it) is waited for once, then passed
// by, and each operation then does without: a read answers nothing (false), a write is not made,
// and leaving clears this copy's own fields with single atomic stores instead. Readers copy what they need under the lock and check it afterwards: names are read to
// the first NUL and must be UTF-8, markers and lengths are bounded, so a block written by a
// foreign or buggy mod yields empty or skipped entries and never a read outside the block.
// Word-sized fields are accessed atomically (other mods write the heartbeat without the lock).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework-rt/src/engine/bus_layout.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/lock_wait.h"
#include "framework-rt/src/host/memory.h"

namespace korvex::bus {

struct BlockView {
  Block* block = nullptr;
  LockFn lock = nullptr;
  LockFn unlock = nullptr;
  SleepFn sleep = nullptr;      // between rounds of the bounded wait (may be null)
  LockWatch* watch = nullptr;   // this copy's knowledge of the lock word (null: none kept)

  bool valid() const { return block != nullptr && lock != nullptr && unlock != nullptr; }
};

// The bus lock for the scope, when it could be taken: test `taken()` before touching what it
// guards.
class BusLock {
 public:
  explicit BusLock(const BlockView& view);
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;
  bool taken() const { return taken_; }

 private:
  const BlockView& view_;
  bool taken_ = false;
};

// Whether this copy found the bus lock word held for a whole wait and has not seen it free since.
inline bool bus_lock_stuck(const BlockView& view) {
  return view.watch != nullptr && view.watch->stuck.load(std::memory_order_relaxed) != 0;
}

// Relaxed atomic access to the block's words.
inline std::uint64_t load(const std::uint64_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }
inline std::uint32_t load(const std::uint32_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }
inline std::uint16_t load(const std::uint16_t& w) { return __atomic_load_n(&w, __ATOMIC_RELAXED); }
inline void store(std::uint64_t& w, std::uint64_t v) { __atomic_store_n(&w, v, __ATOMIC_RELAXED); }
inline void store(std::uint32_t& w, std::uint32_t v) { __atomic_store_n(&w, v, __ATOMIC_RELAXED); }
inline void store(std::uint16_t& w, std::uint16_t v) { __atomic_store_n(&w, v, __ATOMIC_RELAXED); }

// Writes a new block's header: magic, version 1, size, next sequence 1, then ready 1.
void create_header(Block& block);
// Magic "KRVXBUS1", version 1, size 262,144 and ready 1. Run on every tick (the heartbeat): the
// magic as one word, version and size (little-endian, side by side) as another, then ready.
inline bool header_reads_right(const Block& block) {
  const Header& h = block.header;
  std::uint64_t magic;
  __builtin_memcpy(&magic, kMagic, 8);
  constexpr std::uint64_t kVersionAndSize = std::uint64_t{kBlockSize} << 32 | kVersion;
  static_assert(offsetof(Header, size) == offsetof(Header, version) + 4);
  return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(h.magic), __ATOMIC_RELAXED) == magic &&
         __atomic_load_n(reinterpret_cast<const std::uint64_t*>(&h.version), __ATOMIC_RELAXED) == kVersionAndSize &&
         __atomic_load_n(&h.ready, __ATOMIC_ACQUIRE) == 1;
}

struct SlotTaken {
  int slot = -1;  // -1: every slot is taken, or (lock_held) the bus lock stayed held
  std::uint32_t generation = 0;
  bool lock_held = false;
};
// Under the lock: this package's slot when it has one, else the first free one; writes name,
// version, the next generation (never 0), last seen and the command entry.
SlotTaken take_slot(const BlockView& view, std::string_view package, std::string_view version, std::uint64_t now_ms,
                    std::uint64_t command_entry);

// True while `slot` still carries `generation` (a reloaded copy has not taken it over).
inline bool slot_is_ours(const Block& block, int slot, std::uint32_t generation) {
  return slot >= 0 && slot < kSlotCount && load(block.slots[slot].generation) == generation;
}
// Heartbeat: last seen = now, without the lock, only while the slot (this copy's, taken with
// `generation`) still carries that generation.
inline void heartbeat(Slot& own, std::uint32_t generation, std::uint64_t now_ms) {
  if (load(own.generation) == generation) store(own.last_seen_ms, now_ms);
}
inline void heartbeat(const BlockView& view, int slot, std::uint32_t generation, std::uint64_t now_ms) {
  if (slot >= 0 && slot < kSlotCount) heartbeat(view.block->slots[slot], generation, now_ms);
}

// Running: a non-zero command entry and last seen less than 5000 ms ago (a future last seen
// counts as 0 ms ago).
inline bool running_at(std::uint64_t now_ms, std::uint64_t last_seen_ms, std::uint64_t command_entry) {
  const std::uint64_t ago = now_ms > last_seen_ms ? now_ms - last_seen_ms : 0;
  return command_entry != 0 && ago < kRunningWithinMs;
}
inline bool slot_running(const Slot& slot, std::uint64_t now_ms) {
  return running_at(now_ms, load(slot.last_seen_ms), load(slot.command_entry));
}

// For a reader holding the lock: calls `visit(entry, marker)` for every export entry whose
// marker names a slot (1 to 64), in table order. Most of the table is free, so the markers are
// read sixteen at a time and a group of free entries costs one test. Each marker is loaded again
// for its own test: an entry freed in between by a lockless leave (below) is passed over.
template <class Visit>
void for_each_live_export(const Block& block, Visit&& visit) {
  constexpr int kGroup = 16;
  static_assert(kExportCount % kGroup == 0);
  for (int i = 0; i < kExportCount; i += kGroup) {
    const Export* group = &block.exports[i];
    std::uint32_t any = 0;
#pragma GCC unroll 16
    for (int j = 0; j < kGroup; ++j) any |= load(group[j].owner);
    if (any == 0) continue;
    for (int j = 0; j < kGroup; ++j) {
      const std::uint16_t marker = load(group[j].owner);
      if (marker >= 1 && marker <= kSlotCount) visit(group[j], marker);
    }
  }
}

struct PublishedExport {
  std::uint8_t kind;
  std::string_view name;
  std::string_view value;
};
// Under the lock: frees this slot's export entries, then fills free entries in order until
// none is left. Returns how many were written (0 when the slot is no longer ours, -1 when the
// lock stayed held and nothing was changed).
inline constexpr int kLockHeld = -1;
int publish_exports(const BlockView& view, int slot, std::uint32_t generation, std::span<const PublishedExport> list);

// Stopping: under the lock, when the slot is still ours, zeroes its command entry and last
// seen, frees its export entries and its menu-table entries, and clears its key set. Name and
// generation stay. When the lock stays held the same fields are cleared with single atomic
// stores, each a field only this slot owns: no peer can call into the copy once it is gone.
void leave(const BlockView& view, int slot, std::uint32_t generation);

// A text copied out of the block: plain data, so that lists kept between ticks never allocate.
template <std::size_t N>
struct FixedText {
  char bytes[N] = {};
  std::uint32_t length = 0;
  std::string_view view() const { return std::string_view(bytes, length); }
  void set(std::string_view text) {
    length = static_cast<std::uint32_t>(text.size() < N ? text.size() : N);
    if (length > 0) __builtin_memcpy(bytes, text.data(), length);
  }
  bool operator==(std::string_view text) const { return view() == text; }
};

struct ModInfo {
  int slot;
  FixedText<kNameField> name;
  FixedText<kVersionField> version;
  std::uint32_t generation;
  std::uint64_t command_entry;
  bool running;
};
// Running: last seen less than 5000 ms ago (a future last seen counts as 0 ms ago) and a
// non-zero command entry. Both lists replace the contents of `out` (whose capacity is kept);
// false when the lock stayed held (`out` is then empty).
bool list_mods(const BlockView& view, std::uint64_t now_ms, Vec<ModInfo>& out);

struct ExportInfo {
  int owner_slot;
  FixedText<kNameField> owner;
  FixedText<kNameField> name;
  FixedText<kValueField> value;
  std::uint8_t kind;
  bool owner_running;
};
// Every live export, or with `kinds` only those whose kind k has bit k set (kind 3 and 4 entries:
// `(1u << 3) | (1u << 4)`); the others are passed over before their texts are read.
inline constexpr std::uint32_t kAllKinds = ~0u;
constexpr std::uint32_t kinds_of(ExportKind a, ExportKind b) {
  return (1u << static_cast<unsigned>(a)) | (1u << static_cast<unsigned>(b));
}
bool list_exports(const BlockView& view, std::uint64_t now_ms, Vec<ExportInfo>& out, std::uint32_t kinds = kAllKinds);

// Posts one event (name cut to 47 bytes, payload of at most 448 bytes); false when too long or
// when the lock stayed held.
bool post_event(const BlockView& view, int sender_slot, std::string_view name, std::span<const std::uint8_t> payload);

// The next event sequence number (a new cursor: events posted before are never read); read
// without the lock when it stays held (one atomic load).
std::uint64_t event_cursor_now(const BlockView& view);

struct ReceivedEvent {
  FixedText<kNameField> name;
  FixedText<kNameField> sender;  // empty when the marker names no slot
  int sender_slot;               // -1 when the marker names no slot
  std::uint32_t length;
  std::uint8_t payload[kPayloadMax];
  std::span<const std::uint8_t> bytes() const { return {payload, length}; }
};
struct EventRead {
  std::uint64_t lost = 0;
  bool cursor_reset = false;  // the cursor was ahead of the ring: moved back, nothing read
  bool lock_held = false;     // the lock stayed held: nothing read, the cursor left for later
};
// Whether events were posted since `cursor` (or the sequence number moved otherwise): one load,
// without the lock, so that a tick with nothing new takes no lock.
inline bool events_waiting(const BlockView& view, std::uint64_t cursor) {
  return __atomic_load_n(&view.block->header.next_sequence, __ATOMIC_ACQUIRE) != cursor;
}
// Reads every event from `cursor` to the next sequence number; the newest 256 at most, the
// rest counted as lost. `cursor` becomes the next sequence number. Appends to `out`.
EventRead read_events(const BlockView& view, std::uint64_t& cursor, Vec<ReceivedEvent>& out);

}  // namespace korvex::bus
