/*
 * Carries out the operations on a block of memory shared between mods: slots, exports and an event
 * ring. Each one takes the lock through a scope object and must test whether it was obtained; most
 * give up if not, while leaving goes on with atomic stores. Slots are named elsewhere in the block
 * by a marker, the slot index plus one, so zero can mean free. A slot's generation ties it to the
 * copy that took it, and publishing and leaving check it before they change anything.
 */
#include "framework-rt/src/engine/bus_block.h"

#include "framework-rt/src/engine/bus_text.h"

namespace korvex::bus {

namespace {

std::uintptr_t* lock_word(Block& block) { return reinterpret_cast<std::uintptr_t*>(&block.header.lock); }

bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A copy of a fixed field taken under the lock, read afterwards.
template <std::size_t N>
struct FieldCopy {
  char bytes[N];
  // Text is checked and used from one private copy, so a writer that ignores the lock can't change
  // it between the two steps.
  explicit FieldCopy(const char* field) { __builtin_memcpy(bytes, field, N); }
  std::string_view text() const { return read_field(bytes, N); }
};

// Frees by marker alone and doesn't look at the generation, so callers confirm with `slot_is_ours`
// first; otherwise a copy that was replaced would free its successor's exports.
void free_exports_of(Block& b, int slot) {
  const auto marker = static_cast<std::uint16_t>(slot + 1);
  for (Export& e : b.exports)
    if (load(e.owner) == marker) store(e.owner, 0);
}

}  // namespace

BusLock::BusLock(const BlockView& view) : view_(view) {
  // Stands in when the view keeps no watch; what the wait learns about the lock is then forgotten
  // with this scope.
  LockWatch none{};
  LockWatch& watch = view_.watch != nullptr ? *view_.watch : none;
  // Free a moment ago: the service waits at most for a holder that is about to go.
  taken_ = wait_until_free(*lock_word(*view_.block), watch, view_.sleep);
  if (taken_) view_.lock(lock_word(*view_.block));
}

BusLock::~BusLock() {
  // A lock that was not obtained belongs to someone else or is stuck, so it must not be released
  // here.
  if (!taken_) return;
  view_.unlock(lock_word(*view_.block));
  if (view_.watch != nullptr) note_release(*view_.watch);
}

void create_header(Block& block) {
  Header& h = block.header;
  __builtin_memcpy(h.magic, kMagic, 8);
  store(h.version, kVersion);
  store(h.size, static_cast<std::uint32_t>(kBlockSize));
  store(h.next_sequence, 1);
  // Stored last, with release order. `header_reads_right` loads `ready` with acquire order, so a
  // peer that sees 1 there also sees the fields written above.
  __atomic_store_n(&h.ready, 1u, __ATOMIC_RELEASE);
}

SlotTaken take_slot(const BlockView& view, std::string_view package, std::string_view version, std::uint64_t now_ms,
                    std::uint64_t command_entry) {
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken()) return {.lock_held = true};
  int chosen = -1;
  for (int s = 0; s < kSlotCount && chosen < 0; ++s) {
    Slot& slot = b.slots[s];
    if (load(slot.generation) == 0) continue;
    const FieldCopy<kNameField> name(slot.name);
    // A slot keeps its name after `leave`, so a package that returns finds its old slot again. An
    // empty package name matches nothing and always needs an unused slot.
    if (name.text() == package && !package.empty()) chosen = s;
  }
  // Only a slot with generation 0, one never taken, counts as free. Slots whose mod has left are
  // not given to other packages.
  for (int s = 0; s < kSlotCount && chosen < 0; ++s)
    if (load(b.slots[s].generation) == 0) chosen = s;
  if (chosen < 0) return {};
  Slot& slot = b.slots[chosen];
  std::uint32_t generation = load(slot.generation) + 1;
  // 0 marks an unused slot, so the counter goes from 0xFFFFFFFF to 1.
  if (generation == 0) generation = 1;
  write_field(slot.name, kNameField, package);
  write_field(slot.version, kVersionField, version);
  // From here on `slot_is_ours` is false for an earlier copy in this slot, so its heartbeat,
  // publishing and leaving no longer have an effect.
  store(slot.generation, generation);
  store(slot.last_seen_ms, now_ms);
  store(slot.command_entry, command_entry);
  return {chosen, generation};
}

