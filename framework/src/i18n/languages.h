// The language table and the choice of the framework's language.
//
// 29 languages in a fixed order; a language's number is its index in `kLanguages`. 21 of them
// carry the framework's own texts (string tables, strings.h); the others show English texts.
// The framework's language is chosen once at start from the `korvex.language` setting: a code
// of the table, or a locale tag such as "pt_BR.UTF-8", "zh_HK" or "iw", mapped to the nearest
// language; anything unknown gives English. Resolution is pure and safe for any input text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

struct Language {
  std::string_view code;          // "pt-BR"
  std::string_view english_name;  // "Portuguese (Brazil)"
  std::string_view native_name;   // "Português (Brasil)"
  std::uint8_t plural_family;     // 0 none, 1 one/other, 2 one for 0 and 1, 3 East Slavic, 4 Polish,
                                  // 5 Czech, 6 Romanian, 7 Arabic, 8 Hebrew
  std::uint8_t right_to_left;     // 1 for right-to-left scripts
  std::uint8_t has_texts;         // 1 when the framework carries its own texts for the language
};

inline constexpr int kLanguageCount = 29;
inline constexpr int kEnglish = 0;

inline constexpr std::array<Language, kLanguageCount> kLanguages = {{
    {"en", "English", "English", 1, 0, 1},
    {"es", "Spanish", "Español", 1, 0, 1},
    {"pt-BR", "Portuguese (Brazil)", "Português (Brasil)", 2, 0, 1},
    {"fr", "French", "Français", 2, 0, 1},
    {"de", "German", "Deutsch", 1, 0, 1},
    {"it", "Italian", "Italiano", 1, 0, 1},
    {"ru", "Russian", "Русский", 3, 0, 1},
    {"pl", "Polish", "Polski", 4, 0, 1},
    {"tr", "Turkish", "Türkçe", 1, 0, 1},
    {"uk", "Ukrainian", "Українська", 3, 0, 1},
    {"nl", "Dutch", "Nederlands", 1, 0, 1},
    {"cs", "Czech", "Čeština", 5, 0, 1},
    {"sv", "Swedish", "Svenska", 1, 0, 1},
    {"da", "Danish", "Dansk", 1, 0, 1},
    {"nb", "Norwegian", "Norsk bokmål", 1, 0, 1},
    {"fi", "Finnish", "Suomi", 1, 0, 1},
    {"ro", "Romanian", "Română", 6, 0, 1},
    {"hu", "Hungarian", "Magyar", 1, 0, 1},
    {"el", "Greek", "Ελληνικά", 1, 0, 1},
    {"id", "Indonesian", "Bahasa Indonesia", 0, 0, 1},
    {"vi", "Vietnamese", "Tiếng Việt", 0, 0, 1},
    {"ja", "Japanese", "日本語", 0, 0, 0},
    {"ko", "Korean", "한국어", 0, 0, 0},
    {"zh-CN", "Chinese (Simplified)", "简体中文", 0, 0, 0},
    {"zh-TW", "Chinese (Traditional)", "繁體中文", 0, 0, 0},
    {"th", "Thai", "ไทย", 0, 0, 0},
    {"hi", "Hindi", "हिन्दी", 2, 0, 0},
    {"ar", "Arabic", "العربية", 7, 1, 0},
    {"he", "Hebrew", "עברית", 8, 1, 0},
}};

inline constexpr int kLanguagesWithTexts = 21;

const Language& language(int index);  // index outside the table: English

// The index of the language whose code equals `code` (ASCII case ignored), or none.
std::optional<int> find_language(std::string_view code);

// The language for the `korvex.language` setting (none when the setting is absent):
// the text up to the first "." or "@", with "_" read as "-", at most 32 bytes; a code of the
// table, else its first subtag mapped (pt -> pt-BR, iw -> he, in -> id, no/nn -> nb, zh by
// script and region) or taken as a code; English when nothing matches.
int resolve_language(std::optional<std::string_view> setting);

// The code whose texts the menus of language `index` use: its own code, or "en".
std::string_view text_code(int index);

// The start line "language: {} ({}), menus in {}" for `index`; none for English.
std::optional<String> language_start_line(int index);

// The framework's language for this process: set once at start, English until then.
int current_language();
void set_current_language(int index);

// Start: resolves `setting`, makes the result the current language and logs the start line
// (when the result is not English). Returns the chosen index.
int choose_language(std::optional<std::string_view> setting);

}  // namespace korvex
