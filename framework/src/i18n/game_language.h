// Switching the game's own language (setting `korvex.game_language`).
//
// Separate from the framework's texts: this only reads and writes the game's language setting
// and never changes the framework's language. "auto" (any case) or no setting leaves the game
// alone. Otherwise, one step per tick on the home thread:
//   1. the game's code at the places the switch uses must be the measured build's, else
//      "language: game code differs from the measured build; language switching stays off";
//   2. the game's current language is logged ("language: the game runs in {} ({})");
//   3. the game's language table must show up within kGameLanguageTableTries ticks;
//   4. a request the game does not list is logged with the game's list and ignored;
//   5. the game's setting is changed ("language: switching to {} ({}){}"), retrying while the
//      game's settings are busy, for at most kGameLanguageBusyTries ticks.
// Every outcome is one log line; nothing is retried after the switch has finished.
//
// The game side is reached through `GameLanguagePort`: `measured_build_language_port()` reads
// the measured build's memory (framework/src/game/profile.h); tests and tools may supply their
// own port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

struct GameLanguageEntry {
  String code;   // the game's code for the language ("en", "pt-BR")
  bool offered;  // whether this edition of the game offers the language by itself
};

enum class GameLanguageSwitchResult : std::uint8_t {
  Switched,
  Busy,        // the game's settings are busy; try again on a later tick
  NotAllowed,  // this game build does not allow the switch
};

// What the switch needs from the game.
class GameLanguagePort {
 public:
  // Whether the game's code at the places the switch uses matches the measured build.
  virtual bool code_matches_build() = 0;
  // The code of the language the game runs in, or none when the game cannot tell yet.
  virtual std::optional<String> current_language() = 0;
  // The game's languages; false while the game's language table has not shown up.
  virtual bool language_list(Vec<GameLanguageEntry>& out) = 0;
  // Changes the game's language setting to entry `index` of the language list.
  virtual GameLanguageSwitchResult switch_language(std::size_t index) = 0;

 protected:
  ~GameLanguagePort() = default;
};

// The port over the measured game build (process-wide; home thread only).
GameLanguagePort& measured_build_language_port();

inline constexpr int kGameLanguageTableTries = 600;  // ticks, about ten seconds
inline constexpr int kGameLanguageBusyTries = 120;   // ticks, about two seconds

class GameLanguageSwitch {
 public:
  // `setting` is `korvex.game_language` (none when absent).
  explicit GameLanguageSwitch(std::optional<std::string_view> setting);

  // One step; appends the lines to log to `lines`. Returns whether the switch has finished.
  bool tick(GameLanguagePort& game, Vec<String>& lines);
  // The same, logging the lines.
  bool tick_and_log(GameLanguagePort& game);

  bool finished() const { return stage_ == Stage::Finished; }
  std::string_view request() const { return request_; }

 private:
  enum class Stage : std::uint8_t { CheckCode, WaitForTable, Switch, Finished };
  String request_;
  Stage stage_;
  int tries_ = 0;
  bool current_logged_ = false;
  std::size_t target_ = 0;
  String target_code_;
  bool target_offered_ = true;
};

}  // namespace korvex
