/*
 * Tests the memory block that mods share to list themselves, publish exports, hold menu entries
 * and pass events. A mod first calls take_slot; the slot and generation it returns go into its
 * later calls, so an older copy of the same mod can be told apart. The list and read functions
 * copy what they find in the block into the caller's vectors. Several tests also write to the
 * block's fields directly, to act as a holder that never frees the lock or as a foreign mod that
 * leaves broken data.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_menus.h"
#include "framework-rt/src/engine/bus_text.h"
#include "framework-rt/src/engine/bus_values.h"
#include "tests/framework-rt/engine/bus_fixture.h"

namespace korvex::bus {
namespace {

using korvex::testing::OwnedBlock;

// Must not be zero: a slot whose command_entry is 0 reads as a mod that is not running.
constexpr std::uint64_t kEntry = 0x1234;

// The same number gives the same name, and the name is what take_slot recognizes a returning mod
// by.
std::string name_of(int i) { return "korvex-mod-" + std::to_string(i); }

TEST(BusSlots, TwoThreeAndSixtyFiveModsJoin) {
  OwnedBlock b;
  for (int i = 0; i < 64; ++i) {
    SlotTaken t = take_slot(b.view(), name_of(i), "0.1.0", 1000, kEntry);
    ASSERT_EQ(t.slot, i);
    EXPECT_EQ(t.generation, 1u);
  }
  // The 65th package finds every slot taken; a package that owns a slot still gets it back.
  EXPECT_EQ(take_slot(b.view(), "korvex-late", "0.1.0", 1000, kEntry).slot, -1);
  // Found by name although the table is full. The slot stays 2, the generation goes from 1 to 2
  // and the new version replaces the old, so the list below still has 64 mods and not 65.
  SlotTaken again = take_slot(b.view(), name_of(2), "0.2.0", 1000, kEntry);
  EXPECT_EQ(again.slot, 2);
  EXPECT_EQ(again.generation, 2u);
  Vec<ModInfo> mods;
  list_mods(b.view(), 1000, mods);
  ASSERT_EQ(mods.size(), 64u);
  EXPECT_EQ(mods[2].version.view(), "0.2.0");
  EXPECT_TRUE(mods[63].running);
}

// A lock word held by no one (set and never released: its holder died, or a mod wrote over it):
// every operation comes back, once after a bounded wait and then at once, with its answer for a
// lock it could not take; leaving still clears the copy's own fields. Free again, all works.
TEST(BusLockHeld, EveryOperationComesBackAndLeavingStillClearsWhatIsItsOwn) {
  OwnedBlock b;
  const SlotTaken me = take_slot(b.view(), "korvex-a", "1", 10, kEntry);
  const PublishedExport ex[] = {{3, "menu", "A"}, {1, "echo", ""}};
  ASSERT_EQ(publish_exports(b.view(), me.slot, me.generation, ex), 2);
  ASSERT_TRUE(hold_menu_entry(b.view(), me.slot, me.generation, 5000));
  const std::uint8_t payload[] = {3, 1};
  ASSERT_TRUE(post_event(b.view(), me.slot, "x.ping", payload));
  // The first event has sequence 1, so this cursor has exactly one event waiting.
  std::uint64_t cursor = 1;

  // Any value but 0 counts as held. All calls from here until the lock is set to 0 run into it.
  b.block().header.lock = 0x5A;
  Vec<ModInfo> mods;
  // Puts an entry in the list first, so that the empty check shows that a failed call clears old
  // results.
  mods.emplace_back();
  EXPECT_FALSE(list_mods(b.view(), 20, mods));
  EXPECT_TRUE(mods.empty());
  EXPECT_TRUE(bus_lock_stuck(b.view()));
  Vec<ExportInfo> exports;
  EXPECT_FALSE(list_exports(b.view(), 20, exports));
  EXPECT_TRUE(exports.empty());
  EXPECT_FALSE(read_chord_election(b.view(), 20).has_value());
  Vec<ReceivedEvent> events;
  EXPECT_TRUE(read_events(b.view(), cursor, events).lock_held);
  EXPECT_EQ(cursor, 1u);  // left for a later read
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(post_event(b.view(), me.slot, "x.ping", payload));
  // A failed post uses up no sequence number, so readers do not count a lost event. The cursor for
  // a new reader can still be had while the lock is held.
  EXPECT_EQ(b.block().header.next_sequence, 2u);
  EXPECT_EQ(event_cursor_now(b.view()), 2u);
  EXPECT_TRUE(take_slot(b.view(), "korvex-b", "1", 20, kEntry).lock_held);
  // The slot that korvex-b would have taken is untouched: generation 0 means that it was never
  // used.
  EXPECT_EQ(b.block().slots[1].generation, 0u);
  EXPECT_EQ(publish_exports(b.view(), me.slot, me.generation, ex), kLockHeld);
  EXPECT_FALSE(hold_menu_entry(b.view(), me.slot, me.generation, 6000));
  // The refused call leaves the old expiry of 5000 in place instead of writing 6000.
  EXPECT_EQ(b.block().menus[0].expiry_ms, 5000u);
  EXPECT_FALSE(other_menu_open(b.view(), me.slot + 1, 20));
  EXPECT_FALSE(move_menu_first(b.view(), me.slot, me.generation));
  // Leaving must work without the lock, or a mod that unloads would leave an entry address behind
  // for others to call.
  leave(b.view(), me.slot, me.generation);
  EXPECT_EQ(b.block().slots[0].command_entry, 0u);
  EXPECT_EQ(b.block().slots[0].last_seen_ms, 0u);
  EXPECT_EQ(b.block().exports[0].owner, 0u);
  EXPECT_EQ(b.block().exports[1].owner, 0u);
  EXPECT_EQ(b.block().menus[0].owner, 0u);
  EXPECT_EQ(b.block().header.lock, 0x5Au);  // never written by a taker that did not take it

  b.block().header.lock = 0;
  // The cursor did not move during the failed read, so the event posted before the lock was held
  // is still delivered.
  EXPECT_TRUE(read_events(b.view(), cursor, events).lock_held == false);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(bus_lock_stuck(b.view()));
  // Leaving kept the name in the slot, so the mod gets slot 0 again and its generation goes from 1
  // to 2.
  EXPECT_EQ(take_slot(b.view(), "korvex-a", "1", 30, kEntry).generation, 2u);
  EXPECT_EQ(b.block().header.lock, 0u);
}

TEST(BusSlots, GenerationsWrapToOneAndAStaleCopyTouchesNothing) {
  OwnedBlock b;
  SlotTaken first = take_slot(b.view(), "korvex-a", "1", 10, kEntry);
  // The next step up from here would be 0, which marks an unused slot, so the count must go on at
  // 1.
  b.block().slots[first.slot].generation = 0xFFFFFFFFu;
  // Another entry value and time, so that the checks below can tell whether a call of the old copy
  // changed the slot.
  SlotTaken reloaded = take_slot(b.view(), "korvex-a", "1", 20, kEntry + 1);
  EXPECT_EQ(reloaded.slot, first.slot);
  EXPECT_EQ(reloaded.generation, 1u);
  // The old copy (generation 0xFFFFFFFF) stops: the new copy's slot and exports stay.
  const PublishedExport ex[] = {{1, "echo", ""}};
  EXPECT_EQ(publish_exports(b.view(), reloaded.slot, reloaded.generation, ex), 1);
  // Slot number right, generation old: neither call may do anything. Otherwise the old copy would
  // clear the new one's entry and exports, or set its last seen time to 999.
  leave(b.view(), first.slot, 0xFFFFFFFFu);
  heartbeat(b.view(), first.slot, 0xFFFFFFFFu, 999);
  EXPECT_EQ(b.block().slots[0].command_entry, kEntry + 1);
  EXPECT_EQ(b.block().slots[0].last_seen_ms, 20u);
  Vec<ExportInfo> exports;
  list_exports(b.view(), 30, exports);
  EXPECT_EQ(exports.size(), 1u);
  // The new copy's own stop zeroes entry and last seen; name and generation stay.
  leave(b.view(), reloaded.slot, reloaded.generation);
  EXPECT_EQ(b.block().slots[0].command_entry, 0u);
  EXPECT_EQ(b.block().slots[0].generation, 1u);
  list_exports(b.view(), 30, exports);
  EXPECT_TRUE(exports.empty());
  Vec<ModInfo> mods;
  list_mods(b.view(), 30, mods);
  // A mod that has left is still listed, because its name and generation stay in the slot; only
  // running turns false.
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_FALSE(mods[0].running);
}

TEST(BusSlots, RunningMeansSeenWithinFiveSecondsWithAnEntry) {
  OwnedBlock b;
  take_slot(b.view(), "korvex-a", "1", 10'000, kEntry);
  // The mod was last seen at 10,000. At 14,999 the age is 4,999 and it still runs; at 15,000 the
  // age is exactly 5,000 and it does not. At 9,000 a plain unsigned subtraction would wrap to a
  // huge age, so this case needs care.
  struct Case {
    std::uint64_t now;
    bool running;
  } cases[] = {{10'000, true}, {14'999, true}, {15'000, false}, {9'000, true} /* last seen in the future */};
  Vec<ModInfo> mods;
  for (const Case& c : cases) {
    list_mods(b.view(), c.now, mods);
    EXPECT_EQ(mods[0].running, c.running) << c.now;
  }
  // The slot was seen at this very moment, so only the missing entry can make it count as stopped.
  b.block().slots[0].command_entry = 0;
  list_mods(b.view(), 10'000, mods);
  EXPECT_FALSE(mods[0].running);
}

