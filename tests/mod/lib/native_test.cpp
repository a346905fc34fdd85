// Native neckwear: the table and labels, and equips through the per-frame task against the
// simulated game's outfits, every failure ending with both outfits free again.
#include "mod/src/lib/native_wardrobe.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using ::testing::Contains;
namespace g = korvex::game;

TEST(NeckwearTable, LabelsUseTheEmDashAndTheHexFormOutsideTheTable) {
  EXPECT_EQ(kNeckwear.size(), 30u);
  // The three escapes are the UTF-8 bytes of the em dash. The space after \x94 matters: a hex
  // escape takes every hex digit that follows, so "\x94Black" would swallow the B.
  EXPECT_EQ(neckwear_label(0x75549C46), "Neck Gaiter \xE2\x80\x94 Black [Jason]");
  EXPECT_EQ(neckwear_label(0x222EEBD6), "Neck Gaiter \xE2\x80\x94 Blue Digital Camo [Lucia]");
  EXPECT_EQ(neckwear_label(0xAF70107C), "Guardia Neck Gaiter \xE2\x80\x94 Red, White & Blue [Jason]");
  EXPECT_EQ(neckwear_label(0x37C2C754), "Silk Headscarf \xE2\x80\x94 White & Teal Tie Dye [Lucia]");
  // An identifier without a row gets eight upper-case digits, padded with zeros on the left.
  EXPECT_EQ(neckwear_label(0x0000ABCD), "0x0000ABCD");
  // Zero gets the same hex form and not an empty label.
  EXPECT_EQ(neckwear_label(0), "0x00000000");
  // Identifiers are unique, so a label names one row.
  for (std::size_t i = 0; i < kNeckwear.size(); ++i)
    for (std::size_t j = i + 1; j < kNeckwear.size(); ++j) EXPECT_NE(kNeckwear[i].item, kNeckwear[j].item);
}

constexpr std::uint32_t kGaiter = 0x75549C46;
const std::string kGaiterLabel = "Neck Gaiter \xE2\x80\x94 Black [Jason]";

// wear_native() only writes the settings file, so the tests call it before start(), which reads
// that file.
class NativeEquip : public WardrobeTest {
 protected:
  void wear_native(std::uint32_t item) {
    char hex[16];
    // The setting holds bare hex digits without 0x: 0x75549C46 is written as "75549C46". The label
    // and log forms do carry the prefix.
    std::snprintf(hex, sizeof hex, "%08X", item);
    write_settings({{"jason_enabled", "true"}, {"jason_mode", "native"}, {"jason_native_item", hex}});
  }
};

TEST_F(NativeEquip, EquipsAndReportsOnceThePedWearsTheDressingList) {
  // A known capacity lets the check below tell that every outfit is free again, not just some.
  game_->set_outfit_capacity(8);
  wear_native(kGaiter);
  start();
  // Thirty frames are more than the equip needs; the test does not pin the frame in which it
  // finishes.
  tick(30);
  EXPECT_EQ(notifications(), std::vector<std::string>{"Equipped native neckwear: " + kGaiterLabel});
  const auto clothes = game_->ped_clothes(player_);
  EXPECT_TRUE(std::any_of(clothes.begin(), clothes.end(), [](auto& c) { return c.item == kGaiter; }));
  // The equip holds two outfits while it works, and success has to give both back just as a
  // failure does.
  EXPECT_EQ(game_->free_outfits(), 8);
  // The same protagonist and item: not equipped again.
  tick(30);
  // The list is still the one from the first equip; a second equip would have added a line.
  EXPECT_EQ(notifications().size(), 1u);
}

