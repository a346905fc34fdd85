// A game build this framework was not measured on: nothing is read or called at a fixed offset,
// the start says so once, and the player is told once that the game version is not supported.
#include <gmock/gmock.h>

#include "framework/include/korvex/mod.h"
#include "framework/src/runtime/lifecycle.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

constexpr std::uint32_t kForeign = 0x6B000001;

class ForeignBuild : public WardrobeTest {
 protected:
  void SetUp() override {
    WardrobeTest::SetUp();
    KORVEX_LINK.game_timestamp = kForeign;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& t : notifications()) n += t == text ? 1 : 0;
    return n;
  }
};

TEST_F(ForeignBuild, OffsetCallsAreRefusedAndThePlayerIsToldOnce) {
  tick(3);
  for (std::string name : {"toggle_tie", "cycle_width", "wear_style", "menu"}) {
    ASSERT_EQ(korvex_queue_action(name.data(), name.size()), 0);
    tick(5);
  }
  tick(50);
  EXPECT_EQ(count(std::string(kUnsupportedBuildNotice)), 1);
  EXPECT_THAT(log_lines(), ::testing::Contains("game: timestamp 0x6b000001 is not the build this framework knows "
                                               "(0x6af783d4) and no game table describes it; game calls at fixed "
                                               "offsets are not supported"));
  // The player is there, but not where this build would read it.
  EXPECT_FALSE(korvex::local_player());
  auto r = korvex::call_native(korvex::game::natives::kClockHour, korvex::NativeArgs(), korvex::game::kResultValue);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error().display(), "not supported in this build yet: game calls at fixed offsets (another game build)");
  // Natives found by hash still answer.
  EXPECT_FALSE(
      korvex::call_native_hash(korvex::game::natives::kClockHour.hash, korvex::NativeArgs(), korvex::game::kResultValue)
          .is_error());
  EXPECT_EQ(korvex_unload(), 0);
}

TEST_F(ForeignBuild, TheNoticeWaitsForTheGamesFeed) {
  game_->set_notifications_ready(false);
  tick(20);
  EXPECT_TRUE(notifications().empty());
  game_->set_notifications_ready(true);
  tick(20);
  EXPECT_EQ(count(std::string(kUnsupportedBuildNotice)), 1);
}

TEST_F(ForeignBuild, AGameTableVouchesForTheBuild) {
  const std::vector<std::uint8_t> table = game_->game_table();
  KORVEX_GAME_TABLE = table.data();
  start();
  EXPECT_TRUE(korvex::local_player());
  EXPECT_EQ(count(std::string(kUnsupportedBuildNotice)), 0);
  EXPECT_EQ(korvex_unload(), 0);
  KORVEX_GAME_TABLE = nullptr;
}

}  // namespace
}  // namespace neckties::testing
