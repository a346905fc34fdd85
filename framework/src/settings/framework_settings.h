// Framework settings: the `[korvex]` and `[speech]` sections with their types, defaults and
// ranges, the layering of the three configuration sources, and the `[keys]` bindings of the
// registered actions.
//
// Sources, later entries winning (ConfigEntries::lookup): the embedded text of the link table,
// "korvex.toml" in the game folder, then the mod's "settings.toml", of which only `[mod]`,
// `[mod.*]` and `[keys]` are taken, so that it can never change `[korvex]` or `[speech]`.
//
// Every problem becomes a diagnostic, a plain text appended to a `Diagnostics` list in the
// order found; the caller logs each as "config: {}". Start-up order: `layer_config_text` for the
// embedded text and for "korvex.toml", `read_framework_settings`, `layer_saved_settings`, the
// action registration, `bind_action_keys`. Everything here but `read_startup_layers` is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/config/setting_values.h"
#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/memory.h"
#include "framework/src/input/keys.h"

namespace korvex {

using Diagnostics = Vec<String>;

// The diagnostics of one file, at most kMaxFileDiagnostics of them; the rest are counted and
// summed up in one "{file}: and {} more" line when it goes out of scope.
inline constexpr std::size_t kMaxFileDiagnostics = 20;
class FileDiagnostics {
 public:
  FileDiagnostics(Diagnostics& out, std::string_view file) : out_(out), file_(file) {}
  ~FileDiagnostics();
  FileDiagnostics(const FileDiagnostics&) = delete;
  FileDiagnostics& operator=(const FileDiagnostics&) = delete;
  void add(String text);

 private:
  Diagnostics& out_;
  std::string_view file_;
  std::size_t added_ = 0;
};

inline constexpr std::uint64_t kModelWaitMaxMs = 60000;
inline constexpr std::uint64_t kPadMenuHoldMaxMs = 5000;

enum class SpeechMode : std::uint8_t { Auto = 0, Bubble = 1, Subtitle = 2 };

struct KorvexSettings {
  bool enabled = true;
  bool log_file = true;
  std::uint64_t model_wait_ms = 5000;  // 0 to 60000
  bool update = true;                  // accepted, no effect
  std::uint64_t profile_ms = 0;        // 0: no profiling report
  bool profile_actions = false;
  bool pad_menu = true;
  std::optional<String> game_language;   // none for "auto" or absent
  std::uint64_t pad_menu_hold_ms = 600;  // 0 to 5000; a larger value is cut to 5000
  std::uint16_t pad_menu_chord = kButtonView | kButtonDPadDown;
  bool experimental = false;                                           // accepted, no effect
  std::optional<KeyChord> menu_bind_key = KeyChord::make(kKeyInsert);  // none for "none"
  std::uint16_t menu_bind_button = kButtonY;                           // 0 for "none"
  std::optional<String> language;                                      // the menu language, `korvex.language`
};

struct SpeechSettings {
  bool enabled = true;
  bool ambient = true;
  double distance = 25;  // 2 to 100
  double size = 1;       // 0.5 to 2
  double secs = 0;       // 0 to 30
  SpeechMode mode = SpeechMode::Auto;
};

struct FrameworkSettings {
  KorvexSettings korvex;
  SpeechSettings speech;
};

// Parses `text` and appends its entries to `config`; each parse error adds "{} {}" with
// `source` and the error's display form ("embedded config line 3: missing value",
// "korvex.toml line 1: bad key ...").
inline constexpr std::string_view kEmbeddedConfigSource = "embedded config";
inline constexpr std::string_view kKorvexTomlName = "korvex.toml";
inline constexpr std::string_view kSavedSettingsName = "settings.toml";
void layer_config_text(ConfigEntries& config, std::string_view source, std::string_view text, Diagnostics& diagnostics);

// Reads `[korvex]`, then checks the section names of `config`, then reads `[speech]`. A bad
// value keeps the default and adds "bad value for `korvex.{}`: {}"; an unknown key adds
// "unknown setting `korvex.{}`" (likewise for `speech.`); a section other than korvex, keys,
// mod and speech adds "unknown section `[{}]` (known: [korvex], [keys], [mod], [speech])".
FrameworkSettings read_framework_settings(const ConfigEntries& config, Diagnostics& diagnostics);

// The mod's saved settings: parses `text` (parse errors as "{} {}" with `file_name`), adds
// "{}: section `[{}]` ignored (only [mod...] and [keys] are read there)" for each other section,
// appends the accepted entries to `config` and returns them (the saved-settings list).
Vec<ConfigEntry> layer_saved_settings(ConfigEntries& config, std::string_view file_name, std::string_view text,
                                      Diagnostics& diagnostics);
// Logs "config: {} saved setting(s) read from mods\{}\{}" when `count` is above 0.
void log_saved_settings(std::size_t count, std::string_view package, std::string_view file_name);

// One registered action as the binding step sees it.
struct ActionKeySource {
  std::string_view name;
  std::span<const std::uint32_t> default_keys;
};

// The keys of each action, in the order given: its `keys.<name>` entry ("none" or "unbound"
// for no keys, else a comma-separated list of key chords, duplicates dropped), or its defaults
// when there is no entry or a part fails to parse ("`keys.{}` = {}: {}; keeping the default").
// Then "`keys.{}`: no action has that name" for every `[keys]` entry naming no action, and
// "`{}` and `{}` share a hotkey; both will run" for every pair of actions with a common chord.
Vec<Vec<std::uint32_t>> bind_action_keys(const ConfigEntries& config, std::span<const ActionKeySource> actions,
                                         Diagnostics& diagnostics);

// The first two layers as start-up reads them: the link table's embedded text (its length in
// bytes kept for the start-up line) and "korvex.toml" from `game_folder` (a UTF-16 folder with
// its trailing separator, or empty), at most 65,536 bytes.
struct StartupLayers {
  ConfigEntries config;
  std::size_t embedded_bytes = 0;
  bool korvex_toml_found = false;
};
StartupLayers read_startup_layers(const LinkTable& link, std::u16string_view game_folder, Diagnostics& diagnostics);

}  // namespace korvex
