// The whole mod against a game base whose memory is laid out by another build: every read of a
// global, a pool, a record or a lock must go through the read guard and come back as "no such
// entity", never as a crash or a hang.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/entities.h"
#include "framework/src/game/win32.h"
#include "framework/src/runtime/lifecycle.h"
#include "sim/game/foreign_image.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/scenario/scenario.h"
#include "tests/support/test_folder.h"

namespace {

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

class ForeignMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = korvex::testing::fresh_test_folder("mod-lib");
    fs_ = std::make_unique<sim::SandboxFs>(dir);
    image_ = std::make_unique<sim::ForeignImage>();
    ASSERT_TRUE(image_->ok());
    korvex::set_accepted_game_table(nullptr);
    korvex::reset_win32_caches();
    sim::Host::set_thread_id(1);
  }
  void load() {
    sim::HostOptions options;
    options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    options.game_base = image_->base();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  }
  void TearDown() override {
    korvex::lifecycle_reset_for_tests();
    korvex::reset_log_for_tests();
    korvex::reset_win32_caches();
    host_.reset();
    image_.reset();
    fs_.reset();
  }
  void tick(int n) {
    for (int i = 0; i < n; ++i) {
      host_->advance_ms(16);
      korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
    }
  }
  // Ticks, every action of the mod queued, the menu, then unload: all must come back.
  void play() {
    tick(5);
    for (std::string name : {"toggle_tie", "wear_style", "cycle_width", "menu", "menu"}) {
      EXPECT_EQ(korvex_queue_action(name.data(), name.size()), 0) << name;
      tick(3);
    }
    tick(100);
    EXPECT_EQ(korvex_unload(), 0);
  }
  std::vector<std::string> log_lines() const {
    return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
  }

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::ForeignImage> image_;
  std::unique_ptr<sim::Host> host_;
};

TEST_F(ForeignMemory, TheModSurvivesJunkWhereTheGameShouldBe) {
  load();
  play();
  const auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "unloaded");
  // Without a player nothing of the mod's game work starts.
  for (const auto& l : lines) EXPECT_EQ(l.find("neckties: v0.1.0 initialized"), std::string::npos) << l;
}

TEST_F(ForeignMemory, TheModSurvivesGlobalsThatPointAtUnreadablePages) {
  image_->point_globals_at_unreadable();
  load();
  const std::uint32_t faults = korvex::read_guard_faults();
  play();
  EXPECT_GT(korvex::read_guard_faults(), faults);
  EXPECT_EQ(log_lines().back(), "unloaded");
}

TEST_F(ForeignMemory, EveryEntityReadAnswersNothing) {
  image_->point_globals_at_unreadable();
  load();
  korvex_early_init();
  EXPECT_FALSE(korvex::pool_record(korvex::PoolKind::Peds));
  EXPECT_NE(korvex::local_player_ped(), nullptr);  // the cell itself is readable
  EXPECT_FALSE(korvex::local_player());
  const korvex::EntityRef any{korvex::PoolKind::Peds, 3, 1};
  EXPECT_EQ(korvex::resolve(any), nullptr);
  EXPECT_FALSE(korvex::entity_position(any));
  EXPECT_FALSE(korvex::model_id(any));
  EXPECT_FALSE(korvex::bone_position(any, korvex::game::kBoneNeckA));
  EXPECT_TRUE(korvex::script_handle(any).is_error());
  EXPECT_FALSE(korvex::pool_handle(korvex::PoolKind::Buildings, reinterpret_cast<void*>(image_->unreadable_page())));
}

}  // namespace
