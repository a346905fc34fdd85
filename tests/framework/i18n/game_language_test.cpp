// The game-language switch against a scripted stand-in for the game.
#include "framework/src/i18n/game_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

// Drives the game-language switch through a scripted port and checks the lines it writes, the
// calls it makes and the tick on which it stops. A test picks a requested code, bends one or two
// script fields, and lets `run` tick the switch until it reports being finished. The port counts
// list calls and switch attempts, which shows both how long the switch waited and what it left
// untouched. List calls also move the script forward: the table and the current language appear
// only after `table_after` of them have failed.
struct FakeGame final : GameLanguagePort {
  bool code_ok = true;
  int table_after = 0;  // calls of language_list before the table shows up
  std::vector<std::pair<std::string, bool>> languages = {{"en", true}, {"de", true}, {"pt-BR", false}, {"xq", true}};
  std::string current = "en";
  int busy_for = 0;  // switch attempts answered busy before one succeeds
  bool allowed = true;
  int list_calls = 0;
  std::vector<std::size_t> switched;
  int attempts = 0;

  bool code_matches_build() override { return code_ok; }
  std::optional<String> current_language() override {
    // Asking for the current language does not advance the count; only `language_list` does. With
    // `table_after` = 5, this answers once five list calls have failed.
    if (list_calls < table_after) return std::nullopt;
    return to_string(current);
  }
  bool language_list(Vec<GameLanguageEntry>& out) override {
    // The count goes up on failing calls too: with `table_after` = 5, calls one to five return
    // false and the sixth fills the list.
    if (list_calls++ < table_after) return false;
    // Entries are appended in table order, so for a list that starts empty the position equals the
    // index `switch_language` gets: "de" is 1.
    for (auto& [code, offered] : languages) out.push_back({to_string(code), offered});
    return true;
  }
  GameLanguageSwitchResult switch_language(std::size_t index) override {
    // Counted before any answer is chosen, so busy and refused attempts show up as well, while
    // `switched` records successes alone.
    ++attempts;
    if (!allowed) return GameLanguageSwitchResult::NotAllowed;
    if (busy_for > 0) {
      --busy_for;
      return GameLanguageSwitchResult::Busy;
    }
    switched.push_back(index);
    return GameLanguageSwitchResult::Switched;
  }
};

// Runs the switch until it finishes (bounded); returns the lines and the ticks it took.
std::vector<std::string> run(GameLanguageSwitch& sw, FakeGame& game, int* ticks = nullptr) {
  std::vector<std::string> out;
  int n = 0;
  // The bound ends a test whose switch never finishes instead of letting it hang.
  for (; n < 10000; ++n) {
    Vec<String> lines;
    bool done = sw.tick(game, lines);
    for (auto& l : lines) out.emplace_back(l.data(), l.size());
    if (done) break;
  }
  // The loop breaks before `n` goes up, so finishing on the very first tick leaves `n` at 0 and
  // reports 1.
  if (ticks) *ticks = n + 1;
  return out;
}

TEST(GameLanguage, AutoOrAbsentLeavesTheGameAlone) {
  for (std::optional<std::string_view> setting :
       {std::optional<std::string_view>(), std::optional<std::string_view>("AUTO"),
        std::optional<std::string_view>("auto")}) {
    GameLanguageSwitch sw(setting);
    FakeGame game;
    // Checked before the first tick: with nothing to do, the switch is finished as soon as it is
    // constructed.
    EXPECT_TRUE(sw.finished());
    EXPECT_TRUE(run(sw, game).empty());
    EXPECT_EQ(game.list_calls, 0);
    EXPECT_EQ(game.attempts, 0);
  }
}

TEST(GameLanguage, SwitchesToAListedLanguage) {
  GameLanguageSwitch sw(std::string_view("DE"));
  FakeGame game;
  int ticks = 0;
  auto lines = run(sw, game, &ticks);
  EXPECT_EQ(lines, (std::vector<std::string>{"language: the game runs in English (en)",
                                             "language: switching to German (de)"}));
  // "DE" matched "de" regardless of case, and index 1 is its place in the scripted list.
  EXPECT_EQ(game.switched, std::vector<std::size_t>{1});
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(sw.finished());
  Vec<String> more;
  // A tick after the end still answers true, but writes no line and makes no second attempt.
  EXPECT_TRUE(sw.tick(game, more));
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(game.attempts, 1);
}

