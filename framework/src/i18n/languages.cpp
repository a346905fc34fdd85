/*
 * Turns a language setting into an index of the language table and holds the process's current
 * index. choose_language ties the steps together: resolve_language cleans the tag, tries it as a
 * whole code and then lets map_subtags judge its parts, after which the index is stored and the
 * start line logged. Unknown codes and indexes outside the table end as English or as none. The
 * current index is a plain global without locking.
 */
#include "framework/src/i18n/languages.h"

#include "framework-rt/src/log/format.h"
#include "framework-rt/src/log/log.h"

namespace korvex {
namespace {

constinit int g_current_language = kEnglish;

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int index_of(std::string_view code) {
  std::optional<int> found = find_language(code);
  return found ? *found : kEnglish;
}

// Maps the first subtag of a locale tag; `later` holds the second and third subtags.
std::optional<int> map_subtags(std::string_view first, std::string_view later[2]) {
  auto later_is = [&](std::string_view what) {
    return equal_ignoring_ascii_case(later[0], what) || equal_ignoring_ascii_case(later[1], what);
  };
  if (equal_ignoring_ascii_case(first, "pt")) return index_of("pt-BR");
  if (equal_ignoring_ascii_case(first, "iw")) return index_of("he");
  if (equal_ignoring_ascii_case(first, "in")) return index_of("id");
  if (equal_ignoring_ascii_case(first, "no") || equal_ignoring_ascii_case(first, "nn")) return index_of("nb");
  if (equal_ignoring_ascii_case(first, "zh")) {
    // The script decides first; without one, the regions that write traditional characters.
    if (later_is("Hant")) return index_of("zh-TW");
    // "zh-Hans-HK" gives zh-CN because the script is tested before the region; "zh-HK" passes this
    // line and gives zh-TW; a bare "zh" names no region and gives zh-CN.
    if (later_is("Hans") || !(later_is("TW") || later_is("HK") || later_is("MO"))) return index_of("zh-CN");
    return index_of("zh-TW");
  }
  // A region that has no entry of its own is dropped here, so "de-AT" is looked up as "de".
  return find_language(first);
}

}  // namespace

const Language& language(int index) {
  if (index < 0 || index >= kLanguageCount) return kLanguages[kEnglish];
  return kLanguages[static_cast<std::size_t>(index)];
}

std::optional<int> find_language(std::string_view code) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (equal_ignoring_ascii_case(kLanguages[static_cast<std::size_t>(i)].code, code)) return i;
  return std::nullopt;
}

int resolve_language(std::optional<std::string_view> setting) {
  if (!setting) return kEnglish;
  // Locale tags: "pt_BR.UTF-8", "ca_ES@valencia".
  std::string_view text = *setting;
  std::size_t cut = text.find_first_of(".@");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  // The limit matches the size of `buffer`, which keeps the copy below in bounds.
  if (text.size() > 32) text = text.substr(0, 32);
  char buffer[32];
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == '_' ? '-' : text[i];
  std::string_view tag(buffer, text.size());

  // The whole tag goes first so that codes with a region, such as "zh-TW", match directly.
  if (std::optional<int> exact = find_language(tag)) return *exact;

  // Up to three subtags; the third keeps whatever follows the second "-".
  std::string_view subtags[3];
  std::string_view rest = tag;
  for (int i = 0; i < 3; ++i) {
    // The third round doesn't split: "zh-Hant-TW-x" becomes "zh", "Hant" and "TW-x". Subtags that
    // aren't reached stay empty and match none of the names tested.
    std::size_t dash = i < 2 ? rest.find('-') : std::string_view::npos;
    subtags[i] = rest.substr(0, dash);
    if (dash == std::string_view::npos) break;
    rest = rest.substr(dash + 1);
  }
  std::string_view later[2] = {subtags[1], subtags[2]};
  if (std::optional<int> mapped = map_subtags(subtags[0], later)) return *mapped;
  return kEnglish;
}

std::string_view text_code(int index) {
  const Language& lang = language(index);
  return lang.has_texts ? lang.code : kLanguages[kEnglish].code;
}

std::optional<String> language_start_line(int index) {
  // Bad indexes are turned away here because language() would map them to English and a line would
  // be logged for it.
  if (index == kEnglish || index < 0 || index >= kLanguageCount) return std::nullopt;
  const Language& lang = language(index);
  return format("language: {} ({}), menus in {}", lang.english_name, lang.code, text_code(index));
}

int current_language() { return g_current_language; }

// Out-of-range values become English, so the stored index is valid for the table at all times.
void set_current_language(int index) { g_current_language = (index >= 0 && index < kLanguageCount) ? index : kEnglish; }

int choose_language(std::optional<std::string_view> setting) {
  int index = resolve_language(setting);
  set_current_language(index);
  if (std::optional<String> line = language_start_line(index)) log_line(*line);
  return index;
}

}  // namespace korvex
