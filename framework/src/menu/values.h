// Row values as text and their stepping: what stands in a row's value column, the form a value
// is remembered in, reading that form back, and one step of Left/Right/Select.
//
// Pure functions over a row; safe for any stored text.
#pragma once

#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/menu/model.h"

namespace korvex {

// The value column: Toggle "menu.on"/"menu.off"; IntSlider in decimal; FloatSlider with the
// decimals of `float_decimals`; Choice the option at `index` (empty outside the list); Action
// and Submenu empty.
String value_text(const MenuRow& row, const StringTable& strings);
void append_value_text(String& out, const MenuRow& row, std::string_view on_text, std::string_view off_text);
// The smallest d of 0, 1, 2 for which step x 10^d lies within 1e-9 of a whole number; else 3.
int float_decimals(double step);

// The remembered form: Toggle "0"/"1", IntSlider decimal, FloatSlider the shortest decimal that
// reads back as the same double, Choice the index in decimal. None for Action and Submenu.
std::optional<String> stored_text(const RowValue& value);
// Reads a remembered form back onto `current` (bounds and count are kept): Toggle "0"/"1" or a
// setting word (true/false, yes/no, on/off, any case); IntSlider a signed decimal clamped into
// [min, max]; FloatSlider a finite decimal, clamped the same way; Choice an index. None when it does not parse.
std::optional<RowValue> parse_stored_text(const RowValue& current, std::string_view text);

enum class Direction : std::uint8_t { Backward, Forward };
// One step of a value row; returns whether the value changed. Choice: +-1, wrapping from the
// ends with `wrap`. IntSlider: +-step saturating, wrapping only from the exact ends. FloatSlider:
// snapped to the grid that starts at `min`, wrapping beyond max + eps / min - eps with eps =
// 1e-6 x step, else clamped; the change test is exact. Other kinds never change.
bool adjust_value(RowValue& value, Direction direction, bool wrap);

}  // namespace korvex
