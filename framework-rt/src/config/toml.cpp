/*
 * Reads configuration text line by line into an ordered list of entries and answers queries on
 * that list. A line is skipped, changes the current section, records an error or adds one entry,
 * whose value is parsed and then freed of nested quoting. The list keeps duplicates; which one
 * wins is settled at query time, by a backward search for a single key or by sorting and grouping
 * for a whole section. Query results are views into the stored strings, so the list must stay
 * unchanged while they are in use.
 */
#include "framework-rt/src/config/toml.h"

#include <algorithm>

#include "framework-rt/src/log/format.h"

namespace korvex {
namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void append_lower(String& out, std::string_view s) {
  for (char c : s) out += lower(c);
}

// Negative, zero or positive as `a` sorts before, with or after `b`, ignoring ASCII case.
int compare_ignoring_case(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes of 0x80 and above sort after ASCII whether or not `char` is
    // signed.
    const auto x = static_cast<unsigned char>(lower(a[i]));
    const auto y = static_cast<unsigned char>(lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// After a closing quote only white space or a comment may follow.
bool only_comment_after(std::string_view rest) {
  rest = trim_ascii_space(rest);
  return rest.empty() || rest.front() == '#';
}

// The message is kept as a view, so it must outlive the result; the callers here pass the fixed
// texts of the header.
TomlValue value_error(std::string_view message) { return TomlValue{String(), message}; }

TomlValue parse_double_quoted(std::string_view t) {
  String out;
  // Starts behind the opening quote, which the caller has already seen at `t[0]`.
  std::size_t i = 1;
  for (;;) {
    if (i >= t.size()) return value_error(kTomlUnclosedDouble);
    const char c = t[i];
    if (c == '"') break;
    if (c == '\\') {
      // A backslash as the very last byte is reported as an unknown escape, not as an unclosed
      // string.
      if (i + 1 >= t.size()) return value_error(kTomlUnknownEscape);
      switch (t[i + 1]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return value_error(kTomlUnknownEscape);
      }
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  // `i` rests on the closing quote here, so the rest starts one byte later.
  if (!only_comment_after(t.substr(i + 1))) return value_error(kTomlTextAfterQuote);
  return TomlValue{static_cast<String&&>(out), {}};
}

TomlValue parse_single_quoted(std::string_view t) {
  // There are no escapes in this form: the next single quote ends the text, even after a
  // backslash. For `''` the quote is found at 1 and the value is the empty string, which is not an
  // error.
  const std::size_t close = t.find('\'', 1);
  if (close == std::string_view::npos) return value_error(kTomlUnclosedSingle);
  if (!only_comment_after(t.substr(close + 1))) return value_error(kTomlTextAfterQuote);
  return TomlValue{to_string(t.substr(1, close - 1)), {}};
}

// A value that still looks quoted after parsing (a quoted text written inside a string) is read
// again, a bounded number of times, until it stops changing. Only a value that is one whole
// quoted string, closing quote last, is read again: "'80s' #2.png" is a name, not a quoted
// text followed by a comment, and must read back as it was written.
constexpr int kUnwrapLimit = 16;

bool one_quoted_string(std::string_view t) {
  if (t.size() < 2) return false;
  if (t.front() == '\'') return t.find('\'', 1) == t.size() - 1;
  // The first unescaped double quote decides. `"a" # b"` has it at index 2, before the end, so the
  // answer is false; in `"a\"` the last quote is skipped as escaped and the string counts as
  // unclosed.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i == t.size() - 1;
    }
  }
  return false;
}

// Each round removes one layer. A line value `'"a.png"'` arrives as `"a.png"`, the first round
// makes it `a.png`, and the second stops because no quote or backslash leads. The limit bounds the
// work on deeply nested input; layers left after the last round stay in the value.
String unwrap(String v) {
  for (int round = 0; round < kUnwrapLimit; ++round) {
    if (v.empty()) break;
    TomlValue again;
    if (v.front() == '"' || v.front() == '\'') {
      if (!one_quoted_string(v)) break;
      again = parse_toml_value(v);
    } else if (v.front() == '\\' && std::string_view(v).find("\\\"") != std::string_view::npos) {
      // Handles text whose quotes are still escaped. `\"hi\"` gets a pair of quotes around it,
      // parses to `"hi"`, and the next round yields `hi`. A value that starts with a backslash but
      // holds no escaped quote, such as a network path, never gets here and keeps its backslashes.
      String quoted;
      quoted.reserve(v.size() + 2);
      quoted += '"';
      quoted += v;
      quoted += '"';
      if (!one_quoted_string(quoted)) break;
      again = parse_toml_value(quoted);
    } else {
      break;
    }
    // A failed re-read is not an error for the line: the last good value stays. `"C:\dir"` written
    // inside single quotes keeps its double quotes, because `\d` is no known escape.
    if (!again.error.empty() || again.text == v) break;
    v = static_cast<String&&>(again.text);
  }
  return v;
}

// Indices of `count` items whose names come from `name_of`, one per distinct name (ASCII case
// ignored), each the first appearance, in order; `last[i]` gets the index of that name's last
// appearance. Sorting keeps this O(n log n) for long untrusted texts.
template <class NameOf>
void distinct_in_order(std::size_t count, NameOf name_of, Vec<std::size_t>& first, Vec<std::size_t>* last) {
  Vec<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = compare_ignoring_case(name_of(a), name_of(b));
    // `std::sort` is not stable, so equal names are ordered by index. That makes the front of each
    // run its first appearance and the back its last, which the grouping below relies on.
    return c != 0 ? c < 0 : a < b;
  });
  struct Group {
    std::size_t first;
    std::size_t last;
  };
  Vec<Group> groups;
  // Each pass consumes one run of equal names. For b, A, B, a the sorted order is 1, 3, 0, 2,
  // giving the groups (1, 3) and (0, 2); sorting by `first` then puts (0, 2) ahead, so `first` is
  // 0, 1 and `last` is 2, 3.
  for (std::size_t k = 0; k < order.size();) {
    std::size_t j = k + 1;
    while (j < order.size() && compare_ignoring_case(name_of(order[k]), name_of(order[j])) == 0) ++j;
    groups.push_back(Group{order[k], order[j - 1]});
    k = j;
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.first < b.first; });
  first.clear();
  first.reserve(groups.size());
  if (last != nullptr) {
    last->clear();
    last->reserve(groups.size());
  }
  for (const Group& g : groups) {
    first.push_back(g.first);
    if (last != nullptr) last->push_back(g.last);
  }
}

}  // namespace

