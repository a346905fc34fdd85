// The game-language switch through the measured-build port, against the simulated game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/src/i18n/game_language.h"
#include "sim/game/game.h"
#include "sim/host/sim_host.h"

namespace korvex {
namespace {

// Runs a GameLanguageSwitch against a simulated game and host, one tick per game frame, and checks
// the lines it reports together with the language the game ends up with.
class GameLanguageSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game has to exist first, because the host options take its base address.
    game_ = std::make_unique<sim::Game>();
    sim::HostOptions options;
    options.game_base = game_->base();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, nullptr, options);
  }
  void TearDown() override {
    // The host was given the game's base address, so it goes before the game does.
    host_.reset();
    game_.reset();
  }
  // Ticks the switch once per game frame until it finishes.
  std::vector<std::string> run(GameLanguageSwitch& sw, int max_frames = 2000) {
    // Collects the lines of all ticks in order. The frame count is capped so that a switch that
    // never finishes can't hang the test, and no frame is advanced after the tick that finishes.
    std::vector<std::string> out;
    for (int i = 0; i < max_frames; ++i) {
      Vec<String> lines;
      bool done = sw.tick(measured_build_language_port(), lines);
      // Copied because the line buffer is new for each tick and gone after it.
      for (auto& l : lines) out.emplace_back(l.data(), l.size());
      if (done) break;
      game_->advance_frame();
    }
    return out;
  }
  std::unique_ptr<sim::Game> game_;
  std::unique_ptr<sim::Host> host_;
};

TEST_F(GameLanguageSim, SwitchesTheGamesSetting) {
  // The wait for the table adds no line of its own: the expected output is just the two usual
  // messages.
  game_->set_language_table_delay(3);
  GameLanguageSwitch sw(std::string_view("de"));
  auto lines = run(sw);
  EXPECT_EQ(lines, (std::vector<std::string>{"language: the game runs in English (en)",
                                             "language: switching to German (de)"}));
  EXPECT_EQ(game_->game_language(), 3u);  // "de" is the game's fourth language
}

TEST_F(GameLanguageSim, EditionThatDoesNotOfferTheLanguage) {
  game_->set_language_busy_frames(4);
  // The code is given in upper case but reported as "ru", so its case doesn't matter.
  GameLanguageSwitch sw(std::string_view("RU"));
  auto lines = run(sw);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "language: switching to Russian (ru), which this edition doesn't offer by itself");
  // Language numbers count from 0 in the order en, fr, it, de, es, pt-BR, pl, ru. The switch is
  // made even though the edition doesn't offer Russian.
  EXPECT_EQ(game_->game_language(), 7u);
}

TEST_F(GameLanguageSim, ChecksBeforeSwitching) {
  {
    game_->break_language_code();
    GameLanguageSwitch sw(std::string_view("de"));
    EXPECT_EQ(run(sw), (std::vector<std::string>{
                           "language: game code differs from the measured build; language switching stays off"}));
  }
  game_.reset();
  host_.reset();
  // Gives the blocks below a new game whose language code is intact. They all share it, so
  // whatever one block sets stays in force for the next.
  SetUp();
  {
    GameLanguageSwitch sw(std::string_view("tr"));
    auto lines = run(sw);
    EXPECT_EQ(
        lines.back(),
        "language: `tr` is not one of the game's languages (en, fr, it, de, es, pt-BR, pl, ru, ko, zh-TW, ja, zh-CN)");
    EXPECT_EQ(game_->game_language(), 0u);
  }
  {
    game_->set_language_switchable(false);
    GameLanguageSwitch sw(std::string_view("fr"));
    EXPECT_EQ(run(sw).back(), "language: can't switch on this game build; `korvex.game_language` ignored");
    EXPECT_EQ(game_->game_language(), 0u);
  }
  {
    // Undoes the previous block's setting, so that the busy settings are what stops the switch
    // this time.
    game_->set_language_switchable(true);
    // The settings never become free here, so the switch has to give up by itself within the
    // frames that run() allows.
    game_->set_language_busy_frames(-1);
    GameLanguageSwitch sw(std::string_view("fr"));
    EXPECT_EQ(run(sw).back(), "language: the game's settings stayed busy; `korvex.game_language` ignored");
    EXPECT_EQ(game_->game_language(), 0u);
  }
  {
    // The settings are still busy from the block above, yet only the missing table is reported:
    // the table is waited for first.
    game_->set_language_table_delay(-1);
    GameLanguageSwitch sw(std::string_view("fr"));
    EXPECT_EQ(run(sw), (std::vector<std::string>{"language: the game's language table did not show up (another game "
                                                 "build?); `korvex.game_language` ignored"}));
  }
}

}  // namespace
}  // namespace korvex
