#include "mod/src/lib/mod_state.h"

#include "framework-rt/src/config/settings_writer.h"
#include "framework/src/game/natives.h"
#include "mod/src/config/tie_settings.h"

namespace neckties {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

void load_settings(ModState& state) {
  state.live = {};
  state.saved.clear();
  if (std::optional<korvex::String> text = state.files.read(korvex::kSettingsFileName)) {
    korvex::TomlResult parsed = korvex::read_toml(*text);
    for (const korvex::ConfigEntry& e : parsed.config.entries) {
      if (starts_with(e.key, "mod.") || starts_with(e.key, "keys.")) state.saved.push_back(e);
    }
    state.live = static_cast<korvex::ConfigEntries&&>(parsed.config);
  }
  read_tie_settings(state.wardrobe, state.live);
}

korvex::Status save_settings(ModState& state) {
  for (const TieSettingEntry& e : tie_settings_entries(state.wardrobe)) {
    TRY(korvex::set_setting(state.live, state.saved, e.key, e.value));
  }
  return korvex::write_settings(state.files, state.saved);
}

bool show_notification(std::string_view text) {
  auto* cell = korvex::game_address<korvex::game::NotificationFeed* const>(korvex::game::globals::kNotificationFeed);
  if (cell == nullptr || *cell == nullptr) return false;
  auto show = korvex::game_function<korvex::game::ShowNotificationFn>(korvex::game::kShowNotification);
  if (show == nullptr) return false;
  char buffer[korvex::game::kNotificationMaxBytes + 1];
  std::size_t n = 0;
  for (char c : text) {
    if (c == '\0') continue;
    if (n == korvex::game::kNotificationMaxBytes) break;
    buffer[n++] = c;
  }
  buffer[n] = '\0';
  show(*cell, buffer);
  return true;
}

bool current_protagonist_is_lucia() {
  std::optional<korvex::EntityRef> player = korvex::local_player();
  if (!player) return false;
  std::optional<std::uint64_t> model = korvex::model_id(*player);
  return model && *model == korvex::game::kLuciaModel;
}

}  // namespace neckties