String ConfigError::display() const { return format("line {}: {}", line, message); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compare_ignoring_case(a, b) == 0;
}

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool valid_toml_key(std::string_view key) {
  if (key.empty() || key.front() == '.' || key.back() == '.') return false;
  if (key.find("..") != std::string_view::npos) return false;
  for (char c : key)
    if (!key_char(c)) return false;
  return true;
}

std::string_view key_section(std::string_view full_key) { return full_key.substr(0, full_key.find('.')); }

std::optional<std::string_view> ConfigEntries::lookup(std::string_view full_key) const {
  // Testing before the decrement lets an unsigned index run down to 0 and stop without wrapping.
  // Going backwards makes the first match the latest entry.
  for (std::size_t i = entries.size(); i-- > 0;)
    if (equal_ignoring_ascii_case(entries[i].key, full_key)) return std::string_view(entries[i].value);
  return std::nullopt;
}

void ConfigEntries::append(Vec<ConfigEntry> more) {
  // Entries are added without looking for equal keys; since queries take the last one, the order
  // of the append calls sets the precedence between sources.
  entries.reserve(entries.size() + more.size());
  for (ConfigEntry& e : more) entries.push_back(static_cast<ConfigEntry&&>(e));
}

void ConfigEntries::append(const ConfigEntries& more) {
  entries.reserve(entries.size() + more.entries.size());
  for (const ConfigEntry& e : more.entries) entries.push_back(e);
}

TomlValue parse_toml_value(std::string_view text) {
  const std::string_view t = trim_ascii_space(text);
  if (t.empty()) return value_error(kTomlMissingValue);
  if (t.front() == '"') return parse_double_quoted(t);
  if (t.front() == '\'') return parse_single_quoted(t);
  // A bare value ends at the first `#`, with or without a space before it: `a#b` reads as `a`, and
  // `#ff0000` is a missing value. Text that contains `#` has to be quoted.
  const std::string_view bare = trim_ascii_space(t.substr(0, t.find('#')));
  if (bare.empty()) return value_error(kTomlMissingValue);
  if (bare.front() == '[' || bare.front() == '{') return value_error(kTomlArraysNotSupported);
  return TomlValue{to_string(bare), {}};
}

