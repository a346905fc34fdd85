// The configuration reader: a line-oriented subset of TOML (sections, `key = value` lines,
// double- and single-quoted strings, bare values, "#" comments), and the config entries it
// produces.
//
// Reading never fails as a whole: every bad line becomes an error with its line number and is
// skipped; everything else is kept. Values stay text; typed reading belongs to the callers.
// Keys are lower-cased ASCII and always full ("section.key"); a key outside any section without
// a dot belongs to the framework's own section "korvex". Lookups compare keys ignoring ASCII
// case and take the last matching entry, so entries appended later (a later source) win.
//
// Pure: `read_toml` takes any bytes (safe for untrusted input) and allocates only its results.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

struct ConfigEntry {
  String key;              // full key, lower-case, dotted
  String value;            // value text
  std::uint32_t line = 0;  // from 1
};

struct ConfigError {
  std::string_view message;  // one of the fixed texts below
  std::uint32_t line = 0;
  // "line {}: {}"
  String display() const;
};

// Error texts of the reader.
inline constexpr std::string_view kTomlArrayOfTables = "arrays of tables (`[[...]]`) are not supported";
inline constexpr std::string_view kTomlHeaderWithoutBracket = "section header without `]`";
inline constexpr std::string_view kTomlTextAfterHeader = "unexpected text after the section header";
inline constexpr std::string_view kTomlBadSectionName = "bad section name";
inline constexpr std::string_view kTomlExpectedKeyValue = "expected `key = value`";
inline constexpr std::string_view kTomlBadKey = "bad key (use letters, digits, `_`, `-` and `.`)";
inline constexpr std::string_view kTomlMissingValue = "missing value";
inline constexpr std::string_view kTomlUnknownEscape = "unknown escape (use \\\" \\\\ \\n \\t)";
inline constexpr std::string_view kTomlUnclosedDouble = "string without a closing `\"`";
inline constexpr std::string_view kTomlUnclosedSingle = "string without a closing `'`";
inline constexpr std::string_view kTomlTextAfterQuote = "unexpected text after the closing quote";
inline constexpr std::string_view kTomlArraysNotSupported = "arrays and inline tables are not supported";

// The framework's own section, for keys written outside any section.
inline constexpr std::string_view kFrameworkSection = "korvex";

// An ordered list of entries, possibly from several sources appended one after the other.
struct ConfigEntries {
  Vec<ConfigEntry> entries;

  // The value of the last entry whose key equals `full_key` ignoring ASCII case.
  std::optional<std::string_view> lookup(std::string_view full_key) const;
  void append(Vec<ConfigEntry> more);
  void append(const ConfigEntries& more);
  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
};

struct TomlResult {
  ConfigEntries config;
  Vec<ConfigError> errors;
};

TomlResult read_toml(std::string_view text);

// One parsed value: the text, or the error message (one of the texts above).
struct TomlValue {
  String text;
  std::string_view error;  // empty on success
};
// Parses one value as it stands after "=" (trimmed first), without the unwrapping that
// `read_toml` applies to whole lines.
TomlValue parse_toml_value(std::string_view text);

// A valid key or section name: not empty, no leading or trailing ".", no "..", only ASCII
// letters, digits, "_", "-" and ".".
bool valid_toml_key(std::string_view key);

// The part of a full key before its first dot ("mod" for "mod.tie.width"); the whole key when
// it has no dot.
std::string_view key_section(std::string_view full_key);

struct SectionItem {
  std::string_view key;  // the rest of the full key after "section."
  std::string_view value;
  std::uint32_t line = 0;  // of the entry whose value is kept
};

// Every entry whose key starts with `section` and "." (ASCII case ignored), in order of first
// appearance; a rest key seen again replaces the earlier value in place. With `direct` only
// rest keys without a further "." are kept. The views point into `config`.
Vec<SectionItem> section_view(const ConfigEntries& config, std::string_view section, bool direct = false);

// The distinct section parts of the keys (`key_section`), in order of first appearance.
Vec<std::string_view> section_names(const ConfigEntries& config);

// ASCII helpers shared by the configuration readers.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
std::string_view trim_ascii_space(std::string_view s);

}  // namespace korvex
