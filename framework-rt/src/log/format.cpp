/*
 * Expands brace templates into text appended to a String. vformat_to scans the template once, has
 * parse_spec read what follows a placeholder's colon, and passes the next argument with that Spec
 * to append_arg. The argument's kind picks how its text is built, and every kind ends in
 * pad_and_append, which applies width, fill and alignment. There is no error result: a placeholder
 * without an argument adds nothing, and an unclosed one is copied as it stands.
 */
#include "framework-rt/src/log/format.h"

#include <charconv>

namespace korvex {
namespace {

struct Spec {
  char fill = ' ';
  char align = 0;  // '<', '>', '^' or 0 for the type's default
  bool alt = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  char type = 0;
};

// Parses the text between ':' and '}'. Unknown characters are ignored rather than trusted.
Spec parse_spec(std::string_view s) {
  Spec spec;
  std::size_t i = 0;
  auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
  // The second character is tested first so that an align character can itself be the fill: "<>5"
  // fills with '<' and aligns right.
  if (s.size() >= 2 && is_align(s[1])) {
    spec.fill = s[0];
    spec.align = s[1];
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    spec.align = s[0];
    i = 1;
  }
  if (i < s.size() && s[i] == '#') {
    spec.alt = true;
    ++i;
  }
  // Must come before the width loop, which would swallow the zero as a digit: "03" gives the zero
  // flag and width 3.
  if (i < s.size() && s[i] == '0') {
    spec.zero = true;
    ++i;
  }
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    spec.width = spec.width * 10 + (s[i] - '0');
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    // A bare "." means precision 0, distinct from -1 for none given.
    spec.precision = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      spec.precision = spec.precision * 10 + (s[i] - '0');
      ++i;
    }
  }
  if (i < s.size()) spec.type = s[i];
  return spec;
}

void pad_and_append(String& out, std::string_view prefix, std::string_view body, const Spec& spec, bool numeric) {
  // Width counts bytes, so multi-byte UTF-8 text gets less padding than its visible length
  // suggests.
  const std::size_t len = prefix.size() + body.size();
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  if (len >= width) {
    out.append(prefix);
    out.append(body);
    return;
  }
  const std::size_t pad = width - len;
  // Zeros go between prefix and digits: -5 with "04" becomes "-005". An explicit align turns this
  // off and pads with the fill instead.
  if (spec.zero && numeric && spec.align == 0) {
    out.append(prefix);
    out.append(pad, '0');
    out.append(body);
    return;
  }
  char align = spec.align ? spec.align : (numeric ? '>' : '<');
  // When centring, an odd pad puts the extra fill on the right: 5 splits into 2 and 3.
  std::size_t left = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  out.append(left, spec.fill);
  out.append(prefix);
  out.append(body);
  out.append(pad - left, spec.fill);
}

void append_integer(String& out, bool negative, std::uint64_t magnitude, const Spec& spec) {
  // Large enough for any 64-bit magnitude, which takes at most 20 decimal digits.
  char buf[24];
  int base = (spec.type == 'x' || spec.type == 'X') ? 16 : 10;
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  if (spec.type == 'X') {
    for (char* p = buf; p < r.ptr; ++p)
      if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
  }
  char prefix[3] = {};
  std::size_t plen = 0;
  if (negative) prefix[plen++] = '-';
  if (spec.alt && base == 16) {
    prefix[plen++] = '0';
    prefix[plen++] = 'x';
  }
  pad_and_append(out, std::string_view(prefix, plen), std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
                 spec, true);
}

void append_double(String& out, double v, const Spec& spec) {
  String body;
  if (spec.precision >= 0 || spec.type == 'f')
    append_fixed(body, v, spec.precision >= 0 ? spec.precision : 6);
  else
    append_shortest(body, v);
  std::string_view b(body);
  std::string_view prefix;
  // The sign moves into the prefix so zero padding lands after it: -1.5 with "06" gives "-001.5".
  if (!b.empty() && b[0] == '-') {
    prefix = "-";
    b.remove_prefix(1);
  }
  pad_and_append(out, prefix, b, spec, true);
}

void append_arg(String& out, const FormatArg& a, const Spec& spec) {
  switch (a.kind) {
    case FormatArg::Kind::Signed:
      // Negating in unsigned arithmetic keeps the lowest int64 defined; its magnitude is
      // 9223372036854775808.
      append_integer(out, a.i < 0, a.i < 0 ? 0 - static_cast<std::uint64_t>(a.i) : static_cast<std::uint64_t>(a.i),
                     spec);
      break;
    case FormatArg::Kind::Unsigned:
      append_integer(out, false, a.u, spec);
      break;
    case FormatArg::Kind::Double:
      append_double(out, a.d, spec);
      break;
    case FormatArg::Kind::Text:
      pad_and_append(out, {}, a.s, spec, false);
      break;
    case FormatArg::Kind::Char:
      pad_and_append(out, {}, std::string_view(&a.c, 1), spec, false);
      break;
    case FormatArg::Kind::Bool:
      pad_and_append(out, {}, a.b ? "true" : "false", spec, false);
      break;
  }
}

}  // namespace

void vformat_to(String& out, std::string_view tmpl, const FormatArg* args, std::size_t count) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c == '{') {
      if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
        out.push_back('{');
        ++i;
        continue;
      }
      // The first '}' ends the placeholder, so a spec cannot use '}' as its fill.
      std::size_t close = tmpl.find('}', i);
      if (close == std::string_view::npos) {
        out.append(tmpl.substr(i));
        return;
      }
      std::string_view inner = tmpl.substr(i + 1, close - i - 1);
      Spec spec;
      if (!inner.empty() && inner[0] == ':') spec = parse_spec(inner.substr(1));
      if (next < count) append_arg(out, args[next], spec);
      // Advances even when no argument was left; surplus arguments are ignored.
      ++next;
      i = close;
    } else if (c == '}' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out.push_back('}');
      ++i;
    } else {
      out.push_back(c);
    }
  }
}

void append_shortest(String& out, double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// Float needs its own overload: 0.1f gives "0.1" here, but widened to double it would give
// "0.10000000149011612".
void append_shortest(String& out, float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void append_fixed(String& out, double v, int decimals) {
  // The largest double has 309 integer digits; with sign and point, that leaves room for 89
  // decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) {
    out.append("nan");
    return;
  }
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace korvex