TEST(BusExports, PublishingReplacesOwnEntriesAndStopsWhenTheTableIsFull) {
  OwnedBlock b;
  SlotTaken a = take_slot(b.view(), "korvex-a", "1", 0, kEntry);
  SlotTaken other = take_slot(b.view(), "korvex-b", "1", 0, kEntry);
  Vec<PublishedExport> many;
  Vec<String> names;
  // All names are in place before the exports that use them are built, and they live until the end
  // of the test, so growth of this vector cannot disturb the exports.
  for (int i = 0; i < 510; ++i) names.push_back(to_string("x" + std::to_string(i)));
  for (const String& n : names) many.push_back({1, n, ""});
  // Takes 510 of the 512 places in the table, which leaves two for the other mod.
  EXPECT_EQ(publish_exports(b.view(), other.slot, other.generation, many), 510);
  // One more than fits: the first two are published, the third is left out, and the call returns
  // the number that got in.
  const PublishedExport mine[] = {{3, "menu", "A"}, {4, "pad_host", "3"}, {5, "speech_host", "1"}};
  EXPECT_EQ(publish_exports(b.view(), a.slot, a.generation, mine), 2);
  // Publishing again frees this slot's entries first, so the same two fit.
  EXPECT_EQ(publish_exports(b.view(), a.slot, a.generation, mine), 2);
  Vec<ExportInfo> list;
  list_exports(b.view(), 0, list);
  EXPECT_EQ(list.size(), 512u);
  int own = 0;
  for (const ExportInfo& e : list) own += e.owner == "korvex-a";
  EXPECT_EQ(own, 2);
}

