/*
 * Turns row values into display text and into stored text, reads stored text back, and steps
 * values by one. The display form may round, while the stored form must give the same value again.
 * Reading back starts from the row's present value, so kind, bounds and count come from the row
 * and only the value from the text. Slider values that are read or stepped end inside the row's
 * bounds.
 */
#include "framework/src/menu/values.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "framework-rt/src/config/setting_values.h"
#include "framework-rt/src/log/format.h"

namespace korvex {
namespace {

// Infinity minus infinity and NaN minus NaN are both NaN, which never equals 0.
bool finite(double v) { return v - v == 0; }

// Nearest whole number, halves away from zero (no C runtime: our own).
double round_half_away(double t) {
  // From 2^52 on a double has no fraction bits. The test also keeps NaN and values outside the
  // 64-bit range away from the cast below, where they would be undefined behaviour.
  if (!finite(t) || t >= 4503599627370496.0 || t <= -4503599627370496.0) return t;  // already whole
  // The cast cuts toward zero, so -2.5 gives -2 with a rest of -0.5, and the result is -3.
  const double whole = static_cast<double>(static_cast<std::int64_t>(t));
  const double frac = t - whole;
  if (frac >= 0.5) return whole + 1;
  if (frac <= -0.5) return whole - 1;
  return whole;
}

double abs_d(double v) { return v < 0 ? -v : v; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

template <class T>
std::optional<T> parse_whole(std::string_view text, bool allow_minus) {
  text = trim(text);
  // `from_chars` takes no plus sign, so one is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (!allow_minus && text.front() == '-')) return std::nullopt;
  if (text.front() == '+') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow sets `ec`; the end test refuses text with something left over, such as "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

int float_decimals(double step) {
  double scaled = step;
  for (int d = 0; d < 3; ++d) {
    // A step of 0.25 fails as 0.25 and 2.5 and passes as 25, giving 2. A step of 0.125 is still
    // 12.5 on the last try and gives 3, as does a step that is not finite.
    if (finite(scaled) && abs_d(scaled - round_half_away(scaled)) <= 1e-9) return d;
    scaled *= 10;
  }
  return 3;
}

void append_value_text(String& out, const MenuRow& row, std::string_view on_text, std::string_view off_text) {
  const RowValue& v = row.value;
  switch (v.kind) {
    case RowKind::Toggle:
      out += v.on ? on_text : off_text;
      break;
    case RowKind::IntSlider:
      format_to(out, "{}", v.integer.value);
      break;
    case RowKind::FloatSlider:
      append_fixed(out, v.real.value, float_decimals(v.real.step));
      break;
    case RowKind::Choice:
      if (v.choice.index < row.options.size()) out += row.options[v.choice.index];
      break;
    case RowKind::Action:
    case RowKind::Submenu:
      break;
  }
}

String value_text(const MenuRow& row, const StringTable& strings) {
  String out;
  if (row.kind() == RowKind::Toggle) {
    out = strings.translate(row.value.on ? "menu.on" : "menu.off");
    return out;
  }
  append_value_text(out, row, {}, {});
  return out;
}

std::optional<String> stored_text(const RowValue& v) {
  String out;
  switch (v.kind) {
    case RowKind::Toggle:
      out = v.on ? "1" : "0";
      return out;
    case RowKind::IntSlider:
      format_to(out, "{}", v.integer.value);
      return out;
    case RowKind::FloatSlider:
      // Not the column's decimals: a value of 0.125 with step 0.5 shows one decimal, and reading
      // that back would give another value.
      append_shortest(out, v.real.value);
      return out;
    case RowKind::Choice:
      format_to(out, "{}", v.choice.index);
      return out;
    case RowKind::Action:
    case RowKind::Submenu:
      break;
  }
  return std::nullopt;
}

std::optional<RowValue> parse_stored_text(const RowValue& current, std::string_view text) {
  RowValue v = current;
  switch (current.kind) {
    case RowKind::Toggle: {
      std::optional<bool> on = read_bool_setting(text);
      if (!on) return std::nullopt;
      v.on = *on;
      return v;
    }
    case RowKind::IntSlider: {
      std::optional<std::int64_t> n = parse_whole<std::int64_t>(text, true);
      if (!n) return std::nullopt;
      std::int64_t x = *n;
      // A number outside the present bounds is moved to the nearer end rather than refused.
      if (x < v.integer.min) x = v.integer.min;
      if (x > v.integer.max) x = v.integer.max;
      v.integer.value = x;
      return v;
    }
    case RowKind::FloatSlider: {
      std::optional<double> number = read_number_setting(text);
      if (!number) return std::nullopt;
      double x = *number;
      if (x < v.real.min) x = v.real.min;
      if (x > v.real.max) x = v.real.max;
      v.real.value = x;
      return v;
    }
    case RowKind::Choice: {
      std::optional<std::uint64_t> n = parse_whole<std::uint64_t>(text, false);
      // An index outside the list is refused, not clamped, since the last option would be an
      // arbitrary choice.
      if (!n || *n >= v.choice.count) return std::nullopt;
      v.choice.index = *n;
      return v;
    }
    case RowKind::Action:
    case RowKind::Submenu:
      break;
  }
  return std::nullopt;
}

bool adjust_value(RowValue& v, Direction dir, bool wrap) {
  const bool forward = dir == Direction::Forward;
  switch (v.kind) {
    case RowKind::Choice: {
      const std::uint64_t n = v.choice.count;
      if (n == 0) return false;
      const std::uint64_t old = v.choice.index;
      std::uint64_t next = old;
      if (forward) {
        if (old + 1 < n)
          next = old + 1;
        else if (wrap)
          next = 0;
      } else {
        // An index beyond the list comes back to the last option: with 3 options and index 7, 6 is
        // no option either, so the result is 2.
        if (old > 0)
          next = old - 1 < n ? old - 1 : n - 1;
        else if (wrap)
          next = n - 1;
        else
          next = 0;
      }
      v.choice.index = next;
      return next != old;
    }
    case RowKind::IntSlider: {
      IntValue& s = v.integer;
      const std::int64_t old = s.value;
      std::int64_t candidate = 0;
      const bool overflow =
          forward ? __builtin_add_overflow(old, s.step, &candidate) : __builtin_sub_overflow(old, s.step, &candidate);
      if (overflow) {
        // Saturate at the end of the 64-bit range the step ran past.
        const bool up = forward == (s.step >= 0);
        // A negative step turns the direction round: forward by -1 runs past the low end, backward
        // by -1 past the high end.
        candidate = up ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
      }
      std::int64_t next;
      // Wrapping takes a press made at the end itself. With max 10, step 4 and value 8, one step
      // forward clamps 12 to 10, and the next one goes to min.
      if (wrap && candidate > s.max && old == s.max)
        next = s.min;
      else if (wrap && candidate < s.min && old == s.min)
        next = s.max;
      else
        next = candidate < s.min ? s.min : (candidate > s.max ? s.max : candidate);
      s.value = next;
      return next != old;
    }
    case RowKind::FloatSlider: {
      FloatValue& s = v.real;
      const double old = s.value;
      // The step is a divisor below, and a step of zero has no grid.
      if (!finite(s.step) || s.step == 0) return false;
      // `t` is the target's number of steps from `min`. With min 0, step 0.25 and value 0.3,
      // forward gives 2.2, so 2 and the value 0.5; backward gives 0.2, so 0 and the value 0.
      // Computing from `min` keeps rounding errors from adding up over many presses.
      const double t = round_half_away(((forward ? s.step : -s.step) + old - s.min) / s.step);
      const double candidate = t * s.step + s.min;
      if (!finite(candidate)) return false;
      // Rounding can put a candidate a hair beyond an end; that alone must not count as passing
      // it.
      const double eps = 1e-6 * s.step;
      double next;
      if (wrap && candidate > s.max + eps && old >= s.max)
        next = s.min;
      else if (wrap && candidate < s.min - eps && old <= s.min)
        next = s.max;
      else
        next = candidate < s.min ? s.min : (candidate > s.max ? s.max : candidate);
      s.value = next;
      return !(next == old);
    }
    case RowKind::Toggle:
    case RowKind::Action:
    case RowKind::Submenu:
      break;
  }
  return false;
}

}  // namespace korvex