int publish_exports(const BlockView& view, int slot, std::uint32_t generation, std::span<const PublishedExport> list) {
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken()) return kLockHeld;
  if (!slot_is_ours(b, slot, generation)) return 0;
  // Freeing first makes each call a full replacement, lets the new list reuse the old entries, and
  // means an empty list withdraws everything.
  free_exports_of(b, slot);
  int written = 0;
  // `next` never moves back, so the whole list is placed in a single pass over the table. When the
  // table is full, the rest of the list is dropped and the return value shows how many fitted.
  int next = 0;
  for (const PublishedExport& x : list) {
    while (next < kExportCount && load(b.exports[next].owner) != 0) ++next;
    if (next >= kExportCount) break;
    Export& e = b.exports[next];
    e.kind = x.kind;
    write_field(e.name, kNameField, x.name);
    write_field(e.value, kValueField, x.value);
    store(e.owner, static_cast<std::uint16_t>(slot + 1));
    ++written;
  }
  return written;
}

void leave(const BlockView& view, int slot, std::uint32_t generation) {
  Block& b = *view.block;
  {
    // Without the lock the fields below are still this slot's alone: each is cleared with one
    // atomic store, the command entry first so that no peer calls in any more.
    BusLock held(view);
    // Returns from the whole function, so a copy that was replaced doesn't clear the key set below
    // either: it now belongs to the new holder of the slot.
    if (!slot_is_ours(b, slot, generation)) return;
    store(b.slots[slot].command_entry, 0);
    store(b.slots[slot].last_seen_ms, 0);
    free_exports_of(b, slot);
    const auto marker = static_cast<std::uint16_t>(slot + 1);
    // The menu table is touched only when its own magic is present.
    if (same_bytes(b.menu_magic, kMenuMagic, 8))
      for (MenuEntry& m : b.menus)
        if (load(m.owner) == marker) store(m.owner, 0);
  }
  for (std::uint64_t& w : b.claims[slot].keys) __atomic_store_n(&w, 0, __ATOMIC_RELAXED);
}

bool list_mods(const BlockView& view, std::uint64_t now_ms, Vec<ModInfo>& out) {
  Block& b = *view.block;
  out.clear();
  BusLock held(view);
  if (!held.taken()) return false;
  for (int s = 0; s < kSlotCount; ++s) {
    const Slot& slot = b.slots[s];
    const std::uint32_t generation = load(slot.generation);
    if (generation == 0) continue;
    const FieldCopy<kNameField> name(slot.name);
    const FieldCopy<kVersionField> version(slot.version);
    const std::uint64_t entry = load(slot.command_entry);
    ModInfo& m = out.emplace_back();
    m.slot = s;
    m.name.set(name.text());
    m.version.set(version.text());
    m.generation = generation;
    m.command_entry = entry;
    // Uses the same `entry` value that is stored in the result, so the two agree. A mod that has
    // left is still listed, but as not running, because its command entry is 0.
    m.running = running_at(now_ms, load(slot.last_seen_ms), entry);
  }
  return true;
}

bool list_exports(const BlockView& view, std::uint64_t now_ms, Vec<ExportInfo>& out, std::uint32_t kinds) {
  Block& b = *view.block;
  out.clear();
  BusLock held(view);
  if (!held.taken()) return false;
  for_each_live_export(b, [&](const Export& e, std::uint16_t marker) {
    // A kind of 32 or more has no bit in the mask and shifting by it would be undefined, so it is
    // listed only when all kinds are wanted. With bits 3 and 4 set the mask is 24: kind 3 gives 24
    // >> 3 = 3, lowest bit set, and is kept; kind 5 gives 0 and is passed over.
    if (e.kind < 32 ? ((kinds >> e.kind) & 1u) == 0 : kinds != kAllKinds) return;
    const Slot& slot = b.slots[marker - 1];
    const FieldCopy<kNameField> owner(slot.name);
    const FieldCopy<kNameField> name(e.name);
    const FieldCopy<kValueField> value(e.value);
    ExportInfo& x = out.emplace_back();
    x.owner_slot = marker - 1;
    x.owner.set(owner.text());
    x.name.set(name.text());
    x.value.set(value.text());
    x.kind = e.kind;
    x.owner_running = running_at(now_ms, load(slot.last_seen_ms), load(slot.command_entry));
  });
  return true;
}

