/*
 * Turns recorded movie calls into lines of text and back. A line holds the movie, the path and
 * then the values, parted by tabs. Names and string values are escaped on the way out, so a raw
 * tab or newline can only be a separator. Reading therefore splits on tabs first and unescapes
 * each field afterwards. Parsing is strict: one malformed field refuses the whole line.
 */
#include "sim/ui/root_calls.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

// The loop variable is unsigned so that bytes from 0x80 up, such as UTF-8 text, pass through
// unchanged. As a signed char they would be negative, pass the `< 0x20` test and index kHex out of
// range. Byte 0x1F comes out as `\x1F`.
void escape(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// Takes upper-case digits only, matching what escape() writes; `\x1f` is refused.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // escape() never leaves these three raw, so finding one means the field is malformed.
    if (c == '\t' || c == '\n' || c == '\r') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        // Here `i` is at the `x`, and both digits must lie inside the text: for `\x4` at the end,
        // i + 2 equals the size and the field is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The whole text must be the number: empty input, trailing characters, a leading space or plus
// sign and out-of-range values all give nullopt.
template <class T>
std::optional<T> number_of(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Keeps empty fields, so an empty line gives one field and a trailing tab adds an empty last one.
// The views point into `line` and must not outlive it.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return out;
    start = tab + 1;
  }
}

}  // namespace

std::string format_value(const MovieArgValue& v) {
  switch (v.kind) {
    case MovieArgValue::Undefined:
      return "undefined";
    case MovieArgValue::Null:
      return "null";
    case MovieArgValue::Bool:
      return v.flag ? "true" : "false";
    case MovieArgValue::Int:
      return "int:" + std::to_string(v.i32);
    case MovieArgValue::UInt:
      return "uint:" + std::to_string(v.u32);
    case MovieArgValue::Num: {
      if (std::isnan(v.num)) return "num:nan";
      if (std::isinf(v.num)) return v.num > 0 ? "num:inf" : "num:-inf";
      char buf[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so 0.1 becomes `num:0.1` and 1.0 becomes `num:1`; the prefix still tells it from `int:1`.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.num);
      return "num:" + std::string(buf, ec == std::errc() ? end : buf);
    }
    case MovieArgValue::Str: {
      std::string out = "str:";
      escape(out, v.text);
      return out;
    }
    case MovieArgValue::Other:
      return "type:" + std::to_string(v.type);
  }
  return "undefined";
}

std::optional<MovieArgValue> parse_value(std::string_view f) {
  MovieArgValue v;
  // Matches at the start only, so `uint:5` is not taken for `int:`.
  auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (f.substr(0, prefix.size()) != prefix) return std::nullopt;
    return f.substr(prefix.size());
  };
  // Relies on a default-constructed value being Undefined.
  if (f == "undefined") return v;
  if (f == "null") {
    v.kind = MovieArgValue::Null;
    return v;
  }
  if (f == "true" || f == "false") {
    v.kind = MovieArgValue::Bool;
    v.flag = f == "true";
    return v;
  }
  if (auto s = after("int:")) {
    auto n = number_of<std::int32_t>(*s);
    if (!n) return std::nullopt;
    v.kind = MovieArgValue::Int;
    v.i32 = *n;
    return v;
  }
  if (auto s = after("uint:")) {
    auto n = number_of<std::uint32_t>(*s);
    if (!n) return std::nullopt;
    v.kind = MovieArgValue::UInt;
    v.u32 = *n;
    return v;
  }
  if (auto s = after("num:")) {
    v.kind = MovieArgValue::Num;
    if (*s == "nan") {
      v.num = std::nan("");
    } else if (*s == "inf" || *s == "-inf") {
      v.num = *s == "inf" ? HUGE_VAL : -HUGE_VAL;
    } else {
      auto n = number_of<double>(*s);
      if (!n) return std::nullopt;
      v.num = *n;
    }
    return v;
  }
  if (auto s = after("str:")) {
    auto text = unescape(*s);
    if (!text) return std::nullopt;
    v.kind = MovieArgValue::Str;
    v.text = std::move(*text);
    return v;
  }
  if (auto s = after("type:")) {
    auto n = number_of<std::uint32_t>(*s);
    if (!n) return std::nullopt;
    v.kind = MovieArgValue::Other;
    v.type = *n;
    return v;
  }
  return std::nullopt;
}

std::string format_root_call(const RootCall& call) {
  std::string line;
  escape(line, call.movie);
  line += '\t';
  escape(line, call.path);
  for (const MovieArgValue& v : call.values) {
    line += '\t';
    line += format_value(v);
  }
  return line;
}

// Expects the line without its newline. A movie and a path, both non-empty, are required; values
// may be absent. A trailing tab refuses the line, because parse_value() rejects the empty field.
std::optional<RootCall> parse_root_call(std::string_view line) {
  const std::vector<std::string_view> fields = split_tabs(line);
  if (fields.size() < 2) return std::nullopt;
  RootCall call;
  auto movie = unescape(fields[0]);
  auto path = unescape(fields[1]);
  if (!movie || !path || movie->empty() || path->empty()) return std::nullopt;
  call.movie = std::move(*movie);
  call.path = std::move(*path);
  for (std::size_t i = 2; i < fields.size(); ++i) {
    auto v = parse_value(fields[i]);
    if (!v) return std::nullopt;
    call.values.push_back(std::move(*v));
  }
  return call;
}

// Every call ends with a newline, the last included; no calls give an empty string.
std::string format_menu_txt(const std::vector<RootCall>& calls) {
  std::string out;
  for (const RootCall& c : calls) {
    out += format_root_call(c);
    out += '\n';
  }
  return out;
}

}  // namespace sim
