// The menu's readers of stored text on arbitrary bytes: a "bind." value, a remembered value for
// every row kind, and the cleaning and upper-casing that every view text goes through. No crash,
// no undefined behaviour; a value read back stays inside its row's range, and a binding read
// back writes back to text that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/src/menu/key_binding.h"
#include "framework/src/menu/upper.h"
#include "framework/src/menu/values.h"
#include "framework/src/menu/view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<RowBinding> b = parse_binding_value(text)) {
    String again = stored_keys_text(*b);
    again += '|';
    again += b->page_key;
    again += '|';
    again += b->row_key;
    std::optional<RowBinding> c = parse_binding_value(again);
    if (!c || c->pad != b->pad || c->keys != b->keys || !(c->buttons == b->buttons) || c->row_key != b->row_key)
      std::abort();
  }
  const RowValue rows[] = {RowValue::toggle(false), RowValue::int_slider(0, -5, 5, 1),
                           RowValue::float_slider(0, -0.5, 0.5, 0.25), RowValue::choice_of(0, 3)};
  for (const RowValue& row : rows) {
    std::optional<RowValue> v = parse_stored_text(row, text);
    if (!v) continue;
    if (row.kind == RowKind::IntSlider && (v->integer.value < -5 || v->integer.value > 5)) std::abort();
    if (row.kind == RowKind::FloatSlider && !(v->real.value >= -0.5 && v->real.value <= 0.5)) std::abort();
    if (row.kind == RowKind::Choice && v->choice.index >= 3) std::abort();
  }
  String clean;
  append_clean(clean, text);
  for (char ch : clean)
    if (ch == '\t' || ch == '\n' || ch == '\r' || ch == '\0') std::abort();
  String up = to_upper(text);
  static volatile std::size_t sink;
  sink = up.size();
  return 0;
}
