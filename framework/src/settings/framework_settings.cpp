/*
 * Turns configuration text into typed settings and per-action key lists. Each source is parsed and
 * its entries are appended to one shared `ConfigEntries`, so the order of the layering calls
 * decides which source wins. The readers then go through a section and overwrite default fields
 * one by one; a refused value leaves its field as it was. Problems are gathered as text in the
 * caller's list and stop nothing. Key binding looks up the same entries, so it has to follow the
 * layering of the saved settings.
 */
#include "framework/src/settings/framework_settings.h"

#include "framework-rt/src/config/setting_values.h"
#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/log/format.h"
#include "framework-rt/src/log/log.h"

namespace korvex {

// Counts dropped texts too, since the destructor needs the total. The 20th call sees 19 and is
// stored, the 21st sees 20 and is only counted.
void FileDiagnostics::add(String text) {
  if (added_++ < kMaxFileDiagnostics) out_.push_back(static_cast<String&&>(text));
}

// Runs at scope exit, so the summary follows the file's own lines: 23 calls give 20 texts and "and
// 3 more". The list and the characters behind `file_` must still be alive here.
FileDiagnostics::~FileDiagnostics() {
  if (added_ > kMaxFileDiagnostics) out_.push_back(format("{}: and {} more", file_, added_ - kMaxFileDiagnostics));
}

namespace {

bool is_word(std::string_view text, std::string_view word) {
  return equal_ignoring_ascii_case(trim_ascii_space(text), word);
}

// Both limits are themselves accepted. A value outside them is refused, not moved to the nearest
// limit.
std::optional<double> read_number_in(std::string_view text, double min, double max) {
  const std::optional<double> v = read_number_setting(text);
  if (!v || *v < min || *v > max) return std::nullopt;
  return v;
}

// Zero is the lower limit through the unsigned type. With a maximum of 60000, 60000 passes and
// 60001 gives nothing.
std::optional<std::uint64_t> read_integer_in(std::string_view text, std::uint64_t max) {
  const std::optional<std::uint64_t> v = read_integer_setting(text);
  if (!v || *v > max) return std::nullopt;
  return v;
}

std::optional<SpeechMode> read_speech_mode(std::string_view text) {
  const std::string_view t = trim_ascii_space(text);
  if (equal_ignoring_ascii_case(t, "auto")) return SpeechMode::Auto;
  if (equal_ignoring_ascii_case(t, "bubble") || equal_ignoring_ascii_case(t, "bubbles")) return SpeechMode::Bubble;
  if (equal_ignoring_ascii_case(t, "subtitle") || equal_ignoring_ascii_case(t, "subtitles"))
    return SpeechMode::Subtitle;
  return std::nullopt;
}

// Leaves `target` untouched when there is no value, which is how a bad setting keeps its default.
// The result feeds `good` directly.
template <class T>
bool set_if(std::optional<T> v, T& target) {
  if (!v) return false;
  target = *v;
  return true;
}

// One `[korvex]` key. Returns false for an unknown key; `good` says whether the value was taken.
bool read_korvex_key(KorvexSettings& s, std::string_view key, std::string_view value, bool& good,
                     Diagnostics& diagnostics) {
  const std::string_view t = trim_ascii_space(value);
  if (key == "enabled") {
    good = set_if(read_bool_setting(value), s.enabled);
  } else if (key == "log_file") {
    good = set_if(read_bool_setting(value), s.log_file);
  } else if (key == "model_wait_ms") {
    good = set_if(read_integer_in(value, kModelWaitMaxMs), s.model_wait_ms);
  } else if (key == "update") {
    good = set_if(read_bool_setting(value), s.update);
  } else if (key == "profile_ms") {
    good = set_if(read_integer_setting(value), s.profile_ms);
  } else if (key == "profile_actions") {
    good = set_if(read_bool_setting(value), s.profile_actions);
  } else if (key == "pad_menu") {
    good = set_if(read_bool_setting(value), s.pad_menu);
  } else if (key == "game_language") {
    // "auto" clears the field instead of being stored as a language name. Any other text is taken
    // unchecked, so this key never reports a bad value.
    if (equal_ignoring_ascii_case(t, "auto"))
      s.game_language.reset();
    else
      s.game_language = to_string(t);
    good = true;
  } else if (key == "pad_menu_hold_ms") {
    // The chord's hold time is cut to its maximum rather than refused, as for the hold time
    // another mod publishes for the chord.
    const std::optional<std::uint64_t> v = read_integer_setting(value);
    good = v.has_value();
    // 9000 is stored as 5000; only a text that doesn't read as an integer is refused.
    if (good) s.pad_menu_hold_ms = *v < kPadMenuHoldMaxMs ? *v : kPadMenuHoldMaxMs;
  } else if (key == "pad_menu_chord") {
    ErrorOr<std::uint16_t> chord = parse_pad_chord(value);
    if (chord.is_error()) {
      diagnostics.push_back(format("bad value for `korvex.pad_menu_chord`: {} ({})", value, chord.error().text()));
      good = true;  // reported here with the chord reader's reason
    } else {
      s.pad_menu_chord = chord.value();
      good = true;
    }
  } else if (key == "experimental") {
    good = set_if(read_bool_setting(value), s.experimental);
  } else if (key == "menu_bind_key") {
    // "none" is handled before the chord reader because it must empty the field: an absent key
    // leaves the Insert default in place.
    if (equal_ignoring_ascii_case(t, "none")) {
      s.menu_bind_key.reset();
      good = true;
    } else {
      ErrorOr<KeyChord> chord = parse_key_chord(value);
      good = !chord.is_error();
      if (good) s.menu_bind_key = chord.value();
    }
  } else if (key == "menu_bind_button") {
    if (equal_ignoring_ascii_case(t, "none")) {
      s.menu_bind_button = 0;
      good = true;
    } else {
      good = set_if(find_button(t), s.menu_bind_button);
    }
  } else if (key == "language") {
    s.language = to_string(t);
    good = true;
  } else if (key == "runtime") {
    // Accepted without storing anything, so that the key isn't reported as unknown.
    good = true;
  } else {
    return false;
  }
  return true;
}

// Same contract as `read_korvex_key`: the return value tells whether the key is known, `good`
// whether its value was taken.
bool read_speech_key(SpeechSettings& s, std::string_view key, std::string_view value, bool& good) {
  if (key == "enabled") {
    good = set_if(read_bool_setting(value), s.enabled);
  } else if (key == "ambient") {
    good = set_if(read_bool_setting(value), s.ambient);
  } else if (key == "distance") {
    good = set_if(read_number_in(value, 2, 100), s.distance);
  } else if (key == "size") {
    good = set_if(read_number_in(value, 0.5, 2), s.size);
  } else if (key == "secs") {
    good = set_if(read_number_in(value, 0, 30), s.secs);
  } else if (key == "mode") {
    good = set_if(read_speech_mode(value), s.mode);
  } else {
    return false;
  }
  return true;
}

bool known_section(std::string_view name) {
  return equal_ignoring_ascii_case(name, "korvex") || equal_ignoring_ascii_case(name, "keys") ||
         equal_ignoring_ascii_case(name, "mod") || equal_ignoring_ascii_case(name, "speech");
}

// Sections of the mod's own file that are read: `[mod]`, `[mod.*]` and `[keys]`.
bool saved_section(std::string_view name) {
  // The 4 is the length of "mod.", and the name must be longer: "mod.a" passes, while "mod." and
  // "model" don't.
  return equal_ignoring_ascii_case(name, "mod") || equal_ignoring_ascii_case(name, "keys") ||
         (name.size() > 4 && equal_ignoring_ascii_case(name.substr(0, 4), "mod."));
}

}  // namespace

// Parse errors don't discard the text: the entries that were read are appended all the same,
// behind those already in `config`.
void layer_config_text(ConfigEntries& config, std::string_view source, std::string_view text,
                       Diagnostics& diagnostics) {
  TomlResult read = read_toml(text);
  FileDiagnostics file(diagnostics, source);
  for (const ConfigError& e : read.errors) file.add(format("{} {}", source, e.display()));
  config.append(static_cast<Vec<ConfigEntry>&&>(read.config.entries));
}

FrameworkSettings read_framework_settings(const ConfigEntries& config, Diagnostics& diagnostics) {
  FrameworkSettings s;
  for (const SectionItem& item : section_view(config, "korvex")) {
    bool good = false;
    // The unknown-key test comes first because `good` is still false for such a key; the other
    // order would call it a bad value.
    if (!read_korvex_key(s.korvex, item.key, item.value, good, diagnostics))
      diagnostics.push_back(format("unknown setting `korvex.{}`", item.key));
    else if (!good)
      diagnostics.push_back(format("bad value for `korvex.{}`: {}", item.key, item.value));
  }
  for (std::string_view name : section_names(config))
    if (!known_section(name))
      diagnostics.push_back(format("unknown section `[{}]` (known: [korvex], [keys], [mod], [speech])", name));
  for (const SectionItem& item : section_view(config, "speech")) {
    bool good = false;
    if (!read_speech_key(s.speech, item.key, item.value, good))
      diagnostics.push_back(format("unknown setting `speech.{}`", item.key));
    else if (!good)
      diagnostics.push_back(format("bad value for `speech.{}`: {}", item.key, item.value));
  }
  return s;
}

Vec<ConfigEntry> layer_saved_settings(ConfigEntries& config, std::string_view file_name, std::string_view text,
                                      Diagnostics& diagnostics) {
  TomlResult read = read_toml(text);
  // Parse errors and ignored sections share this one limit: 18 errors and 5 sections give 20 lines
  // and "and 3 more".
  FileDiagnostics file(diagnostics, file_name);
  for (const ConfigError& e : read.errors) file.add(format("{} {}", file_name, e.display()));
  // Must run before the loop below, which moves entries out of `read.config`.
  for (std::string_view name : section_names(read.config))
    if (!saved_section(name))
      file.add(format("{}: section `[{}]` ignored (only [mod...] and [keys] are read there)", file_name, name));
  Vec<ConfigEntry> saved;
  for (ConfigEntry& e : read.config.entries)
    if (saved_section(key_section(e.key))) saved.push_back(static_cast<ConfigEntry&&>(e));
  config.entries.reserve(config.entries.size() + saved.size());
  // Copied, not moved, because the same entries are also returned to the caller.
  for (const ConfigEntry& e : saved) config.entries.push_back(e);
  return saved;
}

void log_saved_settings(std::size_t count, std::string_view package, std::string_view file_name) {
  if (count > 0) log("config: {} saved setting(s) read from mods\\{}\\{}", count, package, file_name);
}

Vec<Vec<std::uint32_t>> bind_action_keys(const ConfigEntries& config, std::span<const ActionKeySource> actions,
                                         Diagnostics& diagnostics) {
  // Holds exactly one list per action at the same index. Each path through the loop pushes once,
  // and the hotkey comparison at the end relies on it.
  Vec<Vec<std::uint32_t>> bound;
  bound.reserve(actions.size());
  String full_key;
  for (const ActionKeySource& action : actions) {
    Vec<std::uint32_t> defaults(action.default_keys.begin(), action.default_keys.end());
    full_key.assign("keys.");
    full_key.append(action.name.data(), action.name.size());
    const std::optional<std::string_view> value = config.lookup(full_key);
    if (!value) {
      bound.push_back(static_cast<Vec<std::uint32_t>&&>(defaults));
      continue;
    }
    // The words count only as the whole value; in "none, F5" the first part goes to the chord
    // reader. The empty list pushed here means no keys, as opposed to the defaults.
    if (is_word(*value, "none") || is_word(*value, "unbound")) {
      bound.push_back(Vec<std::uint32_t>());
      continue;
    }
    Vec<std::uint32_t> keys;
    bool failed = false;
    std::string_view rest = *value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // Without a comma, `substr` gets `npos` and takes all that is left. "F5, F6" is read as
      // "F5", then " F6" with its space.
      ErrorOr<KeyChord> chord = parse_key_chord(rest.substr(0, comma));
      if (chord.is_error()) {
        diagnostics.push_back(
            format("`keys.{}` = {}: {}; keeping the default", action.name, *value, chord.error().text()));
        // One bad part rejects the whole list, including the parts already read, and the parts
        // after it are not looked at.
        failed = true;
        break;
      }
      // Only the chord's `code` is kept, so duplicates here and shared hotkeys below are judged by
      // that number alone.
      const std::uint32_t code = chord.value().code;
      bool seen = false;
      for (std::uint32_t k : keys) seen = seen || k == code;
      if (!seen) keys.push_back(code);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    bound.push_back(failed ? static_cast<Vec<std::uint32_t>&&>(defaults) : static_cast<Vec<std::uint32_t>&&>(keys));
  }

  // Catches misspelled names, which the loop above can't see because it starts from the actions.
  for (const SectionItem& item : section_view(config, "keys")) {
    bool known = false;
    for (const ActionKeySource& action : actions) known = known || equal_ignoring_ascii_case(item.key, action.name);
    if (!known) diagnostics.push_back(format("`keys.{}`: no action has that name", item.key));
  }
  // Starting `j` after `i` reports each pair once: three actions are compared as 0-1, 0-2 and 1-2.
  // Defaults take part like configured keys, an unbound action matches nothing, and two common
  // keys still give one line.
  for (std::size_t i = 0; i < actions.size(); ++i) {
    for (std::size_t j = i + 1; j < actions.size(); ++j) {
      bool shared = false;
      for (std::uint32_t a : bound[i])
        for (std::uint32_t b : bound[j]) shared = shared || a == b;
      if (shared)
        diagnostics.push_back(format("`{}` and `{}` share a hotkey; both will run", actions[i].name, actions[j].name));
    }
  }
  return bound;
}

StartupLayers read_startup_layers(const LinkTable& link, std::u16string_view game_folder, Diagnostics& diagnostics) {
  StartupLayers layers;
  const std::string_view embedded = embedded_config_text(link);
  // Measured before invalid UTF-8 is replaced, since the replacement can change the length.
  layers.embedded_bytes = embedded.size();
  // Kept as UTF-8 like every other source: a cut at 4096 bytes may split a character.
  layer_config_text(layers.config, kEmbeddedConfigSource, replace_invalid_utf8(embedded), diagnostics);

  // The folder and the name are joined as they are, so a folder without its trailing separator
  // would give a wrong path.
  U16String path(game_folder.data(), game_folder.size());
  path += u"korvex.toml";
  bool cut = false;
  ErrorOr<String> file = read_text_file(link, path, kKorvexTomlLimit, &cut);
  // A failed read adds no diagnostic; `korvex_toml_found` stays false and the embedded layer
  // stands alone. A file that was cut is still layered with the part that was read.
  if (!file.is_error()) {
    layers.korvex_toml_found = true;
    if (cut)
      diagnostics.push_back(format("{} is longer than {} bytes: only the first {} are read", kKorvexTomlName,
                                   kKorvexTomlLimit, kKorvexTomlLimit));
    layer_config_text(layers.config, kKorvexTomlName, file.value(), diagnostics);
  }
  return layers;
}

}  // namespace korvex
