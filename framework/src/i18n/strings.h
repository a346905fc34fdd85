// The framework's player-facing texts: string tables looked up by key, English behind them.
//
// Each language with own texts has one table, a small TOML text embedded in the library
// (assets/strings/<code>.toml). There is no parsed dictionary: a lookup scans the table's lines
// for the full dotted key ("menu.hint.select"; a "[name]" line prefixes the keys after it with
// "name."); the first line with that key wins, and a value that is not a well-formed
// double-quoted basic string counts as missing. A key missing from a table is taken from the
// English table, and a key missing there too is shown as the key itself. Named placeholders
// such as "{label}" are filled from (name, text) pairs at the moment of use.
//
// All functions are pure over their inputs and safe for untrusted table text.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

// One named placeholder value: "{name}" becomes `text`.
struct TextArg {
  std::string_view name;
  std::string_view text;
};

// An embedded string table: the language code and the table's UTF-8 text.
struct EmbeddedStringTable {
  std::string_view code;
  std::string_view text;
};
// Every embedded table (generated from assets/strings at build time).
std::span<const EmbeddedStringTable> embedded_string_tables();

// The embedded text of the language with `code` (exact code), or none.
std::optional<std::string_view> embedded_table_text(std::string_view code);

// The decoded value of `key` in one table's text, or none when the key is missing or its value
// is malformed.
std::optional<String> find_table_value(std::string_view table, std::string_view key);

// One assignment of a table, in the table's order (the raw value text, undecoded).
struct TableLine {
  String key;              // full dotted key
  std::string_view value;  // the text after "=", trimmed
  std::size_t line;        // 1-based
};
// Every assignment line of a table, for checks of whole tables.
Vec<TableLine> table_lines(std::string_view table);

// Decodes a double-quoted TOML basic string (optionally followed by a "#" comment); none when
// it is malformed (a bad escape, a missing quote, a control character, trailing text).
std::optional<String> decode_basic_string(std::string_view value);

// Fills the placeholders of `text`: "{" + ASCII letters, digits and "_" + "}" whose name is in
// `args` is replaced by its text; unknown placeholders and every other "{" stay as written.
String fill_placeholders(std::string_view text, std::span<const TextArg> args);
// The same appended to `out` (no allocation when `out` has room).
void append_placeholders(String& out, std::string_view text, std::span<const TextArg> args);

// The texts of one language, with the English table behind them.
class StringTable {
 public:
  // Over given texts (`own` may be the English text itself or empty).
  constexpr StringTable(int language, std::string_view own, std::string_view english)
      : language_(language), own_(own), english_(english) {}

  // The table of language `index`; languages without own texts use the English table.
  static StringTable for_language(int index);
  // The table of the framework's current language.
  static StringTable current();

  int language() const { return language_; }

  // The text of `key`: this table's, else English, else the key itself.
  String translate(std::string_view key) const;
  // The same with its placeholders filled from `args`.
  String translate(std::string_view key, std::span<const TextArg> args) const;
  String translate(std::string_view key, std::initializer_list<TextArg> args) const {
    return translate(key, std::span<const TextArg>(args.begin(), args.size()));
  }

 private:
  int language_;
  std::string_view own_;
  std::string_view english_;
};

// Shorthands in the current language.
String translate(std::string_view key);
String translate(std::string_view key, std::initializer_list<TextArg> args);

}  // namespace korvex