bool post_event(const BlockView& view, int sender_slot, std::string_view name, std::span<const std::uint8_t> payload) {
  if (payload.size() > kPayloadMax) return false;
  Block& b = *view.block;
  BusLock held(view);
  if (!held.taken()) return false;
  const std::uint64_t seq = load(b.header.next_sequence);
  // The ring position follows from the sequence number, so a new event overwrites the one posted
  // `kEventCount` earlier; with 256 places, event 300 goes to place 44.
  Event& e = b.events[seq % kEventCount];
  store(e.sender, static_cast<std::uint16_t>(sender_slot + 1));
  store(e.length, static_cast<std::uint16_t>(payload.size()));
  write_field(e.name, kNameField, name);
  if (!payload.empty()) __builtin_memcpy(e.payload, payload.data(), payload.size());
  store(e.sequence, seq);
  // Moved on last, once the event is complete. The lockless check in `events_waiting` looks at
  // this number alone; the event itself is read under the lock.
  store(b.header.next_sequence, seq + 1);
  return true;
}

std::uint64_t event_cursor_now(const BlockView& view) {
  BusLock held(view);
  if (!held.taken()) return __atomic_load_n(&view.block->header.next_sequence, __ATOMIC_ACQUIRE);
  return load(view.block->header.next_sequence);
}

EventRead read_events(const BlockView& view, std::uint64_t& cursor, Vec<ReceivedEvent>& out) {
  Block& b = *view.block;
  EventRead result;
  // Nothing posted since the last read (the usual tick): the sequence number alone says so,
  // without the lock. Anything else, a cursor ahead of the ring included, is read under it.
  if (!events_waiting(view, cursor)) return result;
  BusLock held(view);
  if (!held.taken()) {
    result.lock_held = true;
    return result;
  }
  const std::uint64_t end = load(b.header.next_sequence);
  // Must come before the subtraction below, which is unsigned and would wrap to a huge count of
  // lost events.
  if (cursor > end) {
    cursor = end;
    result.cursor_reset = true;
    return result;
  }
  std::uint64_t start = cursor;
  // With cursor 10, next number 300 and 256 places, 290 events were posted: 34 are lost and
  // reading starts at 44.
  if (end - cursor > kEventCount) {
    result.lost = end - cursor - kEventCount;
    start = end - kEventCount;
  }
  for (std::uint64_t s = start; s < end; ++s) {
    const Event& e = b.events[s % kEventCount];
    // The place doesn't hold the event expected there, so it is skipped, without being added to
    // `lost`.
    if (load(e.sequence) != s) continue;
    ReceivedEvent& r = out.emplace_back();
    const FieldCopy<kNameField> name(e.name);
    r.name.set(name.text());
    r.sender.set({});
    r.sender_slot = -1;
    const std::uint16_t marker = load(e.sender);
    if (marker >= 1 && marker <= kSlotCount) {
      // The name is looked up now, not when the event was posted, so it is that of the slot's
      // present holder.
      const FieldCopy<kNameField> sender(b.slots[marker - 1].name);
      r.sender.set(sender.text());
      r.sender_slot = marker - 1;
    }
    // The length is loaded once into a local and bounded there, so the copy below uses exactly the
    // value that was checked.
    std::uint32_t length = load(e.length);
    if (length > kPayloadMax) length = kPayloadMax;
    r.length = length;
    __builtin_memcpy(r.payload, e.payload, length);
  }
  // Reached only after a full read; when the lock stayed held the cursor is untouched and the next
  // call tries the same events again.
  cursor = end;
  return result;
}

}  // namespace korvex::bus