TEST(GameLanguage, LanguageTheEditionDoesNotOfferAndUnknownNames) {
  GameLanguageSwitch sw(std::string_view("pt-br"));
  FakeGame game;
  // "xq" has no known name, so the line shows the code in its place.
  game.current = "xq";
  auto lines = run(sw, game);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "language: the game runs in xq (xq)",
                "language: switching to Portuguese (Brazil) (pt-BR), which this edition doesn't offer by itself"}));
}

TEST(GameLanguage, RequestNotListed) {
  GameLanguageSwitch sw(std::string_view("fr"));
  FakeGame game;
  auto lines = run(sw, game);
  // An assertion, because the next line indexes the second entry.
  ASSERT_EQ(lines.size(), 2u);
  // The codes come in table order and include pt-BR, which is listed although not offered.
  EXPECT_EQ(lines[1], "language: `fr` is not one of the game's languages (en, de, pt-BR, xq)");
  EXPECT_EQ(game.attempts, 0);
}

TEST(GameLanguage, DifferentGameCodeStopsEverything) {
  GameLanguageSwitch sw(std::string_view("de"));
  FakeGame game;
  game.code_ok = false;
  auto lines = run(sw, game);
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"language: game code differs from the measured build; language switching stays off"}));
  EXPECT_EQ(game.list_calls, 0);
  EXPECT_EQ(game.attempts, 0);
}

TEST(GameLanguage, WaitsForTheTableThenGivesUp) {
  {
    GameLanguageSwitch sw(std::string_view("de"));
    FakeGame game;
    game.table_after = 5;
    int ticks = 0;
    auto lines = run(sw, game, &ticks);
    // Five ticks find no table and stay silent; the sixth finds it, reports and switches at once.
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(lines, (std::vector<std::string>{"language: the game runs in English (en)",
                                               "language: switching to German (de)"}));
  }
  {
    GameLanguageSwitch sw(std::string_view("de"));
    FakeGame game;
    // Far more than `run` ticks, so only the switch's own limit can end the wait.
    game.table_after = 1 << 30;
    int ticks = 0;
    auto lines = run(sw, game, &ticks);
    EXPECT_EQ(ticks, kGameLanguageTableTries);
    EXPECT_EQ(lines, (std::vector<std::string>{"language: the game's language table did not show up (another game "
                                               "build?); `korvex.game_language` ignored"}));
    EXPECT_EQ(game.attempts, 0);
  }
}

TEST(GameLanguage, BusySettingsAndBuildsThatDoNotSwitch) {
  {
    GameLanguageSwitch sw(std::string_view("de"));
    FakeGame game;
    game.busy_for = 3;
    int ticks = 0;
    auto lines = run(sw, game, &ticks);
    // Three attempts are answered busy, one per tick, and the fourth succeeds.
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(lines.back(), "language: switching to German (de)");
  }
  {
    GameLanguageSwitch sw(std::string_view("de"));
    FakeGame game;
    game.busy_for = 1 << 30;
    auto lines = run(sw, game);
    EXPECT_EQ(game.attempts, kGameLanguageBusyTries);
    EXPECT_EQ(lines.back(), "language: the game's settings stayed busy; `korvex.game_language` ignored");
    EXPECT_TRUE(game.switched.empty());
  }
  {
    GameLanguageSwitch sw(std::string_view("de"));
    FakeGame game;
    game.allowed = false;
    auto lines = run(sw, game);
    EXPECT_EQ(lines.back(), "language: can't switch on this game build; `korvex.game_language` ignored");
    // Unlike a busy answer, a refusal is final and is not tried again.
    EXPECT_EQ(game.attempts, 1);
  }
}

}  // namespace
}  // namespace korvex
