// The embedded string tables, lookups with their fallbacks, placeholders and Error::localized.
#include "framework/src/i18n/strings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework-rt/src/log/error.h"
#include "framework/src/i18n/languages.h"

namespace korvex {
namespace {

// Checks the embedded string tables and the path from a key to the text shown. The English texts
// are written out here as the reference, and the other tables are measured against them for keys,
// placeholders and form. Further tests feed small handmade tables to the scanner, follow the
// fallback from a language to English to the key itself, and fill placeholders. The last test puts
// these together by turning errors into localized text.
std::string S(const String& s) { return std::string(s.data(), s.size()); }

// The English texts, the contract every other table follows.
const std::vector<std::pair<std::string, std::string>>& english_texts() {
  // Built on the first call and shared by reference afterwards. The order matters: one test
  // compares entry `i` with line `i` of the English table.
  static const std::vector<std::pair<std::string, std::string>> texts = {
      {"menu.search", "Search:"},
      {"menu.no_matches", "No matches"},
      {"menu.home", "Home"},
      {"menu.hint.navigate", "{keys}: Navigate"},
      {"menu.hint.page", "{keys}: Page"},
      {"menu.hint.select", "{keys}: Select"},
      {"menu.hint.back", "{keys}: Back"},
      {"menu.hint.close", "{keys}: Close"},
      {"menu.on", "On"},
      {"menu.off", "Off"},
      {"menu.failed", "Couldn't change {label}: {error}"},
      {"menu.status.experimental", "(Experimental)"},
      {"menu.status.locked",
       "(Experimental, locked: select it twice to turn on experimental options until the game restarts.)"},
      {"menu.status.unavailable", "(Unavailable here.)"},
      {"menu.experimental_on", "Experimental options are on until the game restarts."},
      {"menu.hint.bind", "{keys}: Bind key"},
      {"menu.hint.bind_hold", "Hold {keys}: Bind"},
      {"menu.hint.adjust", "{keys}: Adjust"},
      {"menu.hint.toggle", "{keys}: Toggle"},
      {"menu.hint.open", "{keys}: Open"},
      {"menu.hint.next", "{keys}: Next"},
      {"menu.hint.unlock", "{keys} twice: Unlock"},
      {"menu.hint.close_hold", "Hold {keys}: Close"},
      {"menu.hint.unbind", "{keys}, {clear}: Remove key"},
      {"menu.hint.unbind_hold", "Hold {keys}, {clear}: Remove key"},
      {"menu.hint.capture_keys", "Press a key or combination to bind"},
      {"menu.hint.capture_pad", "Hold a button and press another to bind"},
      {"menu.hint.cancel", "{keys}: Cancel"},
      {"menu.hint.remove", "{keys}: Remove key"},
      {"menu.hint.filter", "Type to filter"},
      {"menu.hint.text", "Type your text"},
      {"menu.hint.erase", "{keys}: Erase"},
      {"menu.bind.keys", "Press the keys for \"{label}\" (Esc: cancel, Delete: remove the key)."},
      {"menu.bind.pad", "Hold a button and press another for \"{label}\" (B: cancel, X: remove)."},
      {"menu.bind.saved", "\"{label}\" is on {keys} now."},
      {"menu.bind.removed", "\"{label}\" is on no key now."},
      {"menu.bind.taken_menu", "{keys} works the menu. Try another."},
      {"menu.bind.taken", "{keys} is taken by {label}. Try another."},
      {"menu.bind.submenu", "Submenus can't be put on a key."},
      {"pad.picker_title", "Korvex Mods"},
      {"prompt.ok", "OK"},
      {"prompt.cancel", "Cancel"},
      {"prompt.enter_accepts", "Enter accepts"},
      {"prompt.escape_cancels", "Escape cancels"},
      {"console.title", "Console"},
      {"console.done", "Console: done"},
      {"console.failed", "Console: failed"},
      {"console.command", "console"},
      {"console.result", "{name}: {result}"},
      {"console.result_failed", "{name} failed: {error}"},
      {"runtime.menu_unsupported", "Korvex: the menu can't be shown in this game build"},
      {"error.not_in_game", "Not in the game yet (no player)"},
      {"error.entity_gone", "It no longer exists"},
      {"error.unknown_model", "The game has no such model"},
      {"error.wrong_model_kind", "Wrong kind of model"},
      {"error.model_streaming", "The model is still loading"},
      {"error.model_not_loaded", "The model did not load in time"},
      {"error.unknown_weapon", "The game has no such weapon"},
      {"error.no_inventory", "No inventory"},
      {"error.not_found", "Nothing found"},
      {"error.invalid_argument", "Invalid value: {what}"},
      {"error.refused", "The game refused: {what}"},
      {"error.unsupported", "Not supported in this game build yet: {what}"},
      {"error.io", "File error: {what}"},
      {"error.no_such_export", "No such mod (or it isn't running)"},
      {"error.busy", "The other mod is busy, try again"},
      {"error.not_ready", "Not ready yet"},
      {"error.failed", "Failed: {what}"},
  };
  return texts;
}

// The placeholder names of a text, with their counts.
std::multiset<std::string> placeholders(const std::string& text) {
  // A multiset keeps repeats, so a text that uses `{keys}` twice differs from one that uses it
  // once, while the order of the names does not matter.
  std::multiset<std::string> names;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    std::size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    // The name needs at least one character and a closing brace. In "{keys}: Page" `i` is 0 and
    // `j` stops at 5, which yields "keys"; for "{}" `j` stays at `i + 1` and nothing is added.
    if (j > i + 1 && j < text.size() && text[j] == '}') names.insert(text.substr(i + 1, j - i - 1));
  }
  return names;
}

// Checks the form of the sequences: each lead byte must be followed by its number of continuation
// bytes. An empty text passes.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // `n` is the number of bytes that must follow. 0xC3 shifted by 5 is 6 and gives 1; 0xF0
    // shifted by 3 is 30 and gives 3. A stray continuation byte such as 0x80 matches no case and
    // gets 9, the mark for invalid.
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    // `i` is below the size here, so the subtraction can't wrap. A two-byte lead in the last
    // position has `n` = 1 and one byte left, and is rejected before the loop below could read
    // past the end.
    if (n == 9 || n >= s.size() - i) return false;  // a bad lead byte, or cut short
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

TEST(StringTables, OnePerLanguageWithTexts) {
  auto tables = embedded_string_tables();
  // Together with the loop below this rules out a surplus table: each language with texts has one,
  // the others have none, and the total is the same.
  EXPECT_EQ(tables.size(), static_cast<std::size_t>(kLanguagesWithTexts));
  for (int i = 0; i < kLanguageCount; ++i) {
    const Language& lang = kLanguages[i];
    EXPECT_EQ(embedded_table_text(lang.code).has_value(), lang.has_texts == 1) << lang.code;
  }
}

TEST(StringTables, EnglishIsTheContract) {
  std::string_view en = *embedded_table_text("en");
  auto lines = table_lines(en);
  // Must stop the test on a mismatch, since the loop indexes both lists with the same `i`.
  ASSERT_EQ(lines.size(), english_texts().size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The key of a scanned line already carries its section, as in "menu.search", so it compares
    // directly with the full key.
    EXPECT_EQ(S(lines[i].key), english_texts()[i].first);
    auto value = find_table_value(en, english_texts()[i].first);
    ASSERT_TRUE(value.has_value()) << english_texts()[i].first;
    EXPECT_EQ(S(*value), english_texts()[i].second);
  }
}

// Every table: valid UTF-8, exactly the 68 keys once each, every value well-formed, the
// placeholders of the English text kept, and (outside English) an own text for most keys.
TEST(StringTables, EveryTableHasEveryKeyAndKeepsPlaceholders) {
  for (const EmbeddedStringTable& table : embedded_string_tables()) {
    // Adds the table's code to each failure below, which would otherwise not say which language it
    // concerns.
    SCOPED_TRACE(std::string(table.code));
    EXPECT_TRUE(valid_utf8(table.text));
    auto lines = table_lines(table.text);
    std::set<std::string> seen;
    for (const TableLine& line : lines) {
      // `insert` reports false in `second` when the key was there already, which exposes a
      // repeated key that a lookup would hide by taking the first line.
      EXPECT_TRUE(seen.insert(S(line.key)).second) << "twice: " << S(line.key);
      // `line.value` is still the quoted source text, so it is decoded here. This covers each
      // scanned line, including ones no expected key leads to.
      EXPECT_TRUE(decode_basic_string(line.value).has_value()) << "line " << line.line;
    }
    std::size_t same_as_english = 0;
    for (const auto& [key, english] : english_texts()) {
      EXPECT_TRUE(seen.count(key)) << "missing " << key;
      auto value = find_table_value(table.text, key);
      // A missing value ends the whole test, as the next line dereferences it; later tables then
      // go unchecked in that run.
      ASSERT_TRUE(value.has_value()) << key;
      std::string text = S(*value);
      EXPECT_FALSE(text.empty()) << key;
      // A translation may move its placeholders around, but may not drop, add, rename or repeat
      // one.
      EXPECT_EQ(placeholders(text), placeholders(english)) << key << ": " << text;
      if (text == english) ++same_as_english;
    }
    // Every expected key was found above, so an equal count means that the table holds no extra
    // keys.
    EXPECT_EQ(seen.size(), english_texts().size());
    // Brand names and a few short words may stay; a table mostly in English is not translated.
    if (table.code != "en") EXPECT_LT(same_as_english, 8u) << "texts identical to English";
  }
}

TEST(TableScan, FormatRules) {
  // Sections, comments, a byte-order mark, surrounding blanks, CR LF, escapes, first line wins.
  std::string_view table =
      "\xEF\xBB\xBF# comment\r\n"
      "top = \"T\"\r\n"
      "  [menu]  \r\n"
      "\xEF\xBB\xBF  search   =   \"Find\\t\\\"it\\\"\\u00e9\\U0001F600\"  # trailing comment\n"
      "search = \"second\"\n"
      "hint.page = \"P\"\n"
      "bad = \"\\q\"\n"
      "open = \"no end\n"
      "after = \"x\" y\n"
      "ctl = \"a\x01"
      "b\"\n"
      "surrogate = \"\\ud800\"\n"
      "short = \"\\u12\"\n"
      "bare = 12\n"
      "[ error ]\n"
      "busy=\"B\"\n";
  // An empty `value` means that the lookup must find nothing for the key.
  struct Case {
    const char* key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"top", "T"},
      {"menu.search", "Find\t\"it\"\xC3\xA9\xF0\x9F\x98\x80"},
      {"menu.hint.page", "P"},
      {"search", std::nullopt},      // the prefix belongs to the key
      {"menu.bad", std::nullopt},    // bad escape
      {"menu.open", std::nullopt},   // no closing quote
      {"menu.after", std::nullopt},  // text after the string
      {"menu.ctl", std::nullopt},    // raw control character
      {"menu.surrogate", std::nullopt},
      {"menu.short", std::nullopt},
      {"menu.bare", std::nullopt},  // not a string
      {"error.busy", "B"},
      {"menu.busy", std::nullopt},
      {"menu", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = find_table_value(table, c.key);
    EXPECT_EQ(v.has_value(), c.value.has_value()) << c.key;
    // Both sides are tested first, because a mismatch above is only recorded and the test goes on.
    if (v && c.value) EXPECT_EQ(S(*v), *c.value) << c.key;
  }
  // A bad value on the first line with the key hides a later good one.
  EXPECT_FALSE(find_table_value("[a]\nk = \"\\x\"\nk = \"fine\"\n", "a.k").has_value());
}

TEST(TableScan, TruncatedTablesNeverReadPastTheirEnd) {
  std::string_view en = *embedded_table_text("en");
  // Steps of 7 bytes from the empty table upwards let the cut fall in varied places: inside keys,
  // values, section names and multi-byte characters.
  for (std::size_t n = 0; n <= en.size(); n += 7) {
    std::string copy(en.substr(0, n));  // exact-size heap copy: ASan sees any overread
    // This key stands last in the English table, so the lookup has to scan each copy to its end.
    auto v = find_table_value(copy, "error.failed");
    // A cut may make the value disappear but never shorten it: without its closing quote a string
    // counts as invalid.
    if (v) EXPECT_EQ(S(*v), "Failed: {what}");
    (void)table_lines(copy);
  }
}

TEST(Translate, FallsBackToEnglishThenTheKey) {
  std::string_view en = *embedded_table_text("en");
  // A Spanish table that lacks one key and spoils another.
  StringTable es(1, "[menu]\nhome = \"Inicio\"\nsearch = \"Buscar:\\z\"\n", en);
  EXPECT_EQ(S(es.translate("menu.home")), "Inicio");
  EXPECT_EQ(S(es.translate("menu.no_matches")), "No matches");
  // The Spanish line exists, but \z is no valid escape, so the lookup treats it like a missing key
  // and takes the English text.
  EXPECT_EQ(S(es.translate("menu.search")), "Search:");
  // Neither table has this key, so the key itself is returned and remains visible to the user.
  EXPECT_EQ(S(es.translate("menu.nonexistent")), "menu.nonexistent");
  EXPECT_EQ(S(es.translate("")), "");

  EXPECT_EQ(S(StringTable::for_language(1).translate("menu.on")), "Activado");
  // Languages without own texts use English; indices outside the table too.
  EXPECT_EQ(S(StringTable::for_language(21).translate("menu.home")), "Home");
  EXPECT_EQ(S(StringTable::for_language(-3).translate("menu.home")), "Home");
  // The table keeps the index it was asked for, even though its texts come from English.
  EXPECT_EQ(StringTable::for_language(21).language(), 21);

  // The free `translate` takes its language from the shared current language, here German.
  set_current_language(4);
  EXPECT_EQ(S(translate("prompt.cancel")), "Abbrechen");
  EXPECT_EQ(S(translate("menu.hint.select", {{"keys", "Enter"}})), "Enter: Auswählen");
  // Puts the shared value back to English; left at German, it would carry over into later tests in
  // the same process.
  set_current_language(0);
  EXPECT_EQ(S(translate("prompt.cancel")), "Cancel");
}

TEST(Placeholders, Fill) {
  // Two arguments probe edge cases: the value of "error" looks like a placeholder itself, and
  // "clear" is empty, which must remove its placeholder rather than leave it standing.
  const TextArg args[] = {{"keys", "Up/Down"}, {"label", "Width"}, {"error", "{keys} stays"}, {"clear", ""}};
  struct Case {
    const char* text;
    const char* filled;
  };
  // Only a complete, known name in braces is replaced, and everything else is copied as it is. In
  // "{{keys}}" the first brace starts no name and is copied, "{keys}" becomes "Up/Down", and the
  // last brace is copied, which gives "{Up/Down}". Names are case-sensitive, so "{KEYS}" stays.
  const Case cases[] = {
      {"{keys}: Close", "Up/Down: Close"},
      {"no braces at all", "no braces at all"},
      {"{label} {label}", "Width Width"},
      {"Couldn't change {label}: {error}", "Couldn't change Width: {keys} stays"},  // not re-scanned
      {"{keys}, {clear}: Remove", "Up/Down, : Remove"},
      {"{unknown} and {keys}", "{unknown} and Up/Down"},
      {"{} {", "{} {"},
      {"{{keys}}", "{Up/Down}"},
      {"{ke ys} {keys", "{ke ys} {keys"},
      {"{KEYS}", "{KEYS}"},
      {"tail {", "tail {"},
      {"\xC3\xA9{label}\xC3\xA9", "\xC3\xA9Width\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(fill_placeholders(c.text, args)), c.filled) << c.text;
  // Without arguments each name is unknown, so the text comes back unchanged.
  EXPECT_EQ(S(fill_placeholders("{keys}: Close", {})), "{keys}: Close");

  StringTable en = StringTable::for_language(0);
  EXPECT_EQ(S(en.translate("menu.hint.close", {})), "{keys}: Close");
  // The quotes around Width belong to the argument; the English text has none at that place.
  EXPECT_EQ(S(en.translate("menu.bind.taken", {{"keys", "F5"}, {"label", "\"Width\""}})),
            "F5 is taken by \"Width\". Try another.");
}

TEST(ErrorLocalized, TextAndNonePayloads) {
  StringTable en = StringTable::for_language(0);
  StringTable de = StringTable::for_language(*find_language("de"));
  Error io = io_error(to_string("can't write the file"));
  EXPECT_EQ(S(io.localized(en)), "File error: can't write the file");
  // Only the frame around the payload is translated; the payload keeps the language it was written
  // in.
  EXPECT_EQ(S(io.localized(de)), "Dateifehler: can't write the file");
  Error bad = invalid_argument("{what} {keys}");  // the payload is inserted as it is
  EXPECT_EQ(S(bad.localized(en)), "Invalid value: {what} {keys}");
  Error none(ErrorKind::NotInGame);
  EXPECT_EQ(S(none.localized(en)), "Not in the game yet (no player)");
  EXPECT_EQ(S(none.localized(de)), "Noch nicht im Spiel (kein Spieler)");
  // This kind's text has no `{what}`, so the number 0x1234 passed along does not appear in it.
  Error internal(ErrorKind::EntityGone, 0x1234);
  EXPECT_EQ(S(internal.localized(en)), "It no longer exists");
  // A language without own texts shows English; a table lacking the key falls back too.
  EXPECT_EQ(S(io.localized(StringTable::for_language(*find_language("ko")))), "File error: can't write the file");
  // Holds a single key, so the Busy error shows the Spanish text while the file error falls back
  // to English.
  StringTable partial(1, "[error]\nbusy = \"Ocupado\"\n", *embedded_table_text("en"));
  EXPECT_EQ(S(Error(ErrorKind::Busy).localized(partial)), "Ocupado");
  EXPECT_EQ(S(io.localized(partial)), "File error: can't write the file");
  // Every kind has its text in every table.
  for (int k = 0; k < kErrorKindCount; ++k) {
    // The payload "X" gives texts with `{what}` something to insert, so a placeholder still
    // visible below means that it was not filled.
    Error e = Error::with_static(static_cast<ErrorKind>(k), "X");
    // Counting from 0 reaches exactly the languages with own texts, because the language table
    // lists those first.
    for (int lang = 0; lang < kLanguagesWithTexts; ++lang) {
      std::string text = S(e.localized(StringTable::for_language(lang)));
      // `rfind` from position 0 finds only a match at the very start. A text beginning with
      // "error." would be the key itself, returned because neither the language nor English has
      // it.
      EXPECT_NE(text.rfind("error.", 0), 0u) << text;
      EXPECT_EQ(text.find("{what}"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace korvex
