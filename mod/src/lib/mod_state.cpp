/*
 * Moves the wardrobe between the shared state and the framework's settings, tells which
 * protagonist is being played, and gives the notice for an unknown game build.
 */
#include "mod/src/lib/mod_state.h"

#include "framework-rt/src/log/log.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/config/tie_settings.h"

namespace neckties {

void load_settings(const korvex::RunContext& ctx, ModState& state) {
  read_tie_settings(state.wardrobe, korvex::mod_config(ctx));
}

korvex::Status save_settings(korvex::RunContext& ctx, const ModState& state) {
  // TRY leaves at the first key that is refused, so the keys before it stay set and the save below
  // is not reached.
  for (const TieSettingEntry& e : tie_settings_entries(state.wardrobe)) {
    TRY(korvex::set_mod_setting(ctx, e.key, e.value));
  }
  return korvex::save_mod_settings(ctx);
}

bool current_protagonist_is_lucia() {
  const std::optional<korvex::game::PoolRecord> peds = korvex::pool_record(korvex::PoolKind::Peds);
  if (!peds) return false;
  // The copy is taken against the pool record read just above; without that record there is
  // nothing to check the player against.
  const std::optional<korvex::EntityCopy> player = korvex::local_player_copy(*peds);
  return player && protagonist_is_lucia(*player);
}

bool protagonist_is_lucia(const korvex::EntityCopy& player) {
  std::optional<std::uint64_t> model = korvex::model_id(player.record);
  return model && *model == korvex::game::kLuciaModel;
}

void tell_unsupported_build(ModState& state) {
  if (state.told_unsupported_build || korvex::game_base() == 0 || korvex::game_build_known()) return;
  // The flag is set only once the notification was accepted, so a refused one is tried again on
  // the next call.
  if (korvex::show_notification(kUnsupportedBuildNotice)) {
    state.told_unsupported_build = true;
    korvex::log("neckties: told the player this game version is not supported");
  }
}

}  // namespace neckties
