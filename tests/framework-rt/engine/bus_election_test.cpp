/*
 * Checks which mod is chosen as host from the exports in a bus block, and how the block's shared
 * input areas behave. Hand-written cases go through fill, which lays ExportInfo values out as raw
 * slots and entries, and elect, which reads the answer back with read_chord_election. The random
 * test writes raw fields itself and compares that reader with reference_chord_election run over
 * list_exports. The other tests call the speech election, the menu move and the input functions
 * directly, with plain numbers for times instead of a clock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>

#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_text.h"
#include "tests/framework-rt/engine/bus_fixture.h"
#include "tests/framework-rt/engine/chord_reference.h"

namespace korvex::bus {
namespace {

using korvex::testing::OwnedBlock;
using korvex::testing::reference_chord_election;
using korvex::testing::same_election;

// Must stay above 5000: the random test subtracts that much, and an unsigned time below zero would
// wrap into the far future.
constexpr std::uint64_t kNow = 100'000;

ExportInfo entry(int slot, const char* owner, std::uint8_t kind, const char* name, const char* value,
                 bool running = true) {
  ExportInfo e{};
  e.owner_slot = slot;
  e.owner.set(owner);
  e.name.set(name);
  e.value.set(value);
  e.kind = kind;
  e.owner_running = running;
  return e;
}

// The entries written into the table in order from entry 0, each owner's slot named after it and
// running at kNow unless its entry says it stopped (no command entry).
void fill(Block& block, std::span<const ExportInfo> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExportInfo& e = entries[i];
    // Entries that share a slot write it again each time, so the last one decides its name and
    // whether it runs. A case with a stopped owner must say so in that owner's last entry.
    Slot& slot = block.slots[e.owner_slot];
    write_field(slot.name, kNameField, e.owner.view());
    slot.generation = 1;
    slot.last_seen_ms = kNow;
    slot.command_entry = e.owner_running ? 0x1000 : 0;
    Export& x = block.exports[i];
    // The marker is one above the slot, so slot 0 is stored as 1 and a zeroed entry belongs to no
    // slot.
    x.owner = static_cast<std::uint16_t>(e.owner_slot + 1);
    x.kind = e.kind;
    write_field(x.name, kNameField, e.name.view());
    write_field(x.value, kValueField, e.value.view());
  }
}

// The block is new for each call, so a list can be changed and elected again without leftovers. It
// is freed on return while callers still read host_name and chord_text, so the election must hold
// its own copies of those texts.
ChordElection elect(std::span<const ExportInfo> entries) {
  OwnedBlock b;
  fill(b.block(), entries);
  return read_chord_election(b.view(), kNow).value();
}

// A candidate needs a running kind 3 entry; its level is the largest readable pad_host among its
// kind 4 entries. No readable level counts as 0 but can still host, while a level read as 0
// declines. With "a" lacking a level and "b" at "+2", 2 beats 0 and slot 1 hosts. With "b" at
// "three" nothing reads, both stand at 0, and "a" wins by coming first.
TEST(BusElection, TheHighestLevelHostsAndTiesGoToTheFirstMenu) {
  struct Case {
    const char* what;
    Vec<ExportInfo> exports;
    // The expected slot, 0 for "a" and 1 for "b", or -1 when nobody may host; the name is then not
    // compared.
    int host;
  } cases[] = {
      {"levels 0 and 3",
       {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_host", "0"), entry(1, "b", 3, "menu", "B"),
        entry(1, "b", 4, "pad_host", "3")},
       1},
      {"a mod that declines, before an old one without a level",
       {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_host", "0"), entry(1, "b", 3, "menu", "B")},
       1},
      {"only a mod that declines", {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_host", "0")}, -1},
      {"both 3",
       {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_host", "3"), entry(1, "b", 3, "menu", "B"),
        entry(1, "b", 4, "pad_host", "3")},
       0},
      {"an old mod without a level",
       {entry(0, "a", 3, "menu", "A"), entry(1, "b", 3, "menu", "B"), entry(1, "b", 4, "pad_host", "+2")},
       1},
      {"a level that does not read",
       {entry(0, "a", 3, "menu", "A"), entry(1, "b", 3, "menu", "B"), entry(1, "b", 4, "pad_host", "three")},
       0},
      {"the largest of two levels",
       {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_host", "2"), entry(1, "b", 3, "menu", "B"),
        entry(1, "b", 4, "pad_host", "5"), entry(1, "b", 4, "pad_host", "1")},
       1},
      {"a level under another name",
       {entry(0, "a", 3, "menu", "A"), entry(1, "b", 3, "menu", "B"), entry(1, "b", 4, "pad_hosts", "9")},
       0},
      {"no menu", {entry(0, "a", 4, "pad_host", "3")}, -1},
      {"a stopped mod's menu", {entry(0, "a", 3, "menu", "A", false), entry(1, "b", 3, "menu", "B")}, 1},
  };
  for (const Case& c : cases) {
    const ChordElection e = elect(c.exports);
    EXPECT_EQ(e.host_slot, c.host) << c.what;
    if (c.host >= 0) EXPECT_EQ(e.host_name.view(), c.host == 0 ? "a" : "b") << c.what;
  }
}

// Slot 0 owns the one menu, so the chord of "b" is ignored although it stands earlier in the
// table. "A" has no semicolon and is skipped. "A + B; 800 " gives the text before the semicolon
// and, with the blanks around the number dropped, 800. "Y;200" comes too late to count.
TEST(BusElection, TheChordInForceIsTheHostsFirstReadablePadChord) {
  Vec<ExportInfo> exports = {entry(0, "a", 3, "menu", "A"), entry(1, "b", 4, "pad_chord", "X; 100"),
                             entry(0, "a", 4, "pad_chord", "A"), entry(0, "a", 4, "pad_chord", "A + B; 800 "),
                             entry(0, "a", 4, "pad_chord", "Y;200")};
  ChordElection e = elect(exports);
  ASSERT_TRUE(e.chord_text.has_value());
  EXPECT_EQ(e.chord_text->view(), "A + B");
  EXPECT_EQ(e.hold_ms, 800u);
  EXPECT_EQ(e.menu_count, 1);
  // Both remaining candidates are spoiled: "8x" is no number, and empty text has no semicolon. The
  // host stays elected but has no chord.
  exports[3].value.set("A + B; 8x");
  exports[4].value.set("\xff;200");  // not UTF-8: reads as empty text
  EXPECT_FALSE(elect(exports).chord_text.has_value());
}

// Nothing releases the lock word during the call, so the reader has to give up by itself. Its
// empty result differs from host_slot -1, which is a finished election that found no host.
TEST(BusElection, ALockThatStaysHeldReadsNoElection) {
  OwnedBlock b;
  fill(b.block(), Vec<ExportInfo>{entry(0, "a", 3, "menu", "A")});
  b.block().header.lock = 0x5A;
  EXPECT_FALSE(read_chord_election(b.view(), kNow).has_value());
  b.block().header.lock = 0;
  EXPECT_EQ(read_chord_election(b.view(), kNow).value().host_slot, 0);
}

// The election reads only some entries, some fields of them, and compares names in place: on
// blocks of entries made of the pieces that tell those shortcuts apart (names with bytes after
// their NUL, texts that are not UTF-8, markers outside 1 to 64, owners stopped or seen in the
// future, entries anywhere in the table), it must elect what the rules give on list_exports.
TEST(BusElection, ReadFromTheBlockItElectsWhatTheRulesGiveOnTheExportList) {
  // Needs at least kValueField digits: the value cut from it fills the field to the last byte,
  // leaving no NUL to stop at.
  const char* const long_digits = "777777777777777777777777777777777777777777777777777777777777"
                                  "777777777777777777777777777777777777777777777777777777777777";
  // Explicit lengths keep the bytes behind the NUL, which a plain literal would lose. Such a name
  // must still read as "pad_host" or "pad_chord", while "pad_hostx" and "pad_chor" must not match.
  const std::string_view names[] = {
      "pad_host", "pad_chord", "pad_chord", "pad_chord", std::string_view("pad_host\0x", 10), std::string_view("pad_chord\0\xff", 11),
      "pad_hostx", "pad_chor", "menu", "\xffpad_host", "speech_host"};
  // Near misses of the number and chord forms. The 20-digit number fits in 64 unsigned bits but
  // not in signed ones.
  const std::string_view values[] = {
      "3", "0", "+2", "", "++1", "+", "1234567890123456789", "12345678901234567890", "x", std::string_view("4\0" "9", 3),
      "A + B; 800 ", "View + DPadDown;600", "View + DPadDown;600", "A;1", "B ; 2", "L3 + R3 ;\t5000", "\xff;300", "A;\xff", "A;;5", "A; 5 x", ";0",
      std::string_view(long_digits, kValueField)};
  const std::string_view owners[] = {"korvex-a", "korvex-b", "\xc3\x28", "korvex-c", ""};
  // Repeats act as weights: kind 4 comes up in four of nine draws and kind 3 in two, so menus and
  // pad entries often meet in one block.
  const std::uint8_t kinds[] = {3, 3, 4, 4, 4, 4, 5, 0, 200};
  // The fixed seed gives the same blocks on every run, so a round number in a failure message is
  // enough to reproduce it.
  std::mt19937_64 random(7);
  OwnedBlock b;
  Vec<ExportInfo> listed;
  // Counts of rounds whose reference answer has a host or a chord. Without the minimums at the
  // end, blocks that gave only empty elections would pass unnoticed.
  int hosted = 0;
  int chords = 0;
  for (int round = 0; round < 3000; ++round) {
    Block& block = b.block();
    // Only the slots and exports are cleared; the header written by OwnedBlock has to survive for
    // the block to stay readable.
    std::memset(static_cast<void*>(block.slots), 0, sizeof block.slots);
    std::memset(static_cast<void*>(block.exports), 0, sizeof block.exports);
    for (int s = 0; s < 6; ++s) {
      Slot& slot = block.slots[s];
      const std::string_view owner = owners[random() % std::size(owners)];
      std::memcpy(slot.name, owner.data(), owner.size());
      slot.generation = 1;
      slot.command_entry = random() % 4 == 0 ? 0 : 0x1000;
      // Ages of 0, 4999 and 5000 ms probe both sides of a limit. The last time lies 300 ms ahead
      // of kNow, where an unsigned age would wrap to a huge number.
      const std::uint64_t seen[] = {kNow, kNow - 4999, kNow - 5000, kNow + 300};
      slot.last_seen_ms = seen[random() % 4];
    }
    const int count = static_cast<int>(random() % 24);
    for (int n = 0; n < count; ++n) {
      // Two thirds of the draws land in the first 40 entries, the rest anywhere in the table. A
      // later draw may hit an entry already written, which is why name and value are zeroed before
      // copying.
      Export& x = block.exports[random() % 3 == 0 ? random() % kExportCount : random() % 40];
      // Markers 1 to 6 name the six slots filled above, with 1 and 2 doubled so that one owner
      // often has several entries; 0, 65 and 0xFFFF name no slot.
      const std::uint16_t markers[] = {1, 2, 3, 4, 5, 6, 1, 2, 0, 65, 0xFFFF};
      x.owner = markers[random() % std::size(markers)];
      x.kind = kinds[random() % std::size(kinds)];
      const std::string_view name = names[random() % std::size(names)];
      const std::string_view value = values[random() % std::size(values)];
      std::memset(x.name, 0, kNameField);
      std::memset(x.value, 0, kValueField);
      std::memcpy(x.name, name.data(), name.size());
      std::memcpy(x.value, value.data(), value.size());
    }
    // The vector is reused across rounds, so the comparison relies on list_exports replacing what
    // the previous round left in it.
    ASSERT_TRUE(list_exports(b.view(), kNow, listed));
    const ChordElection want = reference_chord_election(listed);
    const ChordElection got = read_chord_election(b.view(), kNow).value();
    ASSERT_TRUE(same_election(got, want)) << "round " << round << ": host " << got.host_slot << " against "
                                          << want.host_slot << ", menus " << got.menu_count << " against "
                                          << want.menu_count;
    hosted += want.host_slot >= 0;
    chords += want.chord_text.has_value();
  }
  // The blocks made both kinds of answer often.
  EXPECT_GT(hosted, 1000);
  EXPECT_GT(chords, 80);
}

// Slots 1 and 2 tie at level 2 and the earlier one wins; "x" does not read as a level. An empty
// list gives -1.
TEST(BusElection, SpeechGoesToTheFirstHighest) {
  Vec<ExportInfo> exports = {entry(0, "a", 5, "speech_host", "1"), entry(1, "b", 5, "speech_host", "2"),
                             entry(2, "c", 5, "speech_host", "2"), entry(3, "d", 5, "speech_host", "x")};
  EXPECT_EQ(elect_speech_host(exports), 1);
  EXPECT_EQ(elect_speech_host({}), -1);
}

// "a" publishes into entry 0 and "h" into entries 1 and 2, its menu being in 2. The move exchanges
// entries 0 and 2. The second call returns false because the menu already leads, so repeating it
// changes nothing.
TEST(BusElection, TheHostMovesItsMenuFirst) {
  OwnedBlock b;
  SlotTaken a = take_slot(b.view(), "korvex-a", "1", 0, 1);
  SlotTaken h = take_slot(b.view(), "korvex-h", "1", 0, 1);
  const PublishedExport menu_a[] = {{3, "menu", "A"}};
  const PublishedExport menu_h[] = {{1, "echo", ""}, {3, "menu", "H"}};
  publish_exports(b.view(), a.slot, a.generation, menu_a);
  publish_exports(b.view(), h.slot, h.generation, menu_h);
  EXPECT_TRUE(move_menu_first(b.view(), h.slot, h.generation));
  EXPECT_EQ(b.block().exports[0].owner, h.slot + 1);
  EXPECT_EQ(b.block().exports[2].owner, a.slot + 1);
  EXPECT_FALSE(move_menu_first(b.view(), h.slot, h.generation));
}

// The return value is the time in force, not the argument: raising to 400 after 500 still answers
// 500.
TEST(BusSharedInput, HeldBackTimeOnlyRises) {
  OwnedBlock b;
  EXPECT_EQ(raise_held_back(b.block(), 500), 500u);
  EXPECT_EQ(raise_held_back(b.block(), 400), 500u);
  EXPECT_EQ(held_back_until(b.block()), 500u);
}

// The limit is inclusive: at 1250 the snapshot is exactly 250 ms old and counts, one millisecond
// later it reads as no buttons.
TEST(BusSharedInput, PadSnapshotAgesOutAfter250Ms) {
  OwnedBlock b;
  write_pad_snapshot(b.block(), 1000, 0x22);
  EXPECT_EQ(pad_snapshot_buttons(b.block(), 1250, 250), 0x22);
  EXPECT_EQ(pad_snapshot_buttons(b.block(), 1251, 250), 0);
}

// A press counted before the area is prepared is lost, so the later total is 2 and not 3. With a
// foreign magic in the claim area, ensure_key_claims refuses and claim_keys leaves no claim that
// slot 1 could see.
TEST(BusSharedInput, CountersAndClaimsNeedTheirMagic) {
  OwnedBlock b;
  count_press(b.block(), 0x75);
  EXPECT_EQ(press_count(b.block(), 0x75), 0u);
  ASSERT_TRUE(ensure_press_counters(b.block()));
  count_press(b.block(), 0x75);
  count_press(b.block(), 0x75);
  EXPECT_EQ(press_count(b.block(), 0x75), 2u);
  // Another magic in the area: left alone.
  std::memcpy(b.block().claim_magic, "SOMEONE1", 8);
  EXPECT_FALSE(ensure_key_claims(b.block()));
  KeySet f6 = {};
  add_key_forms(f6, 0x75);
  claim_keys(b.block(), 0, f6, 10);
  EXPECT_FALSE(claimed_by_other(b.block(), 1, 0x75));
}

// Claiming one Ctrl key marks 17, 162 and 163 together, so a release keeps all three while either
// side is down. No ensure_key_claims call comes first, so claiming must work on a fresh block.
// changed_ms moves only when the set changes: the release at 200 drops F5, the one at 300 drops
// nothing and leaves 200.
TEST(BusSharedInput, AClaimedModifierCoversAllItsFormsUntilNoneIsDown) {
  OwnedBlock b;
  KeySet keys = {};
  add_key_forms(keys, 162);   // LCtrl
  add_key_forms(keys, 0x74);  // F5
  claim_keys(b.block(), 3, keys, 100);
  for (std::uint8_t k : {17, 162, 163, 0x74}) EXPECT_TRUE(claimed_by_other(b.block(), 0, k)) << int(k);
  EXPECT_FALSE(claimed_by_other(b.block(), 3, 0x74));
  EXPECT_EQ(b.block().claims[3].changed_ms, 100u);
  KeySet down = {};
  add_key_forms(down, 163);  // RCtrl still down: Ctrl stays, F5 goes
  release_keys(b.block(), 3, down, 200);
  EXPECT_TRUE(claimed_by_other(b.block(), 0, 17));
  EXPECT_FALSE(claimed_by_other(b.block(), 0, 0x74));
  EXPECT_EQ(b.block().claims[3].changed_ms, 200u);
  release_keys(b.block(), 3, down, 300);
  EXPECT_EQ(b.block().claims[3].changed_ms, 200u);
}

}  // namespace
}  // namespace korvex::bus
