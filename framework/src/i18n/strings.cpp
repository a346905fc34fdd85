/*
 * Looks up texts by scanning the raw table on each call and decoding the value that matches,
 * without a cache. scan_table is the shared line walker: find_table_value stops it at the first
 * match, table_lines lets it run to the end. StringTable::translate builds on the former, trying
 * its own table and then English, and the overload with arguments passes the result on to
 * fill_placeholders. StringTable and TableLine hold views into the table text, which must outlive
 * them.
 */
#include "framework/src/i18n/strings.h"

#include "framework-rt/src/host/utf.h"

#include "framework-rt/src/log/error.h"
#include "framework/src/i18n/languages.h"

namespace korvex {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks a table's lines, calling `visit(prefix, key, value, line_number)` for every assignment;
// `visit` returns true to stop.
template <class Visit>
void scan_table(std::string_view table, Visit&& visit) {
  std::string_view prefix;  // "menu." after "[menu]"
  std::size_t line_number = 0;
  while (!table.empty()) {
    std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    // A last line without a newline gives npos: the line is then the whole rest, and the emptied
    // table ends the loop.
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    ++line_number;
    // This has to come before trim, which doesn't count these bytes as space; otherwise they would
    // become part of the first key or hide a "#" or "[".
    if (line.substr(0, kBom.size()) == kBom) line.remove_prefix(kBom.size());
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view after = trim(line.substr(close + 1));
      // A header with stray text behind it is skipped, and the previous prefix stays in force for
      // the lines that follow.
      if (!after.empty() && after.front() != '#') continue;
      prefix = trim(line.substr(1, close - 1));  // the keys below are "prefix.key"
      continue;
    }
    // Splits at the first "=", so a value may itself contain that character.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    if (visit(prefix, key, trim(line.substr(eq + 1)), line_number)) return;
  }
}

// Whether prefix + "." + key (or key alone without a prefix) equals `full`.
bool full_key_equals(std::string_view prefix, std::string_view key, std::string_view full) {
  if (prefix.empty()) return key == full;
  // Compares in pieces to avoid building a joined string. The size test comes first and keeps the
  // index of the dot in range: "menu" and "hint.select" need 4 + 1 + 11 = 16 characters.
  return full.size() == prefix.size() + 1 + key.size() && full.substr(0, prefix.size()) == prefix &&
         full[prefix.size()] == '.' && full.substr(prefix.size() + 1) == key;
}

}  // namespace

