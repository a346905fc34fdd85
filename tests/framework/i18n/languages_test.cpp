// The language table and the choice of the framework's language from `korvex.language`.
#include "framework/src/i18n/languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvex {
namespace {

// Checks the language table and the way a setting or locale tag becomes an index into it. The
// table test pins the order that the rest builds on: languages with texts first, and English at 0
// as the answer for an index out of range. The resolve tests then feed tags through
// `resolve_language` and compare codes, and the last test covers the current language, which is
// shared state that `choose_language` and `set_current_language` change.
TEST(LanguageTable, CodesAreUniqueAndTextsComeFirst) {
  for (int i = 0; i < kLanguageCount; ++i) {
    const Language& lang = kLanguages[i];
    EXPECT_EQ(lang.has_texts, i < kLanguagesWithTexts ? 1 : 0) << lang.code;
    EXPECT_EQ(lang.right_to_left, (lang.code == "ar" || lang.code == "he") ? 1 : 0) << lang.code;
    EXPECT_LE(lang.plural_family, 8) << lang.code;
    EXPECT_EQ(find_language(lang.code), i) << lang.code;
    // Starting at `i + 1` compares each pair once and no entry with itself.
    for (int j = i + 1; j < kLanguageCount; ++j) EXPECT_NE(lang.code, kLanguages[j].code);
  }
  EXPECT_EQ(kLanguages[2].code, "pt-BR");
  EXPECT_EQ(kLanguages[20].code, "vi");
  EXPECT_EQ(kLanguages[28].native_name, "עברית");
  EXPECT_EQ(&language(-1), &kLanguages[0]);
  // Hebrew sits at 28, so 29 probes just past it and -1 just before the table.
  EXPECT_EQ(&language(29), &kLanguages[0]);
}

struct ResolveCase {
  std::optional<std::string> setting;
  std::string code;
};

TEST(ResolveLanguage, SettingsAndLocaleTags) {
  // A full match such as "pt_BR.UTF-8" wins before the first subtag is tried. For Chinese a script
  // subtag decides first, then the region, then zh-CN: "zh-Latn-TW" follows TW, while plain
  // "zh-Latn" ends at zh-CN.
  const ResolveCase cases[] = {
      {std::nullopt, "en"},
      {"", "en"},
      {"en", "en"},
      {"xx", "en"},
      {"de", "de"},
      {"DE", "de"},
      {"pt-br", "pt-BR"},
      {"pt_BR.UTF-8", "pt-BR"},
      {"pt", "pt-BR"},
      {"pt_PT.UTF-8", "pt-BR"},  // pt-PT is no code; its first subtag maps
      {"de_DE.UTF-8", "de"},
      {"de_AT@euro", "de"},
      {"fr-CA", "fr"},
      {"ja", "ja"},
      {"ja_JP.eucJP", "ja"},
      {"iw", "he"},
      {"iw_IL", "he"},
      {"in", "id"},
      {"no", "nb"},
      {"nn_NO", "nb"},
      {"nb", "nb"},
      {"zh", "zh-CN"},
      {"zh_CN", "zh-CN"},
      {"zh-tw", "zh-TW"},
      {"zh_HK", "zh-TW"},
      {"zh_MO.UTF-8", "zh-TW"},
      {"zh-SG", "zh-CN"},
      {"zh-Hant-CN", "zh-TW"},  // the script wins over the region
      {"zh-Hans-TW", "zh-CN"},
      {"zh-Hans-HK", "zh-CN"},
      {"zh-CN-Hant", "zh-TW"},
      {"zh-Latn-TW", "zh-TW"},
      {"zh-Latn", "zh-CN"},
      {"ZH_hk", "zh-TW"},
      {"en_US", "en"},
      {"sr-Latn", "en"},
      {".UTF-8", "en"},
      {"@", "en"},
      {"-", "en"},
      {"de-", "de"},
      {"ar_EG.UTF-8", "ar"},
      // At most 32 bytes count: the cut leaves "de-" plus 29 letters, whose first subtag maps.
      {"de-" + std::string(40, 'x'), "de"},
      {std::string(40, 'x'), "en"},
      // Letters beyond the 32 bytes are never read.
      {"zh-" + std::string(29, 'x') + "TW", "zh-CN"},
  };
  for (const ResolveCase& c : cases) {
    std::optional<std::string_view> setting;
    // Only a view of the text in `cases`, which outlives the call. An absent setting stays
    // distinct from an empty one.
    if (c.setting) setting = *c.setting;
    int index = resolve_language(setting);
    EXPECT_EQ(language(index).code, c.code) << (c.setting ? *c.setting : "(absent)");
  }
}

TEST(ResolveLanguage, StartLine) {
  // English, index 0, is the default and gets no start line.
  EXPECT_FALSE(language_start_line(0).has_value());
  auto ja = language_start_line(resolve_language("ja"));
  ASSERT_TRUE(ja.has_value());
  EXPECT_EQ(std::string_view(*ja), "language: Japanese (ja), menus in en");
  auto pt = language_start_line(resolve_language("pt_PT.UTF-8"));
  ASSERT_TRUE(pt.has_value());
  // Portuguese has its own texts, so the menus use its code; Japanese and Hebrew have none and
  // name en.
  EXPECT_EQ(std::string_view(*pt), "language: Portuguese (Brazil) (pt-BR), menus in pt-BR");
  auto he = language_start_line(resolve_language("iw"));
  EXPECT_EQ(std::string_view(*he), "language: Hebrew (he), menus in en");
}

TEST(ResolveLanguage, ChooseSetsTheCurrentLanguage) {
  EXPECT_EQ(choose_language("uk_UA.UTF-8"), 9);
  EXPECT_EQ(current_language(), 9);
  EXPECT_EQ(choose_language(std::nullopt), 0);
  EXPECT_EQ(current_language(), 0);
  // The settings hold owned texts; they convert without a copy.
  std::optional<String> setting = to_string("zh_HK");
  EXPECT_EQ(language(choose_language(setting)).code, "zh-TW");
  // The current language is zh-TW at this point, so reading 0 afterwards shows that an index out
  // of range selects English rather than being ignored. It also leaves the shared value at
  // English.
  set_current_language(99);
  EXPECT_EQ(current_language(), 0);
}

}  // namespace
}  // namespace korvex
