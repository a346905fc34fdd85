/*
 * Carries out one request to change the game's language as a state machine that the caller
 * advances with tick until it returns true. The constructor either finishes at once or stores the
 * request. Ticks then move from the code check through the table search to the switch, and ready
 * stages fall through, so a single tick can run the whole path. The table stage records the index,
 * code and offered flag of the match, and the switch stage hands that index back to the port.
 */
#include "framework/src/i18n/game_language.h"

#include "framework-rt/src/log/format.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/i18n/languages.h"

namespace korvex {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The English name of a game language code, or the code itself when the framework does not
// know the language.
std::string_view name_of(std::string_view code) {
  // The fallback returns a view of the argument itself, so the result must not outlive the string
  // passed in.
  std::optional<int> index = find_language(code);
  return index ? language(*index).english_name : code;
}

String ignored(std::string_view why) { return format("language: {}; `korvex.game_language` ignored", why); }

}  // namespace

GameLanguageSwitch::GameLanguageSwitch(std::optional<std::string_view> setting) : stage_(Stage::Finished) {
  if (!setting || equal_ignoring_ascii_case(*setting, "auto")) return;
  request_ = to_string(*setting);
  stage_ = Stage::CheckCode;
}

bool GameLanguageSwitch::tick(GameLanguagePort& game, Vec<String>& lines) {
  switch (stage_) {
    case Stage::Finished:
      return true;

    case Stage::CheckCode:
      if (!game.code_matches_build()) {
        lines.push_back(to_string("language: game code differs from the measured build; language switching stays off"));
        stage_ = Stage::Finished;
        return true;
      }
      stage_ = Stage::WaitForTable;
      [[fallthrough]];

    case Stage::WaitForTable: {
      // Counted before the attempt, so the 600th tick without a table is the one that gives up.
      ++tries_;
      if (!current_logged_) {
        if (std::optional<String> current = game.current_language()) {
          lines.push_back(format("language: the game runs in {} ({})", name_of(*current), *current));
          current_logged_ = true;
        }
      }
      Vec<GameLanguageEntry> list;
      if (!game.language_list(list)) {
        if (tries_ >= kGameLanguageTableTries) {
          lines.push_back(ignored("the game's language table did not show up (another game build?)"));
          stage_ = Stage::Finished;
          return true;
        }
        return false;
      }
      bool found = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (equal_ignoring_ascii_case(list[i].code, request_)) {
          // `list` is gone when this tick ends, so the switch stage, which may run again on later
          // ticks, needs its own copies.
          target_ = i;
          target_code_ = list[i].code;
          target_offered_ = list[i].offered;
          found = true;
          break;
        }
      }
      if (!found) {
        String codes;
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (i != 0) codes.append(", ");
          codes.append(list[i].code);
        }
        lines.push_back(format("language: `{}` is not one of the game's languages ({})", request_, codes));
        stage_ = Stage::Finished;
        return true;
      }
      stage_ = Stage::Switch;
      // The counter is shared with the table stage. Without this reset, a table that took 300
      // ticks would make the first Busy count as try 301, past the limit of 120, and end the
      // request at once.
      tries_ = 0;
      [[fallthrough]];
    }

    case Stage::Switch: {
      ++tries_;
      switch (game.switch_language(target_)) {
        case GameLanguageSwitchResult::Switched:
          lines.push_back(format("language: switching to {} ({}){}", name_of(target_code_), target_code_,
                                 target_offered_ ? "" : ", which this edition doesn't offer by itself"));
          break;
        case GameLanguageSwitchResult::NotAllowed:
          lines.push_back(to_string("language: can't switch on this game build; `korvex.game_language` ignored"));
          break;
        case GameLanguageSwitchResult::Busy:
          // Returning here keeps the stage, so the next tick asks again; the 120th Busy falls out
          // to Finished.
          if (tries_ < kGameLanguageBusyTries) return false;
          lines.push_back(ignored("the game's settings stayed busy"));
          break;
      }
      stage_ = Stage::Finished;
      return true;
    }
  }
  return true;
}

bool GameLanguageSwitch::tick_and_log(GameLanguagePort& game) {
  if (stage_ == Stage::Finished) return true;
  Vec<String> lines;
  bool done = tick(game, lines);
  // A tick that returns false can still have added lines, so they are logged before the result is
  // passed on.
  for (const String& line : lines) log_line(line);
  return done;
}

}  // namespace korvex
