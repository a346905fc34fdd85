// Encoded values: command arguments and results and event payloads, a sequence of tagged
// values (little-endian).
//
//   tag 1 integer  8 bytes, signed 64-bit      tag 4 text    u16 length, then UTF-8 bytes
//   tag 2 number   8 bytes, 64-bit float       tag 5 triple  12 bytes, three 32-bit words
//   tag 3 boolean  1 byte, non-zero is true
//
// Decoding is safe on any bytes: it fails on an unknown tag, a value cut short or text that is
// not UTF-8, and never reads outside the span.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"

namespace korvex::bus {

enum class ValueTag : std::uint8_t { Int = 1, Num = 2, Bool = 3, Text = 4, Triple = 5 };

struct Value {
  ValueTag tag = ValueTag::Int;
  std::int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  String text;
  std::uint32_t triple[3] = {0, 0, 0};

  static Value of_int(std::int64_t v);
  static Value of_num(double v);
  static Value of_bool(bool v);
  static Value of_text(std::string_view v);  // cut to 65,535 bytes at a character boundary when encoded
  static Value of_triple(std::uint32_t a, std::uint32_t b, std::uint32_t c);
};

using Values = Vec<Value>;

inline constexpr std::size_t kTextValueMax = 65535;

// Appends the encoding of `values` to `out`.
void encode(std::span<const Value> values, Vec<std::uint8_t>& out);
// The encoded size of `values`.
std::size_t encoded_size(std::span<const Value> values);

// Decodes every value of `bytes`; an `InvalidArgument` error says what was wrong.
ErrorOr<Values> decode(std::span<const std::uint8_t> bytes);

// Values in a short readable form for logs: `1, 2.5, true, "text", (1, 2, 3)`.
String describe(std::span<const Value> values);

}  // namespace korvex::bus
