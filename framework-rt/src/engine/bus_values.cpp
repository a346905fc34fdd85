/*
 * Turns lists of tagged values into a packed byte sequence and back, and into log text. The
 * encoder measures first, then appends each tag and its payload; the decoder walks the bytes with
 * one index, checking what is left before each read. Size and encoding must agree on every tag's
 * layout and on the text cut, so a new kind of value needs a case in each switch, including the
 * decoder's numeric one.
 */
#include "framework-rt/src/engine/bus_values.h"

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/engine/bus_text.h"
#include "framework-rt/src/log/format.h"

namespace korvex::bus {

namespace {

void put_bytes(Vec<std::uint8_t>& out, const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Copies the bytes out rather than casting the pointer, since packed values can start at any
// address.
template <class T>
T get(const std::uint8_t* p) {
  T v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

Value Value::of_int(std::int64_t v) {
  Value x;
  x.tag = ValueTag::Int;
  x.integer = v;
  return x;
}
Value Value::of_num(double v) {
  Value x;
  x.tag = ValueTag::Num;
  x.number = v;
  return x;
}
Value Value::of_bool(bool v) {
  Value x;
  x.tag = ValueTag::Bool;
  x.boolean = v;
  return x;
}
Value Value::of_text(std::string_view v) {
  Value x;
  x.tag = ValueTag::Text;
  x.text = to_string(v);
  return x;
}
Value Value::of_triple(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  Value x;
  x.tag = ValueTag::Triple;
  x.triple[0] = a;
  x.triple[1] = b;
  x.triple[2] = c;
  return x;
}

// Each size includes the tag byte: an integer and the text "abc" take 9 + (1 + 2 + 3) = 15 bytes.
std::size_t encoded_size(std::span<const Value> values) {
  std::size_t n = 0;
  for (const Value& v : values) {
    switch (v.tag) {
      case ValueTag::Int:
      case ValueTag::Num:
        n += 9;
        break;
      case ValueTag::Bool:
        n += 2;
        break;
      case ValueTag::Text:
        n += 3 + cut_at_boundary(v.text, kTextValueMax).size();
        break;
      case ValueTag::Triple:
        n += 13;
        break;
    }
  }
  return n;
}

void encode(std::span<const Value> values, Vec<std::uint8_t>& out) {
  // Counts what out already holds, because encoding appends and doesn't clear.
  out.reserve(out.size() + encoded_size(values));
  for (const Value& v : values) {
    out.push_back(static_cast<std::uint8_t>(v.tag));
    switch (v.tag) {
      case ValueTag::Int:
        put_bytes(out, &v.integer, 8);
        break;
      case ValueTag::Num:
        put_bytes(out, &v.number, 8);
        break;
      case ValueTag::Bool:
        out.push_back(v.boolean ? 1 : 0);
        break;
      case ValueTag::Text: {
        const std::string_view t = cut_at_boundary(v.text, kTextValueMax);
        // The cut keeps the size at or below 65535, the largest value the 16-bit length can hold.
        const auto n = static_cast<std::uint16_t>(t.size());
        put_bytes(out, &n, 2);
        put_bytes(out, t.data(), t.size());
        break;
      }
      case ValueTag::Triple:
        put_bytes(out, v.triple, 12);
        break;
    }
  }
}

ErrorOr<Values> decode(std::span<const std::uint8_t> bytes) {
  Values out;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const std::uint8_t* p = bytes.data();
  while (i < n) {
    const std::uint8_t tag = p[i++];
    // Counted after the tag byte, so the checks below concern the payload alone.
    const std::size_t left = n - i;
    switch (tag) {
      case 1:
      case 2:
        if (left < 8) return invalid_argument("a value cut short");
        out.push_back(tag == 1 ? Value::of_int(get<std::int64_t>(p + i)) : Value::of_num(get<double>(p + i)));
        i += 8;
        break;
      case 3:
        if (left < 1) return invalid_argument("a value cut short");
        out.push_back(Value::of_bool(p[i] != 0));
        i += 1;
        break;
      case 4: {
        if (left < 2) return invalid_argument("a value cut short");
        const std::size_t len = get<std::uint16_t>(p + i);
        // Subtracting from left can't wrap, as at least 2 bytes remain here; adding to len isn't
        // needed. With left 5, a length of 3 fits and 4 fails.
        if (left - 2 < len) return invalid_argument("a value cut short");
        const std::string_view text(reinterpret_cast<const char*>(p + i + 2), len);
        if (!valid_utf8_text(text)) return invalid_argument("text that is not UTF-8");
        out.push_back(Value::of_text(text));
        i += 2 + len;
        break;
      }
      case 5:
        if (left < 12) return invalid_argument("a value cut short");
        out.push_back(
            Value::of_triple(get<std::uint32_t>(p + i), get<std::uint32_t>(p + i + 4), get<std::uint32_t>(p + i + 8)));
        i += 12;
        break;
      // Without a known tag the payload's length is unknown, so the rest can't be skipped and the
      // whole decode fails.
      default:
        return invalid_argument("an unknown value tag");
    }
  }
  return out;
}

String describe(std::span<const Value> values) {
  String out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ", ";
    const Value& v = values[k];
    switch (v.tag) {
      case ValueTag::Int:
        format_to(out, "{}", v.integer);
        break;
      case ValueTag::Num:
        format_to(out, "{}", v.number);
        break;
      case ValueTag::Bool:
        out += v.boolean ? "true" : "false";
        break;
      case ValueTag::Text:
        // Text is printed whole and unescaped, even where encoding would cut it.
        format_to(out, "\"{}\"", v.text);
        break;
      case ValueTag::Triple:
        format_to(out, "({}, {}, {})", v.triple[0], v.triple[1], v.triple[2]);
        break;
    }
  }
  return out;
}

}  // namespace korvex::bus