std::optional<String> decode_basic_string(std::string_view value) {
  if (value.empty() || value.front() != '"') return std::nullopt;
  String out;
  std::size_t i = 1;
  for (;;) {
    if (i >= value.size()) return std::nullopt;  // no closing quote
    char c = value[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"') break;
    // The unsigned copy matters where char is signed: UTF-8 bytes from 0x80 up would be negative
    // there and look like control characters. As it is, they are copied unchanged.
    if ((u < 0x20 && c != '\t') || u == 0x7F) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= value.size()) return std::nullopt;
    char e = value[i + 1];
    // Steps over the backslash and the letter, so for "u" and "U" `i` now stands on the first hex
    // digit.
    i += 2;
    switch (e) {
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'u':
      case 'U': {
        std::size_t digits = e == 'u' ? 4 : 8;
        if (i + digits > value.size()) return std::nullopt;
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          int h = hex_value(value[i + k]);
          if (h < 0) return std::nullopt;
          // Each digit shifts in four bits, so "00E9" ends as 0xE9. Eight digits fill exactly 32
          // bits, so nothing is lost before the range check.
          cp = (cp << 4) | static_cast<std::uint32_t>(h);
        }
        // Surrogates are refused one by one, so a character above 0xFFFF has to be written with
        // "U" and eight digits, not as a pair of "u" escapes.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        append_utf8_codepoint(out, cp);
        i += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // `i` is still on the closing quote here, hence the + 1.
  std::string_view after = trim(value.substr(i + 1));
  if (!after.empty() && after.front() != '#') return std::nullopt;
  return out;
}

std::optional<String> find_table_value(std::string_view table, std::string_view key) {
  std::optional<String> result;
  scan_table(table, [&](std::string_view prefix, std::string_view k, std::string_view value, std::size_t) {
    if (k.empty() || !full_key_equals(prefix, k, key)) return false;
    // A malformed value leaves `result` empty and still ends the scan, so a later duplicate of the
    // key isn't tried.
    result = decode_basic_string(value);
    return true;  // the first line with the key decides
  });
  return result;
}

Vec<TableLine> table_lines(std::string_view table) {
  Vec<TableLine> lines;
  scan_table(table, [&](std::string_view prefix, std::string_view k, std::string_view value, std::size_t n) {
    if (k.empty()) return false;
    String full;
    if (!prefix.empty()) {
      full.append(prefix);
      full.push_back('.');
    }
    full.append(k);
    lines.push_back(TableLine{std::move(full), value, n});
    return false;
  });
  return lines;
}

void append_placeholders(String& out, std::string_view text, std::span<const TextArg> args) {
  if (text.find('{') == std::string_view::npos) {
    out.append(text);
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && is_name_char(text[j])) ++j;
    // Needs at least one name character and a closing brace. "{}" and "{a b}" fail this test, and
    // their brace is copied like ordinary text.
    if (j > i + 1 && j < text.size() && text[j] == '}') {
      std::string_view name = text.substr(i + 1, j - i - 1);
      const TextArg* found = nullptr;
      for (const TextArg& arg : args)
        if (arg.name == name) {
          found = &arg;
          break;
        }
      if (found != nullptr) {
        // The inserted text isn't scanned again, so braces inside an argument stay as they are.
        out.append(found->text);
      } else {
        out.append(text.substr(i, j + 1 - i));
      }
      i = j + 1;
      continue;
    }
    out.push_back(c);
    ++i;
  }
}

String fill_placeholders(std::string_view text, std::span<const TextArg> args) {
  String out;
  out.reserve(text.size());
  append_placeholders(out, text, args);
  return out;
}

std::optional<std::string_view> embedded_table_text(std::string_view code) {
  for (const EmbeddedStringTable& t : embedded_string_tables())
    if (t.code == code) return t.text;
  return std::nullopt;
}

StringTable StringTable::for_language(int index) {
  const Language& lang = korvex::language(index);
  // Without an English table the view is empty, and lookups in it end with the key itself.
  std::string_view english = embedded_table_text(kLanguages[kEnglish].code).value_or(std::string_view());
  std::string_view own = english;
  if (lang.has_texts) {
    if (std::optional<std::string_view> text = embedded_table_text(lang.code)) own = *text;
  }
  return StringTable(index, own, english);
}

StringTable StringTable::current() { return for_language(current_language()); }

String StringTable::translate(std::string_view key) const {
  if (std::optional<String> v = find_table_value(own_, key)) return std::move(*v);
  // Compares the address and size of the views, not their contents, to skip a second scan when
  // both are the same English text.
  if (english_.data() != own_.data() || english_.size() != own_.size()) {
    if (std::optional<String> v = find_table_value(english_, key)) return std::move(*v);
  }
  return to_string(key);
}

String StringTable::translate(std::string_view key, std::span<const TextArg> args) const {
  String text = translate(key);
  if (text.find('{') == String::npos) return text;
  return fill_placeholders(text, args);
}

// The table is picked anew on each call, so a change of the current language shows from the next
// call on.
String translate(std::string_view key) { return StringTable::current().translate(key); }

String translate(std::string_view key, std::initializer_list<TextArg> args) {
  return StringTable::current().translate(key, args);
}

String Error::localized(const StringTable& table) const {
  const ErrorKindInfo& info = error_kind_info(kind());
  // Errors that carry text offer it to the translated message as "{what}"; for other kinds a
  // placeholder in the message would stay as written.
  if (info.payload == ErrorPayload::Text) {
    const TextArg what[] = {{"what", text()}};
    return table.translate(info.key, what);
  }
  return table.translate(info.key);
}

}  // namespace korvex
