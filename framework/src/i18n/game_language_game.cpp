// The game-language port over the measured game build: the code check bytes, the language
// table global (null until the game has built it), the inline language setting and the game's
// switch function, all through the layouts of the game build profile. Every read of game
// memory goes through the read guard, so a different build fails the checks instead of faulting.
#include <algorithm>

#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/win32.h"
#include "framework/src/i18n/game_language.h"

namespace korvex {
namespace {

class MeasuredBuildLanguagePort final : public GameLanguagePort {
 public:
  constexpr MeasuredBuildLanguagePort() = default;

  bool code_matches_build() override {
    const void* at = game_address(game::kLanguageCodeCheck);
    std::uint8_t bytes[sizeof game::kLanguageCodeBytes];
    if (at == nullptr || !guarded_copy(bytes, at, sizeof bytes)) return false;
    return std::equal(bytes, bytes + sizeof bytes, game::kLanguageCodeBytes);
  }

  std::optional<String> current_language() override {
    game::GameLanguageTable table;
    game::GameLanguageSetting setting;
    if (!read_table(table) || !read_setting(setting) || setting.current >= table.count) return std::nullopt;
    return code_of(table.entries[setting.current]);
  }

  bool language_list(Vec<GameLanguageEntry>& out) override {
    game::GameLanguageTable table;
    if (!read_table(table)) return false;
    out.clear();
    for (std::uint32_t i = 0; i < table.count; ++i)
      out.push_back(GameLanguageEntry{code_of(table.entries[i]), table.entries[i].offered != 0});
    return true;
  }

  GameLanguageSwitchResult switch_language(std::size_t index) override {
    game::GameLanguageSetting setting;
    auto* live = game_address<game::GameLanguageSetting>(game::globals::kLanguageSetting);
    auto set = game_function<game::SetGameLanguageFn>(game::kSetGameLanguage);
    if (live == nullptr || set == nullptr || !read_setting(setting) || setting.switchable == 0)
      return GameLanguageSwitchResult::NotAllowed;
    if (setting.busy != 0) return GameLanguageSwitchResult::Busy;
    return set(live, static_cast<std::uint32_t>(index)) != 0 ? GameLanguageSwitchResult::Switched
                                                             : GameLanguageSwitchResult::Busy;
  }

 private:
  static bool read_table(game::GameLanguageTable& out) {
    const void* cell = game_address(game::globals::kLanguageTable);
    const game::GameLanguageTable* table = nullptr;
    if (cell == nullptr || !guarded_copy(&table, cell, sizeof table) || table == nullptr) return false;
    if (!guarded_copy(&out, table, sizeof out)) return false;
    out.count = std::min<std::uint32_t>(out.count, game::kMaxGameLanguages);
    return true;
  }

  static bool read_setting(game::GameLanguageSetting& out) {
    const void* at = game_address(game::globals::kLanguageSetting);
    return at != nullptr && guarded_copy(&out, at, sizeof out);
  }

  static String code_of(const game::GameLanguage& entry) {
    std::size_t n = 0;
    while (n < sizeof entry.code && entry.code[n] != '\0') ++n;
    return String(entry.code, n);
  }
};

constinit MeasuredBuildLanguagePort g_port;

}  // namespace

GameLanguagePort& measured_build_language_port() { return g_port; }

}  // namespace korvex
