/*
 * Changes the mod's settings in memory and renders the saved ones as TOML text. A set goes through
 * key checking and lower-casing, then updates both the saved list and the live entries. Writing is
 * a separate step that uses the saved list alone, so a change reaches the disk only when
 * write_settings is called after it.
 */
#include "framework-rt/src/config/settings_writer.h"

namespace korvex {
namespace {

bool setting_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "mod.tie" and "width" for "mod.tie.width".
std::string_view section_of(std::string_view full_key) {
  // Keys built by setting_full_key hold at least one dot, so their section is never empty.
  const std::size_t dot = full_key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : full_key.substr(0, dot);
}
std::string_view name_of(std::string_view full_key) {
  const std::size_t dot = full_key.rfind('.');
  return dot == std::string_view::npos ? full_key : full_key.substr(dot + 1);
}

void append_quoted(String& out, std::string_view value) {
  out.push_back('"');
  for (char c : value) {
    switch (c) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\r':
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

bool valid_setting_key(std::string_view key) {
  // Starts true so that an empty key and a leading dot are refused. "a..b" fails at its second
  // dot, and "a." at the final return.
  bool part_empty = true;
  for (char c : key) {
    if (c == '.') {
      if (part_empty) return false;
      part_empty = true;
    } else if (setting_key_char(c)) {
      part_empty = false;
    } else {
      return false;
    }
  }
  return !part_empty;
}

String setting_full_key(std::string_view key) {
  String full;
  full.reserve(kModSection.size() + 1 + key.size());
  full.append(kModSection);
  full.push_back('.');
  for (char c : key) full.push_back(lower_ascii(c));
  return full;
}

std::optional<std::string_view> get_setting(const ConfigEntries& live, std::string_view key) {
  if (!valid_setting_key(key)) return std::nullopt;
  return live.lookup(setting_full_key(key));
}

Status set_setting(ConfigEntries& live, Vec<ConfigEntry>& saved, std::string_view key, std::string_view value) {
  if (!valid_setting_key(key)) return invalid_argument(kBadSettingKey);
  String full = setting_full_key(key);

  // Dropping the older entries first keeps one line per key in the written file. A key set again
  // moves to the end of the list, which can also change the order of the sections.
  std::erase_if(saved, [&](const ConfigEntry& e) { return equal_ignoring_ascii_case(e.key, full); });
  // Copies `full`, because the loop still compares against it and the last append moves from it.
  saved.push_back(ConfigEntry{full, to_string(value), 0});

  // The last live entry for the key decides every lookup. When that entry was set at run time
  // (line 0, after every file layer), giving it the new value is the same as appending one.
  for (std::size_t i = live.entries.size(); i-- > 0;) {
    ConfigEntry& e = live.entries[i];
    if (!equal_ignoring_ascii_case(e.key, full)) continue;
    if (e.line == 0) {
      e.value.assign(value.data(), value.size());
      return {};
    }
    break;
  }
  live.entries.push_back(ConfigEntry{static_cast<String&&>(full), to_string(value), 0});
  return {};
}

String settings_text(std::span<const ConfigEntry> saved) {
  Vec<std::string_view> sections;
  std::size_t size = kSettingsHeader.size() + 1;
  for (const ConfigEntry& e : saved) {
    const std::string_view section = section_of(e.key);
    bool seen = false;
    for (std::string_view s : sections) seen = seen || s == section;
    if (!seen) sections.push_back(section);
    // The 8 covers the " = ", two quotes and LF of a line, with a little to spare. This is only an
    // estimate for the reserve, and escapes may exceed it without harm.
    size += e.key.size() + e.value.size() + 8;
  }

  String out;
  out.reserve(size + size / 8);
  out.append(kSettingsHeader);
  out.push_back('\n');
  bool first = true;
  for (std::string_view section : sections) {
    if (!first) out.push_back('\n');
    first = false;
    out.push_back('[');
    out.append(section);
    out.append("]\n");
    // Goes through the whole list for each section because its keys may be scattered: mod.a,
    // mod.tie.width, mod.b gives [mod] with a and b, then [mod.tie] with width. TOML does not
    // allow the same table to be declared twice.
    for (const ConfigEntry& e : saved) {
      if (section_of(e.key) != section) continue;
      out.append(name_of(e.key));
      out.append(" = ");
      append_quoted(out, e.value);
      out.push_back('\n');
    }
  }
  return out;
}

// Replaces the whole file, so an entry absent from `saved` is gone from it afterwards.
Status write_settings(const ModFiles& files, std::span<const ConfigEntry> saved) {
  return files.write(kSettingsFileName, settings_text(saved));
}

}  // namespace korvex
