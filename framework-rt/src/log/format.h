// Text formatting for log lines and messages: "{}" inserts the next value; "{:spec}" takes
// [[fill]align][#][0][width][.precision][type] with align < > ^, type d x X f. Integers, bools,
// floats, doubles, characters and any string-like value are accepted. "{{" and "}}" are braces.
// Allocation-free variant `format_to` appends into a caller's buffer.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "framework-rt/src/host/memory.h"

namespace korvex {

struct FormatArg {
  enum class Kind : std::uint8_t { Signed, Unsigned, Double, Text, Char, Bool } kind;
  union {
    std::int64_t i;
    std::uint64_t u;
    double d;
    std::string_view s;
    char c;
    bool b;
  };
  FormatArg(std::string_view v) : kind(Kind::Text), s(v) {}
  FormatArg(const char* v) : kind(Kind::Text), s(v ? std::string_view(v) : std::string_view()) {}
  FormatArg(const String& v) : kind(Kind::Text), s(v) {}
  FormatArg(char v) : kind(Kind::Char), c(v) {}
  FormatArg(bool v) : kind(Kind::Bool), b(v) {}
  FormatArg(float v) : kind(Kind::Double), d(v) {}
  FormatArg(double v) : kind(Kind::Double), d(v) {}
  template <class T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Signed;
      i = v;
    } else {
      kind = Kind::Unsigned;
      u = v;
    }
  }
  template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
  FormatArg(E v) : FormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
};

// Appends the formatted text to `out`.
void vformat_to(String& out, std::string_view tmpl, const FormatArg* args, std::size_t count);

template <class... Args>
void format_to(String& out, std::string_view tmpl, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    vformat_to(out, tmpl, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    vformat_to(out, tmpl, list, sizeof...(Args));
  }
}

template <class... Args>
String format(std::string_view tmpl, const Args&... args) {
  String out;
  format_to(out, tmpl, args...);
  return out;
}

// Shortest round-trip text of a float/double ("1.5", "0.1").
void append_shortest(String& out, double v);
void append_shortest(String& out, float v);
// Fixed-point text with `decimals` digits after the point, rounded to nearest, ties to even on
// the exact binary value.
void append_fixed(String& out, double v, int decimals);

}  // namespace korvex