TomlResult read_toml(std::string_view text) {
  TomlResult result;
  String section;  // current section, lower-cased; empty outside any
  std::uint32_t line_number = 0;
  std::size_t pos = 0;
  // `<=` lets empty text and the empty piece after a final newline pass through once as blank
  // lines. `last` ends the loop, as `pos` then lies past the end.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim_ascii_space(line);
    // Tested on every line, not just the first, so a byte order mark in the middle of joined texts
    // is dropped too. It is not white space to `is_space`, hence the second trim.
    if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line = trim_ascii_space(line.substr(3));
    if (line.empty() || line.front() == '#') {
      if (last) break;
      continue;
    }
    auto fail = [&](std::string_view message) { result.errors.push_back(ConfigError{message, line_number}); };

    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Tested before the search result for `]` is used, so `[[x` gets the message about arrays of
      // tables and not the one about a missing bracket.
      if (line.size() >= 2 && line[1] == '[') {
        fail(kTomlArrayOfTables);
      } else if (close == std::string_view::npos) {
        fail(kTomlHeaderWithoutBracket);
      } else if (!only_comment_after(line.substr(close + 1))) {
        fail(kTomlTextAfterHeader);
      } else {
        const std::string_view name = trim_ascii_space(line.substr(1, close - 1));
        if (!valid_toml_key(name)) {
          fail(kTomlBadSectionName);
        } else {
          // `section` changes only here, after all checks passed. A rejected header leaves it as
          // it was, and the lines that follow are still filed under the earlier section.
          section.clear();
          append_lower(section, name);
        }
      }
    } else {
      // The first `=` splits the line and later ones belong to the value: `a = b=c` gives `b=c`.
      // Quoted keys are rejected, because a quote is not a key character.
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        fail(kTomlExpectedKeyValue);
      } else {
        const std::string_view key = trim_ascii_space(line.substr(0, eq));
        if (!valid_toml_key(key)) {
          fail(kTomlBadKey);
        } else {
          TomlValue value = parse_toml_value(line.substr(eq + 1));
          if (!value.error.empty()) {
            fail(value.error);
          } else {
            ConfigEntry entry;
            // Builds the full key. Under `[Mod]`, `Tie.Width` becomes `mod.tie.width`; outside any
            // section, `debug` becomes `korvex.debug`, while `mod.x` already names its section and
            // gets no prefix.
            if (!section.empty()) {
              entry.key.reserve(section.size() + 1 + key.size());
              entry.key += section;
              entry.key += '.';
            } else if (key.find('.') == std::string_view::npos) {
              entry.key.reserve(kFrameworkSection.size() + 1 + key.size());
              entry.key += kFrameworkSection;
              entry.key += '.';
            }
            append_lower(entry.key, key);
            entry.value = unwrap(static_cast<String&&>(value.text));
            entry.line = line_number;
            result.config.entries.push_back(static_cast<ConfigEntry&&>(entry));
          }
        }
      }
    }
    if (last) break;
  }
  return result;
}

Vec<SectionItem> section_view(const ConfigEntries& config, std::string_view section, bool direct) {
  // Entries of the section, with their rest keys.
  Vec<SectionItem> items;
  for (const ConfigEntry& e : config.entries) {
    const std::string_view key = e.key;
    // The length test comes first, so that `key[section.size()]` is inside the key. Requiring a
    // dot there keeps `model.x` out of section `mod`. For `mod.tie.width` the rest is `tie.width`,
    // which `direct` leaves out; asking for section `mod.tie` gives `width`.
    if (key.size() <= section.size() || key[section.size()] != '.') continue;
    if (!equal_ignoring_ascii_case(key.substr(0, section.size()), section)) continue;
    const std::string_view rest = key.substr(section.size() + 1);
    if (direct && rest.find('.') != std::string_view::npos) continue;
    items.push_back(SectionItem{rest, e.value, e.line});
  }
  Vec<std::size_t> first;
  Vec<std::size_t> last;
  distinct_in_order(
      items.size(), [&](std::size_t i) { return items[i].key; }, first, &last);
  Vec<SectionItem> view;
  view.reserve(first.size());
  // Position and spelling of the key come from its first appearance, value and line from its last:
  // width=1, height=2, width=3 gives width=3, then height=2.
  for (std::size_t g = 0; g < first.size(); ++g)
    view.push_back(SectionItem{items[first[g]].key, items[last[g]].value, items[last[g]].line});
  return view;
}

Vec<std::string_view> section_names(const ConfigEntries& config) {
  const Vec<ConfigEntry>& entries = config.entries;
  Vec<std::size_t> first;
  distinct_in_order(
      entries.size(), [&](std::size_t i) { return key_section(entries[i].key); }, first, nullptr);
  Vec<std::string_view> names;
  names.reserve(first.size());
  for (std::size_t i : first) names.push_back(key_section(entries[i].key));
  return names;
}

}  // namespace korvex
