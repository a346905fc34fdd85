// The tie settings reader on arbitrary values: no crash or undefined behaviour, every preset
// inside its ranges afterwards, and the canonical text a fixed point (writing, reading back and
// writing again gives the same 58 values).
// Input: lines "selector value": the first byte of a line picks one of the 58 keys (modulo),
// the rest of the line is its value; a line starting with '[' is instead read as a whole
// settings file (the rest of the input) through the configuration reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework-rt/src/config/toml.h"
#include "mod/src/config/tie_settings.h"

namespace {

void check_preset(const neckties::TiePreset& p) {
  auto in = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (!in(p.width, neckties::kWidthMin, neckties::kWidthMax) ||
      !in(p.length, neckties::kLengthMin, neckties::kLengthMax) ||
      !in(p.knot, neckties::kKnotMin, neckties::kKnotMax) ||
      !in(p.offset_fwd, neckties::kOffsetFwdMin, neckties::kOffsetFwdMax) ||
      !in(p.offset_up, neckties::kOffsetUpMin, neckties::kOffsetUpMax) ||
      !in(p.tilt, neckties::kTiltMin, neckties::kTiltMax))
    __builtin_trap();
  if (p.color > 16 || !neckties::custom_tex_acceptable(p.custom_tex)) __builtin_trap();
  if (static_cast<int>(p.type) >= neckties::kTieTypeCount ||
      static_cast<int>(p.knot_style) >= neckties::kKnotStyleCount ||
      static_cast<int>(p.pattern) >= neckties::kPatternCount || static_cast<int>(p.finish) >= neckties::kFinishCount ||
      static_cast<int>(p.engine) >= neckties::kTieEngineCount || static_cast<int>(p.mode) >= neckties::kTieModeCount)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  korvex::Vec<neckties::TieSettingEntry> keys = neckties::tie_settings_entries(neckties::default_wardrobe());
  neckties::WardrobeSettings w = neckties::default_wardrobe();
  korvex::Vec<neckties::TieSettingEntry> entries;
  for (std::size_t start = 0; start < in.size();) {
    std::size_t end = in.find('\n', start);
    if (end == std::string_view::npos) end = in.size();
    std::string_view line = in.substr(start, end - start);
    if (!line.empty() && line.front() == '[') {
      korvex::TomlResult file = korvex::read_toml(in.substr(start));
      neckties::read_tie_settings(w, file.config);
      break;
    }
    if (!line.empty()) {
      const auto& key = keys[static_cast<unsigned char>(line.front()) % keys.size()].key;
      entries.push_back({key, korvex::to_string(line.substr(1))});
    }
    start = end + 1;
  }
  neckties::read_tie_settings(w, std::span<const neckties::TieSettingEntry>(entries.data(), entries.size()));
  check_preset(w.jason);
  check_preset(w.lucia);
  check_preset(w.npc);

  korvex::Vec<neckties::TieSettingEntry> once = neckties::tie_settings_entries(w);
  neckties::WardrobeSettings again = neckties::default_wardrobe();
  neckties::read_tie_settings(again, std::span<const neckties::TieSettingEntry>(once.data(), once.size()));
  korvex::Vec<neckties::TieSettingEntry> twice = neckties::tie_settings_entries(again);
  if (once.size() != twice.size()) __builtin_trap();
  for (std::size_t i = 0; i < once.size(); ++i)
    if (once[i].key != twice[i].key || once[i].value != twice[i].value) __builtin_trap();
  return 0;
}
