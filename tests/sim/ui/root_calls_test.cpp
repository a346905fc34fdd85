/*
 * Checks the one-line text form of calls into a movie's root, in both directions. Values are
 * formatted to a tagged field and parsed back, then whole calls are joined from movie, path and
 * values with tabs between them. Escaping tabs and line breaks inside strings is what keeps those
 * separators unambiguous.
 */
#include "sim/ui/root_calls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sim {
namespace {

MovieArgValue str(std::string t) {
  MovieArgValue v;
  v.kind = MovieArgValue::Str;
  v.text = std::move(t);
  return v;
}

TEST(RootCalls, ValuesWriteAsDocumentedAndReadBack) {
  struct Case {
    MovieArgValue value;
    const char* field;
  };
  MovieArgValue null_v, b, i, u, n, other;
  null_v.kind = MovieArgValue::Null;
  b.kind = MovieArgValue::Bool;
  b.flag = true;
  i.kind = MovieArgValue::Int;
  i.i32 = -1;
  u.kind = MovieArgValue::UInt;
  u.u32 = 4294967295u;
  n.kind = MovieArgValue::Num;
  n.num = 0.1;
  other.kind = MovieArgValue::Other;
  other.type = 9;
  // Control characters and the backslash are escaped, while the two UTF-8 bytes C3 89 pass through
  // unchanged. 4294967295 is the largest 32-bit unsigned value.
  const Case cases[] = {
      {MovieArgValue{}, "undefined"},
      {null_v, "null"},
      {b, "true"},
      {i, "int:-1"},
      {u, "uint:4294967295"},
      {n, "num:0.1"},
      {other, "type:9"},
      {str("a\tb\nc\rd\\e"), "str:a\\tb\\nc\\rd\\\\e"},
      {str(std::string("\x01\x7F", 2)), "str:\\x01\\x7F"},
      {str("HOME > PLAYER \xC3\x89"), "str:HOME > PLAYER \xC3\x89"},
      {str(""), "str:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_value(c.value), c.field);
    auto back = parse_value(c.field);
    ASSERT_TRUE(back.has_value()) << c.field;
    EXPECT_EQ(*back, c.value) << c.field;
  }
}

TEST(RootCalls, SpecialNumbersAndMalformedFields) {
  MovieArgValue n;
  n.kind = MovieArgValue::Num;
  n.num = -HUGE_VAL;
  EXPECT_EQ(format_value(n), "num:-inf");
  n.num = std::nan("");
  EXPECT_EQ(format_value(n), "num:nan");
  // NaN is unequal to itself, so the round trip is checked with isnan.
  EXPECT_TRUE(std::isnan(parse_value("num:nan")->num));
  // A \x escape needs two hex digits, so \x4 and \xzz both fail.
  for (const char* bad : {"", "int:", "int:1.5", "uint:-1", "num:x", "str:\\q", "str:\\x4", "str:\\xzz", "maybe"})
    EXPECT_FALSE(parse_value(bad).has_value()) << bad;
}

TEST(RootCalls, LinesHoldMoviePathAndEveryValue) {
  RootCall call{"korvex_menu", "root.korvex_set", {str("TIES"), MovieArgValue{}, str("1 / 2")}};
  call.values[1].kind = MovieArgValue::Null;
  const std::string line = format_root_call(call);
  EXPECT_EQ(line, "korvex_menu\troot.korvex_set\tstr:TIES\tnull\tstr:1 / 2");
  EXPECT_EQ(parse_root_call(line), call);
  RootCall hide{"korvex_menu", "root.korvex_hide", {}};
  EXPECT_EQ(format_root_call(hide), "korvex_menu\troot.korvex_hide");
  EXPECT_EQ(parse_root_call("korvex_menu\troot.korvex_hide"), hide);
  EXPECT_EQ(format_menu_txt({call, hide}), line + "\nkorvex_menu\troot.korvex_hide\n");
  EXPECT_FALSE(parse_root_call("korvex_menu").has_value());
  // One unreadable value refuses the whole line.
  EXPECT_FALSE(parse_root_call("korvex_menu\troot.x\tbogus").has_value());
}

}  // namespace
}  // namespace sim
