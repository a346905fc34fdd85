// The mod's own settings: reading and setting `[mod]` keys at run time, and writing the saved
// settings back to "settings.toml" in the mod folder.
//
// A setting key, as the mod writes it, is one or more parts of ASCII letters, digits, "_" and
// "-", separated by single dots ("auto_reapply", "Tie.Width"); its full key is "mod." and the
// key lower-cased ("mod.tie.width"). The live config (all layers, looked up last-entry-wins) and
// the saved-settings list (what "settings.toml" held at start, then every setting the mod set)
// are owned by the caller. Setting a key changes both at once; nothing is written until
// `write_settings`, whose text reads back through `read_toml` to the same entries (a CR in a
// value is dropped).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/config/mod_files.h"
#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"

namespace korvex {

inline constexpr std::string_view kSettingsFileName = "settings.toml";
inline constexpr std::string_view kSettingsHeader =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.";
inline constexpr std::string_view kBadSettingKey = "a setting key (letters, digits, `_`, `-`, dots between sections)";
inline constexpr std::string_view kModSection = "mod";

bool valid_setting_key(std::string_view key);
// "mod." followed by `key` lower-cased (the key is not checked).
String setting_full_key(std::string_view key);

// The live value of the setting, or none when `key` is not a setting key or has no value.
// The view points into `live`.
std::optional<std::string_view> get_setting(const ConfigEntries& live, std::string_view key);

// Fails with `InvalidArgument` (`kBadSettingKey`) for a key that is not a setting key, changing
// nothing. Otherwise every saved entry with the same full key is removed and the new one is
// appended to `saved`; in `live` the new value becomes the last entry for the full key (an
// entry set earlier at run time takes the value in place, so that repeated sets do not grow
// the list).
Status set_setting(ConfigEntries& live, Vec<ConfigEntry>& saved, std::string_view key, std::string_view value);

// The text of "settings.toml": the header line, then one "[section]" per distinct part before
// the last dot of the saved keys (in order of first appearance, an empty line between
// sections), each followed by its keys in list order as `key = "value"`. Values escape TAB, LF,
// double quote and backslash as \t, \n, \" and \\; CR is dropped.
String settings_text(std::span<const ConfigEntry> saved);

// Writes `settings_text(saved)` as "settings.toml" in the mod folder.
Status write_settings(const ModFiles& files, std::span<const ConfigEntry> saved);

}  // namespace korvex
