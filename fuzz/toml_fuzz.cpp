// The configuration reader and the framework settings on arbitrary text. The first byte picks
// where the rest is cut into three layers (embedded text, "korvex.toml", the mod's
// "settings.toml"); every reader must finish, and what it keeps must hold its invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/config/toml.h"
#include "framework/src/settings/framework_settings.h"

using namespace korvex;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_read(const TomlResult& r, std::string_view text) {
  std::uint32_t lines = 1;
  for (char c : text) lines += c == '\n';
  std::uint32_t previous = 0;
  for (const ConfigEntry& e : r.config.entries) {
    check(valid_toml_key(e.key));
    for (char c : e.key) check(!(c >= 'A' && c <= 'Z'));
    check(e.key.find('.') != String::npos);
    check(e.line > previous && e.line <= lines);
    previous = e.line;
  }
  for (const ConfigError& e : r.errors) {
    check(e.line >= 1 && e.line <= lines);
    check(!e.message.empty());
  }
  // The last entry of a key is what a lookup finds.
  for (std::size_t i = 0; i < r.config.entries.size(); ++i) {
    const std::optional<std::string_view> v = r.config.lookup(r.config.entries[i].key);
    check(v.has_value());
    // A repeated key stays in the list, and only its last entry must match the lookup. With a.b =
    // 1 followed by a.b = 2, the first pass finds a later twin and skips the value check, and the
    // second requires 2.
    bool later = false;
    for (std::size_t j = i + 1; j < r.config.entries.size() && !later; ++j)
      later = equal_ignoring_ascii_case(r.config.entries[j].key, r.config.entries[i].key);
    if (!later) check(*v == std::string_view(r.config.entries[i].value));
    // The test comes after the work, so entries 0 to 65 are checked, each against the whole rest
    // of the list.
    if (i > 64) break;  // keep the quadratic check short
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  // The low four bits place the first cut in fifteenths of the text, the high four place the
  // second in what remains. For 30 bytes and options 0x53, cut1 is 30 * 3 / 15 = 6 and cut2 is 6 +
  // 24 * 5 / 15 = 14, giving layers of 6, 8 and 16 bytes.
  const std::size_t cut1 = all.size() * (options & 0x0F) / 15;
  const std::size_t cut2 = cut1 + (all.size() - cut1) * (options >> 4) / 15;
  const std::string_view embedded = all.substr(0, cut1);
  const std::string_view korvex_toml = all.substr(cut1, cut2 - cut1);
  const std::string_view settings_toml = all.substr(cut2);

  check_read(read_toml(all), all);
  const String clean = replace_invalid_utf8(all);
  check(valid_utf8_text(clean));
  // Cleaning text that is already clean must change nothing.
  check(replace_invalid_utf8(clean) == clean);

  ConfigEntries config;
  Diagnostics diagnostics;
  layer_config_text(config, kEmbeddedConfigSource, embedded, diagnostics);
  layer_config_text(config, kKorvexTomlName, korvex_toml, diagnostics);
  const FrameworkSettings s = read_framework_settings(config, diagnostics);
  check(s.korvex.model_wait_ms <= kModelWaitMaxMs);
  check(s.korvex.pad_menu_hold_ms <= kPadMenuHoldMaxMs);
  check(__builtin_popcount(s.korvex.pad_menu_chord) >= 2 && (s.korvex.pad_menu_chord & ~kAllButtons) == 0);
  check(__builtin_popcount(s.korvex.menu_bind_button) <= 1);
  check(s.speech.distance >= 2 && s.speech.distance <= 100);
  check(s.speech.size >= 0.5 && s.speech.size <= 2);
  check(s.speech.secs >= 0 && s.speech.secs <= 30);

  const std::size_t before = config.entries.size();
  const Vec<ConfigEntry> saved = layer_saved_settings(config, kSavedSettingsName, settings_toml, diagnostics);
  // Every saved entry that is returned must also have been appended to config, and nothing else.
  check(config.entries.size() == before + saved.size());
  for (const ConfigEntry& e : saved) {
    const std::string_view section = key_section(e.key);
    check(section == "mod" || section == "keys");
  }
  // The saved settings never change the framework's own sections.
  Diagnostics again;
  const FrameworkSettings after = read_framework_settings(config, again);
  check(after.korvex.model_wait_ms == s.korvex.model_wait_ms && after.korvex.enabled == s.korvex.enabled &&
        after.korvex.pad_menu_chord == s.korvex.pad_menu_chord && after.speech.mode == s.speech.mode);

  const std::uint32_t defaults[] = {KeyChord::make(kKeyF1 + 4).code};
  // Two actions share one default chord on purpose of coverage: repeats are ruled out only within
  // one action's list, not between actions.
  const ActionKeySource actions[] = {
      {"menu", defaults}, {"wear_style", {}}, {"cycle_width", defaults}, {"toggle_tie", {}}};
  const Vec<Vec<std::uint32_t>> bound = bind_action_keys(config, actions, diagnostics);
  check(bound.size() == 4);
  for (const Vec<std::uint32_t>& keys : bound)
    for (std::size_t i = 0; i < keys.size(); ++i) {
      check(KeyChord{keys[i]}.key() < kKeyCount);
      for (std::size_t j = i + 1; j < keys.size(); ++j) check(keys[i] != keys[j]);
    }
  for (const String& d : diagnostics) check(!d.empty());
  return 0;
}