// Each case breaks a different step of the equip and names the reason that has to reach both the
// notification and the log.
TEST_F(NativeEquip, EveryFailureIsReportedOnceAndReleasesBothOutfits) {
  struct Case {
    const char* what;
    std::uint32_t item;
    // Arrange runs after the case's ped is spawned. The lambdas that capture this read player_ at
    // that moment, so they get the new ped and not the one the fixture made.
    std::function<void(sim::Game&)> arrange;
    sim::PedOptions player;
    std::string label;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"unknown item",
       0x12345678,
       [](sim::Game&) {},
       {},
       "0x12345678",
       "the game refused: the game has no such item, or it doesn't fit"},
      {"no outfit at all",
       kGaiter,
       [](sim::Game& g) { g.set_outfit_capacity(0); },
       {},
       kGaiterLabel,
       "the game refused: no free outfit"},
      {"no dressing outfit",
       kGaiter,
       [](sim::Game& g) { g.set_outfit_capacity(1); },
       {},
       kGaiterLabel,
       "the game refused: no free outfit"},
      {"streaming refused",
       kGaiter,
       [](sim::Game& g) { g.set_refuse_streaming(true); },
       {},
       kGaiterLabel,
       "the game refused: the game won't stream the outfit"},
      {"ped refuses",
       kGaiter,
       [](sim::Game& g) { g.set_ped_refuses_outfits(true); },
       {},
       kGaiterLabel,
       "the entity no longer exists"},
      {"outfit pool lock stuck",
       kGaiter,
       [](sim::Game& g) { g.set_outfit_lock_stuck(true); },
       {},
       kGaiterLabel,
       "the game refused: the game's outfit pool stays locked"},
      {"the outfit's record can't be read",
       kGaiter,
       [](sim::Game& g) { g.set_outfit_records_unreadable(true); },
       {},
       kGaiterLabel,
       "invalid argument: the outfit is empty"},
      {"the ped is gone before its clothes are copied",
       kGaiter,
       [this](sim::Game& g) { g.remove_ped_before(g::natives::kCopyPedClothes.hash, player_); },
       {},
       kGaiterLabel,
       "the game refused: the ped's clothes can't be read"},
      {"adding the item fails",
       kGaiter,
       [](sim::Game& g) { g.fail_native(g::natives::kAddOutfitItem.hash); },
       {},
       kGaiterLabel,
       "the game refused: the game has no such item, or it doesn't fit"},
      {"the ped is gone before the outfit goes on",
       kGaiter,
       [this](sim::Game& g) { g.remove_ped_before(g::natives::kApplyOutfit.hash, player_); },
       {},
       kGaiterLabel,
       "the entity no longer exists"},
      {"no script handle", kGaiter, [](sim::Game&) {}, sim::PedOptions{.has_script_handle = false}, kGaiterLabel,
       "the game refused: the entity has no script handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework has already run SetUp() for the body and runs TearDown() after it.
    // Tearing down first and setting up second keeps the pairs balanced and gives each case a new
    // game.
    TearDown();
    SetUp();
    // Ped options such as has_script_handle are given when a ped is spawned, so the fixture's ped
    // is replaced rather than changed.
    game_->remove_ped(player_);
    player_ = game_->spawn_ped(c.player);
    game_->set_local_player(player_);
    c.arrange(*game_);
    // Counted after arrange, which may change the capacity. With a capacity of 1 the count is 1
    // here and must be 1 at the end, so the one outfit that was obtained before the second was
    // refused has to be released.
    const int free_before = game_->free_outfits();
    wear_native(c.item);
    start();
    tick(40);
    // The whole list is compared, so a retry that failed again within the 40 frames would show up
    // as a second entry.
    EXPECT_EQ(notifications(), std::vector<std::string>{"Couldn't equip " + c.label + ": " + c.why});
    char id[16];
    // The log names the item by its identifier even when the table has a label for it; the
    // notification uses the label.
    std::snprintf(id, sizeof id, "0x%08X", c.item);
    EXPECT_EQ(log_lines_with("native equip failed"),
              std::vector<std::string>{std::string("neckties: native equip failed (") + id + "): " + c.why});
    EXPECT_EQ(game_->free_outfits(), free_before);
  }
}

// The clock is moved by hand to the last millisecond before the limit and then onto it, so the
// limit is fixed at exactly 10000 ms from the start of the equip.
TEST_F(NativeEquip, AStreamThatNeverEndsFailsOnceAfterTenSeconds) {
  // With -1 the outfit never finishes streaming, which leaves the time limit as the only way out.
  game_->set_streaming_frames(-1);
  const int free_before = game_->free_outfits();
  wear_native(kGaiter);
  start();
  tick();  // the equip starts in this frame
  // Both outfits are held while the stream is pending. This is an assertion that stops the test
  // because the times below count from an equip that has begun.
  ASSERT_EQ(game_->free_outfits(), free_before - 2);
  // One frame of 9998 ms; the two frames of 1 ms after it reach 9999 and 10000.
  tick(1, 9998);
  tick(1, 1);  // 9999 ms after the start
  EXPECT_TRUE(notifications().empty());
  tick(1, 1);  // 10000 ms
  EXPECT_EQ(notifications(), std::vector<std::string>{"Couldn't equip " + kGaiterLabel +
                                                      ": the game refused: the outfit didn't stream in in time"});
  EXPECT_EQ(game_->free_outfits(), free_before);
  // Another 25 seconds, long enough for a second attempt to start and run into the same limit if
  // the failure were not final.
  tick(50, 500);
  EXPECT_EQ(notifications().size(), 1u);
  EXPECT_EQ(log_lines_with("native equip failed").size(), 1u);
}

TEST_F(NativeEquip, RemoveTakesTheItemOffWithItsFollowUpAndZeroDoesNothing) {
  wear_native(kGaiter);
  start();
  tick(30);
  auto player = korvex::local_player();
  ASSERT_TRUE(player);
  // Counted after the equip has finished, so only calls made by the removals below can change it.
  const int calls = game_->native_calls(korvex::game::natives::kRemovePedItem.hash);
  // Zero is answered with success before the game is asked at all, as the unchanged call count
  // shows.
  EXPECT_FALSE(remove_native(*player, 0).is_error());
  EXPECT_EQ(game_->native_calls(korvex::game::natives::kRemovePedItem.hash), calls);
  EXPECT_FALSE(remove_native(*player, kGaiter).is_error());
  // An item that was really worn gets one follow-up call after its removal.
  EXPECT_EQ(game_->after_removal_calls(), 1);
  // Not worn any more: the game removes nothing and no follow-up is made.
  EXPECT_FALSE(remove_native(*player, kGaiter).is_error());
  // Removing an item that is no longer worn still counts as success; only the follow-up is left
  // out.
  EXPECT_EQ(game_->after_removal_calls(), 1);
}

}  // namespace
}  // namespace neckties::testing
