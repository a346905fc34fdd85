// Cost of a text lookup: each one scans a table's text (3-5 KB), two when it falls back.
#include <benchmark/benchmark.h>

#include "framework/src/i18n/languages.h"
#include "framework/src/i18n/strings.h"

namespace {

void BM_TranslateFirstKey(benchmark::State& state) {
  korvex::StringTable t = korvex::StringTable::for_language(*korvex::find_language("de"));
  for (auto _ : state) benchmark::DoNotOptimize(t.translate("menu.search"));
}
BENCHMARK(BM_TranslateFirstKey);

void BM_TranslateLastKey(benchmark::State& state) {
  korvex::StringTable t = korvex::StringTable::for_language(*korvex::find_language("de"));
  for (auto _ : state) benchmark::DoNotOptimize(t.translate("error.failed", {{"what", "can't write the file"}}));
}
BENCHMARK(BM_TranslateLastKey);

void BM_TranslateMissingKey(benchmark::State& state) {
  // Scans the whole German table, then the whole English one, then gives the key back.
  korvex::StringTable t = korvex::StringTable::for_language(*korvex::find_language("de"));
  for (auto _ : state) benchmark::DoNotOptimize(t.translate("menu.no_such_key"));
}
BENCHMARK(BM_TranslateMissingKey);

void BM_ResolveLanguage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(korvex::resolve_language("zh-Hant-CN.UTF-8"));
}
BENCHMARK(BM_ResolveLanguage);

}  // namespace
