#include "mod/src/lib/mod_state.h"

#include "framework-rt/src/config/settings_writer.h"
#include "framework/src/game/entities.h"
#include "framework/src/game/notification.h"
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

bool show_notification(std::string_view text) { return korvex::show_notification(text); }

bool current_protagonist_is_lucia() {
  std::optional<korvex::EntityRef> player = korvex::local_player();
  if (!player) return false;
  std::optional<std::uint64_t> model = korvex::model_id(*player);
  return model && *model == korvex::game::kLuciaModel;
}

}  // namespace neckties
