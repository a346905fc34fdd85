#include <gtest/gtest.h>

#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_input.h"
#include "tests/framework-rt/engine/bus_fixture.h"

namespace korvex::bus {
namespace {

using korvex::testing::OwnedBlock;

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

TEST(BusElection, TheHighestLevelHostsAndTiesGoToTheFirstMenu) {
  struct Case {
    const char* what;
    Vec<ExportInfo> exports;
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
      {"no menu", {entry(0, "a", 4, "pad_host", "3")}, -1},
      {"a stopped mod's menu", {entry(0, "a", 3, "menu", "A", false), entry(1, "b", 3, "menu", "B")}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(elect_chord_host(c.exports).host_slot, c.host) << c.what;
}

TEST(BusElection, TheChordInForceIsTheHostsReadablePadChord) {
  Vec<ExportInfo> exports = {entry(0, "a", 3, "menu", "A"), entry(0, "a", 4, "pad_chord", "A + B; 800 ")};
  ChordElection e = elect_chord_host(exports);
  ASSERT_TRUE(e.chord_text.has_value());
  EXPECT_EQ(e.chord_text->view(), "A + B");
  EXPECT_EQ(e.hold_ms, 800u);
  exports[1].value.set("A + B");
  EXPECT_FALSE(elect_chord_host(exports).chord_text.has_value());
}

TEST(BusElection, SpeechGoesToTheFirstHighest) {
  Vec<ExportInfo> exports = {entry(0, "a", 5, "speech_host", "1"), entry(1, "b", 5, "speech_host", "2"),
                             entry(2, "c", 5, "speech_host", "2"), entry(3, "d", 5, "speech_host", "x")};
  EXPECT_EQ(elect_speech_host(exports), 1);
  EXPECT_EQ(elect_speech_host({}), -1);
}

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

TEST(BusSharedInput, HeldBackTimeOnlyRises) {
  OwnedBlock b;
  EXPECT_EQ(raise_held_back(b.block(), 500), 500u);
  EXPECT_EQ(raise_held_back(b.block(), 400), 500u);
  EXPECT_EQ(held_back_until(b.block()), 500u);
}

TEST(BusSharedInput, PadSnapshotAgesOutAfter250Ms) {
  OwnedBlock b;
  write_pad_snapshot(b.block(), 1000, 0x22);
  EXPECT_EQ(pad_snapshot_buttons(b.block(), 1250, 250), 0x22);
  EXPECT_EQ(pad_snapshot_buttons(b.block(), 1251, 250), 0);
}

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
