#include "framework/src/runtime/config_stage.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/game/mod_file_imports.h"
#include "framework/src/game/win32.h"
#include "framework/src/i18n/languages.h"
#include "framework/src/input/keys.h"

namespace korvex {

ConfigStage read_config_layers(const LinkTable& link, const U16String& game_folder, Vec<String>& diagnostics) {
  ConfigStage stage;
  StartupLayers layers = read_startup_layers(link, game_folder, diagnostics);
  stage.embedded_bytes = layers.embedded_bytes;
  stage.korvex_toml_found = layers.korvex_toml_found;
  stage.settings = read_framework_settings(layers.config, diagnostics);
  stage.config = std::move(layers.config);
  return stage;
}

void log_language_line(Runtime& rt) {
  const auto& setting = rt.settings.korvex.language;
  choose_language(setting ? std::optional<std::string_view>(*setting) : std::nullopt);
}

void read_mod_settings(Runtime& rt, Vec<String>& diagnostics) {
  rt.files = ModFiles(rt.game_folder, rt.identity.name, mod_file_ops_from_imports());
  bool cut = false;
  ErrorOr<std::optional<String>> text = rt.files.read_existing(kSavedSettingsName, &cut);
  // A file that is there but cannot be read whole holds the player's presets: saving the
  // defaults (or a cut copy) over it would lose them, so it is kept as it is this session.
  if (text.is_error()) {
    diagnostics.push_back(format("{} can't be read ({}); it is not saved over in this session", kSavedSettingsName,
                                 text.error().display()));
    rt.files.keep_as_it_is(kSavedSettingsName);
    return;
  }
  if (!text.value()) return;
  if (cut) {
    diagnostics.push_back(
        format("{} is longer than {} bytes: only its lines within them are read, and it is not "
               "saved over in this session",
               kSavedSettingsName, kModFileReadLimit));
    rt.files.keep_as_it_is(kSavedSettingsName);
  }
  rt.saved_settings = layer_saved_settings(rt.live_config, kSavedSettingsName, *text.value(), diagnostics);
  log_saved_settings(rt.saved_settings.size(), rt.identity.name, kSavedSettingsName);
}

void apply_key_bindings(Runtime& rt, Vec<String>& diagnostics) {
  Vec<ActionKeySource> sources;
  sources.reserve(rt.actions.size());
  for (const Action& a : rt.actions.all())
    sources.push_back(ActionKeySource{a.name, std::span<const std::uint32_t>(a.default_keys)});
  Vec<Vec<std::uint32_t>> keys = bind_action_keys(rt.live_config, sources, diagnostics);
  for (std::size_t i = 0; i < keys.size() && i < rt.actions.size(); ++i) rt.actions[i].keys = std::move(keys[i]);
}

String describe_keys(const Vec<std::uint32_t>& chords) {
  return show_key_chords(std::span<const std::uint32_t>(chords));
}

// The start-up put the guard in before its first read of the game; this copy owns it and says
// so here, once.
void install_process_guards(Runtime& rt) {
  const GuardInstall result = install_read_guard();
  rt.read_guard_ours = result != GuardInstall::Unavailable && read_guard_installed();
  if (rt.read_guard_ours) log("read veh: active");
}

void remove_process_guards(Runtime& rt) {
  if (rt.read_guard_ours) remove_read_guard();
  rt.read_guard_ours = false;
}

}  // namespace korvex
