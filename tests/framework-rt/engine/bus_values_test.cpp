/*
 * Checks the byte form of value lists in both directions and the reading and writing of fixed-size
 * text fields. A value is one tag byte and its payload: eight bytes for an integer or a number,
 * one for a bool, a two-byte length and the text, or three four-byte parts for a triple. Values
 * follow each other without a count, so a list ends where its bytes end, and decode must tell a
 * clean end from a cut one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework-rt/src/engine/bus_text.h"
#include "framework-rt/src/engine/bus_values.h"

namespace korvex::bus {
namespace {

// Takes ints so that numbers such as 0xFF and character literals can stand in one list without
// narrowing errors.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(BusValues, EveryKindRoundTripsWithItsExactBytes) {
  Values in;
  in.push_back(Value::of_int(-2));
  in.push_back(Value::of_num(2.5));
  in.push_back(Value::of_bool(true));
  in.push_back(Value::of_text("h\xC3\xA9"));
  in.push_back(Value::of_triple(1, 0xFFFFFFFFu, 7));
  Vec<std::uint8_t> out;
  encode(in, out);
  ASSERT_EQ(out.size(), encoded_size(in));
  // Numbers are little-endian: -2 is FE followed by seven FF, and 2.5 ends in 04 40. The text
  // length counts bytes, so "hé" has 3.
  const std::vector<std::uint8_t> expected = {1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // -2
                                              2, 0,    0,    0,    0,    0,    0,    0x04, 0x40,  // 2.5
                                              3, 1,                                               // true
                                              4, 3,    0,    'h',  0xC3, 0xA9,                    // "hé"
                                              5, 1,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                                              7, 0,    0,    0};  // (1, 4294967295, 7)
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);
  auto back = decode(out);
  ASSERT_FALSE(back.is_error());
  EXPECT_EQ(describe(back.value()), "-2, 2.5, true, \"h\xC3\xA9\", (1, 4294967295, 7)");
}

// A failure anywhere fails the whole list: {3, 1, 7} starts with a complete bool, but 7 is then
// read as a tag. {4, 5, 0, 'a', 'b'} promises five bytes and has two, and the triple has 11 of its
// 12.
TEST(BusValues, BadBytesFailWithAReason) {
  struct Case {
    std::vector<std::uint8_t> in;
    const char* reason;
  } cases[] = {
      {bytes({9}), "an unknown value tag"},
      {bytes({0}), "an unknown value tag"},
      {bytes({1, 0, 0, 0}), "a value cut short"},
      {bytes({2, 0, 0, 0, 0, 0, 0, 0}), "a value cut short"},
      {bytes({3}), "a value cut short"},
      {bytes({4, 1}), "a value cut short"},
      {bytes({4, 5, 0, 'a', 'b'}), "a value cut short"},
      {bytes({4, 1, 0, 0xC3}), "text that is not UTF-8"},
      {bytes({4, 2, 0, 0xED, 0xA0}), "text that is not UTF-8"},
      {bytes({5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "a value cut short"},
      {bytes({3, 1, 7}), "an unknown value tag"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.in);
    ASSERT_TRUE(r.is_error()) << c.reason;
    EXPECT_EQ(r.error().text(), c.reason);
  }
  EXPECT_FALSE(decode({}).is_error());
}

TEST(BusValues, EveryPrefixOfAValidSequenceFailsCleanlyOrDecodesFewer) {
  Values in;
  in.push_back(Value::of_text("abc"));
  in.push_back(Value::of_int(5));
  in.push_back(Value::of_triple(1, 2, 3));
  Vec<std::uint8_t> out;
  encode(in, out);
  for (std::size_t n = 0; n < out.size(); ++n) {
    auto r = decode(std::span<const std::uint8_t>(out.data(), n));
    // The text takes 1 + 2 + 3 = 6 bytes and the integer 9 more, so 6 and 15 are the places
    // between values; 0 is the empty list. A cut elsewhere falls inside a value.
    const bool boundary = n == 0 || n == 6 || n == 15;
    EXPECT_EQ(r.is_error(), !boundary) << n;
  }
}

// One byte of room is left after 65,534 letters, too little for the 3-byte character, so it is
// dropped whole. Half of it would make the text invalid and decode would refuse it.
TEST(BusValues, LongTextIsCutAtACharacterBoundary) {
  std::string text(65534, 'a');
  text += "\xE2\x82\xAC";  // a 3-byte character across the 65,535-byte limit
  Values in;
  in.push_back(Value::of_text(text));
  Vec<std::uint8_t> out;
  encode(in, out);
  ASSERT_EQ(out.size(), 3u + 65534u);
  EXPECT_EQ(out[1] | (out[2] << 8), 65534);
  EXPECT_FALSE(decode(out).is_error());
}

TEST(BusText, FieldsReadToTheFirstNulAndOnlyAsUtf8) {
  char field[8];
  write_field(field, sizeof field, "abc");
  EXPECT_EQ(read_field(field, sizeof field), "abc");
  // The rest of the field is zeroed, so no bytes of an earlier, longer text stay behind.
  EXPECT_EQ(std::string(field + 3, 5), std::string(5, '\0'));
  // Cut at 7 bytes, never inside "é".
  write_field(field, sizeof field, "abcdef\xC3\xA9");
  EXPECT_EQ(read_field(field, sizeof field), "abcdef");
  // No NUL inside the field: the whole field is the text.
  std::memcpy(field, "abcdefgh", 8);
  EXPECT_EQ(read_field(field, sizeof field), "abcdefgh");
  // Not UTF-8: empty.
  std::memcpy(field, "ab\xFF\0\0\0\0\0", 8);
  // One bad byte empties the whole text; the valid "ab" before it is not kept.
  EXPECT_EQ(read_field(field, sizeof field), "");
  // A 4-byte character does not fit into 3 bytes, so nothing is left. In the next case the limit
  // equals the length and the text stays whole.
  EXPECT_EQ(cut_at_boundary("\xF0\x9F\x98\x80x", 3), "");
  EXPECT_EQ(cut_at_boundary("a\xF0\x9F\x98\x80", 5), "a\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace korvex::bus
