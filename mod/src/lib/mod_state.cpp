#include "mod/src/lib/mod_state.h"

#include "framework-rt/src/config/settings_writer.h"
#include "framework/src/game/game_read.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/runtime/saved_settings.h"
#include "mod/src/config/tie_settings.h"

namespace neckties {

void load_settings(const korvex::Runtime& runtime, ModState& state) {
  read_tie_settings(state.wardrobe, runtime.live_config);
}

korvex::Status save_settings(korvex::Runtime& runtime, const ModState& state) {
  for (const TieSettingEntry& e : tie_settings_entries(state.wardrobe)) {
    TRY(korvex::set_setting(runtime.live_config, runtime.saved_settings, e.key, e.value));
  }
  return korvex::save_mod_settings(runtime);
}

bool show_notification(std::string_view text) {
  // The feed pointer and the feed itself must be readable before the game is asked to show.
  auto feed = korvex::read_game_global<korvex::game::NotificationFeed*>(korvex::game::globals::kNotificationFeed);
  if (!feed || *feed == nullptr || !korvex::read_game<korvex::game::NotificationFeed>(*feed)) return false;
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
  show(*feed, buffer);
  return true;
}

bool current_protagonist_is_lucia() {
  std::optional<korvex::EntityRef> player = korvex::local_player();
  if (!player) return false;
  std::optional<std::uint64_t> model = korvex::model_id(*player);
  return model && *model == korvex::game::kLuciaModel;
}

}  // namespace neckties