TEST(BusEvents, ThreeHundredEventsBetweenTwoReadsLoseTheOldestFortyFour) {
  OwnedBlock b;
  SlotTaken sender = take_slot(b.view(), "korvex-sender", "1", 0, kEntry);
  std::uint64_t cursor = event_cursor_now(b.view());
  EXPECT_EQ(cursor, 1u);
  for (int i = 0; i < 300; ++i) {
    Values v;
    v.push_back(Value::of_int(i));
    Vec<std::uint8_t> payload;
    encode(v, payload);
    ASSERT_TRUE(post_event(b.view(), sender.slot, "tick", payload));
  }
  Vec<ReceivedEvent> got;
  EventRead r = read_events(b.view(), cursor, got);
  // The events have sequences 1 to 300 and the ring keeps 256, so 45 to 300 are left and 44 are
  // lost. Sequence 45 carries the value 44, because the values start at 0.
  EXPECT_EQ(r.lost, 44u);
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got[0].sender.view(), "korvex-sender");
  auto first = decode(got[0].bytes());
  ASSERT_FALSE(first.is_error());
  EXPECT_EQ(first.value()[0].integer, 44);
  // The cursor is the next sequence to read, one past the last event. The second read therefore
  // finds nothing, and the earlier loss is not counted again.
  EXPECT_EQ(cursor, 301u);
  got.clear();
  r = read_events(b.view(), cursor, got);
  EXPECT_EQ(r.lost, 0u);
  EXPECT_TRUE(got.empty());
}

TEST(BusEvents, ReadersBoundWhatAForeignWriterLeft) {
  OwnedBlock b;
  std::uint64_t cursor = event_cursor_now(b.view());
  const std::uint8_t payload[4] = {3, 1, 3, 0};
  post_event(b.view(), 0, "one", payload);
  post_event(b.view(), 0, "two", payload);
  // A foreign mod breaks the second entry's sequence and the first's length and marker.
  b.block().events[2].sequence = 77;
  // Sequences 1 and 2 sit at indexes 1 and 2. The second entry no longer has the sequence its
  // place calls for, so it is skipped. The first is still delivered, with its length cut to
  // kPayloadMax and the impossible sender given as slot -1.
  b.block().events[1].length = 60000;
  b.block().events[1].sender = 900;
  Vec<ReceivedEvent> got;
  read_events(b.view(), cursor, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name.view(), "one");
  EXPECT_EQ(got[0].length, kPayloadMax);
  EXPECT_EQ(got[0].sender_slot, -1);
  // A cursor ahead of the ring is reset with nothing read.
  std::uint64_t ahead = 1000;
  got.clear();
  // Two events were posted, so the next sequence is 3. A cursor of 1000 would otherwise wait for
  // events far in the future; it is set to 3 and the caller is told.
  EventRead r = read_events(b.view(), ahead, got);
  EXPECT_TRUE(r.cursor_reset);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(ahead, 3u);
  // A payload over 448 bytes is refused.
  std::uint8_t big[kPayloadMax + 1] = {};
  EXPECT_FALSE(post_event(b.view(), 0, "big", big));
}

TEST(BusBlock, GarbageInEveryFieldReadsAsEmptyOrSkippedNeverOutsideTheBlock) {
  // A fixed seed gives the same garbage on each run, so a failure can be repeated.
  std::mt19937_64 random(42);
  for (int round = 0; round < 20; ++round) {
    OwnedBlock b;
    auto* raw = reinterpret_cast<std::uint8_t*>(&b.block());
    for (std::size_t i = 0; i < kBlockSize; ++i) raw[i] = static_cast<std::uint8_t>(random());
    // With a random lock word nearly every call would give up at once, and the checks below would
    // only see empty lists.
    b.block().header.lock = 0;
    // In the even rounds the sequence stays below 1000, so the cursor, which is below 2000, can
    // fall behind it or ahead of it. The odd rounds keep a random 64-bit sequence, nearly always
    // far beyond the cursor.
    if (round % 2 == 0) b.block().header.next_sequence = random() % 1000;
    Vec<ModInfo> mods;
    list_mods(b.view(), random(), mods);
    for (const ModInfo& m : mods) EXPECT_TRUE(valid_utf8_text(m.name.view()) && valid_utf8_text(m.version.view()));
    Vec<ExportInfo> exports;
    list_exports(b.view(), random(), exports);
    for (const ExportInfo& e : exports) EXPECT_TRUE(e.owner_slot >= 0 && e.owner_slot < kSlotCount);
    Vec<ReceivedEvent> events;
    std::uint64_t cursor = random() % 2000;
    read_events(b.view(), cursor, events);
    EXPECT_LE(events.size(), 256u);
    // The length has to be within bounds before the payload is decoded. Decoding garbage may well
    // give an error, so the result is dropped; what counts is that the call returns.
    for (const ReceivedEvent& e : events) {
      EXPECT_LE(e.length, kPayloadMax);
      (void)decode(e.bytes());
    }
  }
}

}  // namespace
}  // namespace korvex::bus
