// The movie module's pure parts: values, the view size rule, the prologue check, the detour
// page and patch bytes, and the call queue's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/src/ui/movie.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"

namespace korvex {
namespace {

namespace gm = game::movie;

// The text pointer is passed beside the argument, so the string case must carry the address of
// this local array and not that of the argument's own characters. Integers fill just the low half
// of the 64-bit payload: -2 becomes 0xFFFFFFFE with the upper 32 bits zero, not sign-extended to
// all ones.
TEST(MovieValues, ArgumentsBecomeGameValuesWithTheirTypeNumbers) {
  const char text[] = "hi";
  struct Case {
    MovieArg arg;
    std::uint32_t type;
    std::uint64_t payload;
  };
  double half = 0.5;
  // memcpy takes the double's bit pattern unchanged; a plain conversion to an integer would turn
  // 0.5 into 0.
  std::uint64_t half_bits;
  std::memcpy(&half_bits, &half, 8);
  const Case cases[] = {
      {MovieArg::null(), 1, 0},
      {MovieArg::str("hi"), 6, reinterpret_cast<std::uintptr_t>(text)},
      {MovieArg::integer(-2), 3, 0xFFFFFFFEu},
      {MovieArg::uinteger(7), 4, 7},
      {MovieArg::number(0.5), 5, half_bits},
      {MovieArg::boolean(true), 2, 1},
  };
  for (const Case& c : cases) {
    const gm::GameValue v = to_game_value(c.arg, text);
    EXPECT_EQ(v.reserved0, ~0ull);
    EXPECT_EQ(v.reserved1, ~0ull);
    EXPECT_EQ(v.zero, 0u);
    EXPECT_EQ(v.type, c.type);
    // Ties the conversion to game_value_type, so the two can't drift apart in the numbers they
    // give for a tag.
    EXPECT_EQ(v.type, game_value_type(c.arg.tag));
    EXPECT_EQ(v.payload.bits, c.payload) << int(c.arg.tag);
  }
}

// Starts from a converted null so that the reserved and zero fields hold what to_game_value
// writes, then overrides type and payload. That lets the read-back tests use type numbers the
// argument table above doesn't produce, such as 0 and 11.
gm::GameValue game_value(std::uint32_t type, std::uint64_t bits) {
  gm::GameValue v = to_game_value(MovieArg::null(), nullptr);
  v.type = type;
  v.payload.bits = bits;
  return v;
}

TEST(MovieValues, ResultsReadBackByKind) {
  EXPECT_EQ(from_game_value(game_value(0, 0)).kind, MovieValueKind::Undefined);
  EXPECT_EQ(from_game_value(game_value(1, 0)).kind, MovieValueKind::Null);
  EXPECT_TRUE(from_game_value(game_value(2, 1)).flag);
  // The same 32 payload bits read as -1 under type 3 and as 4294967295 under type 4, so the type
  // alone decides the sign.
  EXPECT_EQ(from_game_value(game_value(3, 0xFFFFFFFF)).i32, -1);
  EXPECT_EQ(from_game_value(game_value(4, 0xFFFFFFFF)).u32, 0xFFFFFFFFu);
  double d = -3.25;
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  EXPECT_EQ(from_game_value(game_value(5, bits)).num, -3.25);
  // A type number without a kind of its own is not an error: it reads as Other and keeps the
  // number, here 11, in other_type.
  const MovieValue other = from_game_value(game_value(11, 0));
  EXPECT_EQ(other.kind, MovieValueKind::Other);
  EXPECT_EQ(other.other_type, 11u);
  EXPECT_EQ(movie_value_kind_name(MovieValueKind::UInt), "UInt");
  EXPECT_EQ(movie_value_kind_name(MovieValueKind::Other), "Other");
}

TEST(MovieValues, StringsAreCutAt4096BytesAndMadeValid) {
  std::string long_text(5000, 'a');
  MovieValue v = from_game_value(game_value(6, reinterpret_cast<std::uintptr_t>(long_text.c_str())));
  EXPECT_EQ(v.kind, MovieValueKind::Str);
  EXPECT_EQ(v.text.size(), 4096u);
  // The literal is split because a hex escape takes every hex digit that follows; written in one
  // piece, the 'b' would become part of the escape.
  const char bad[] =
      "a\xFF"
      "b";
  // 0xFF can't occur in UTF-8, so it is replaced by the three bytes of U+FFFD and the text around
  // it stays. Three bytes go in and five come out, so the result can be longer than the input.
  EXPECT_EQ(std::string_view(from_game_value(game_value(6, reinterpret_cast<std::uintptr_t>(bad))).text),
            "a\xEF\xBF\xBD"
            "b");
  // A string value with a null pointer still reads as Str, with empty text, so the pointer has to
  // be checked before any character is read.
  const MovieValue none = from_game_value(game_value(6, 0));
  EXPECT_EQ(none.kind, MovieValueKind::Str);
  EXPECT_TRUE(none.text.empty());
}

TEST(MovieViews, TheLargestCountingViewGivesTheSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The zero, NaN and 20000 x 20000 entries must be skipped; the last of them would win if it
  // counted. The expected 1920 x 1080 is neither first nor last among the rest, so taking the
  // first or last usable view would fail.
  std::vector<gm::ViewRect> views = {{0, 0, 0, 0},      {nan, 900, 0, 0},   {20000, 20000, 0, 0},
                                     {1280, 720, 0, 0}, {1920, 1080, 0, 0}, {800, 600, 0, 0}};
  // The root only points into the vector, so the vector must outlive it and must not reallocate
  // while the root is in use.
  gm::UiRoot root{nullptr, views.data(), static_cast<std::uint32_t>(views.size()), 0};
  auto size = largest_view(root);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 1920u);
  EXPECT_EQ(size->height, 1080u);
  // Only the first 256 views are looked at.
  std::vector<gm::ViewRect> many(300, gm::ViewRect{0, 0, 0, 0});
  // Index 299 lies past the 256 views looked at, so this usable size goes unseen and the result is
  // empty.
  many[299] = {640, 480, 0, 0};
  gm::UiRoot late{nullptr, many.data(), 300, 0};
  EXPECT_FALSE(largest_view(late).has_value());
  // Index 255 is the last one looked at. The values also sit on the edges of the size rule: a
  // width of 1 and a height of 16384 both still count.
  many[255] = {1, 16384, 0, 0};
  EXPECT_EQ(largest_view(late)->height, 16384u);
}

// Hands out a fresh copy of the 18 expected bytes, so each variant below can change its own
// without touching the constant.
std::array<std::uint8_t, 18> prologue() {
  std::array<std::uint8_t, 18> p;
  std::memcpy(p.data(), gm::kAdvancePrologue, 18);
  return p;
}

TEST(MovieDetour, PrologueVariants) {
  auto expected = prologue();
  EXPECT_EQ(classify_prologue(expected), Prologue::Expected);
  auto foreign = prologue();
  // Replaces the first five bytes with a jump and its four-byte distance, 0x10 with the low byte
  // first. The other 13 bytes stay as expected, which is what makes this a ForeignJump.
  foreign[0] = 0xE9;
  foreign[1] = 0x10;
  foreign[2] = foreign[3] = foreign[4] = 0;
  EXPECT_EQ(classify_prologue(foreign), Prologue::ForeignJump);
  // A jump at the start is not enough: with the last of the 18 bytes changed as well, the function
  // is no longer recognised.
  auto foreign_other_tail = foreign;
  foreign_other_tail[17] = 0xC3;
  EXPECT_EQ(classify_prologue(foreign_other_tail), Prologue::Unknown);
  auto other = prologue();
  other[4] = 0x28;  // sub rsp, 0x28
  EXPECT_EQ(classify_prologue(other), Prologue::Unknown);
}

TEST(MovieDetour, PageAndPatchBytes) {
  std::vector<std::uint8_t> page(kDetourPageSize);
  // The bytes of both addresses differ enough that a wrong byte order or a swapped pair would show
  // in the page.
  const std::uintptr_t handler = 0x1122334455667788ull, resume = 0x00007FF612345675ull;
  write_detour_page(std::span<std::uint8_t, kDetourPageSize>(page.data(), kDetourPageSize), handler, Prologue::Expected,
                    resume);
  // The handler's address stands low byte first at offsets 6 to 13. The second part starts at
  // offset 16, with five bytes that the ForeignJump page lacks, and holds the resume address at
  // offsets 27 to 34.
  const std::vector<std::uint8_t> head = {0xFF, 0x25, 0,    0,    0,    0,    0x88, 0x77, 0x66, 0x55, 0x44, 0x33,
                                          0x22, 0x11, 0xCC, 0xCC, 0x56, 0x48, 0x83, 0xEC, 0x30, 0xFF, 0x25, 0,
                                          0,    0,    0,    0x75, 0x56, 0x34, 0x12, 0xF6, 0x7F, 0,    0,    0xCC};
  EXPECT_EQ(std::vector<std::uint8_t>(page.begin(), page.begin() + head.size()), head);
  for (std::size_t i = head.size(); i < page.size(); ++i) ASSERT_EQ(page[i], 0xCC) << i;

  // Writes over the same buffer on purpose. This layout is five bytes shorter, so offset 30, which
  // held 0x12 of the earlier resume address, must now be 0xCC again; leftovers would fail the
  // comparison.
  write_detour_page(std::span<std::uint8_t, kDetourPageSize>(page.data(), kDetourPageSize), handler,
                    Prologue::ForeignJump, resume);
  const std::vector<std::uint8_t> chained = {0xFF, 0x25, 0, 0, 0, 0, 0x75, 0x56, 0x34, 0x12, 0xF6, 0x7F, 0, 0, 0xCC};
  EXPECT_EQ(std::vector<std::uint8_t>(page.begin() + 16, page.begin() + 31), chained);

  // Relative jump to the page, then the three bytes after the five overwritten ones.
  std::uint64_t original;
  std::memcpy(&original, gm::kAdvancePrologue, 8);
  // The jump distance counts from the end of the five-byte jump: 0x13FFF0000 - 0x140000005 =
  // -0x10005, which is 0xFFFEFFFB in 32 bits and is stored as FB FF FE FF.
  const std::uint64_t word = patched_word(0x140000000, 0x13FFF0000, original);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &word, 8);
  const std::uint8_t want[8] = {0xE9, 0xFB, 0xFF, 0xFE, 0xFF, 0x48, 0x89, 0x5C};
  EXPECT_EQ(std::memcmp(bytes, want, 8), 0);
}

// A queue entry for a made-up instance (nothing is performed without a game).
class MovieQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { movie_queue::add_entry(instance()); }
  // The queue's entries live outside the fixture, so without this the calls of one test would
  // still be waiting in the next.
  void TearDown() override { movie_queue::remove_entry(instance()); }
  // Only the address matters here: it is the key under which the queue keeps its entry.
  gm::MovieInstance* instance() { return reinterpret_cast<gm::MovieInstance*>(&storage_); }
  // Builds an operation with a single integer argument, which serves as a marker: the tests read
  // it back to tell which call survived and where it stands.
  movie_queue::Operation call(std::string_view path, int n) {
    movie_queue::Operation op;
    op.path = to_string(path);
    op.args.push_back(movie_queue::queued(MovieArg::integer(n)));
    return op;
  }
  alignas(16) std::uint8_t storage_[16] = {};
};

TEST_F(MovieQueueTest, ReplaceablePathsKeepOnlyTheNewestCall) {
  using movie_queue::Pushed;
  EXPECT_EQ(movie_queue::push(instance(), call("root.speech_frame", 1)), Pushed::Queued);
  EXPECT_EQ(movie_queue::push(instance(), call("root.korvex_set", 2)), Pushed::Queued);
  // The newer call takes over the slot of the waiting one and does not join the end, so the order
  // becomes speech_frame 3, korvex_set 2, korvex_set 4. Calls to korvex_set are not replaceable,
  // so both of them stay.
  EXPECT_EQ(movie_queue::push(instance(), call("root.speech_frame", 3)), Pushed::Replaced);
  EXPECT_EQ(movie_queue::push(instance(), call("root.korvex_set", 4)), Pushed::Queued);
  auto ops = movie_queue::waiting_copy(instance());
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(std::string_view(ops[0].path), "root.speech_frame");
  EXPECT_EQ(ops[0].args[0].i32, 3);
  EXPECT_EQ(ops[1].args[0].i32, 2);
  EXPECT_EQ(ops[2].args[0].i32, 4);
}

TEST_F(MovieQueueTest, AFullQueueDropsAReadOrReplaceableCallFirstElseTheOldest) {
  using movie_queue::Pushed;
  // 255 calls that can't be replaced plus one that can fill the queue to its limit of 256, so each
  // push after that has to drop something.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(movie_queue::push(instance(), call("root.korvex_set", i)), Pushed::Queued);
  EXPECT_EQ(movie_queue::push(instance(), call("root.korvex_images", 999)), Pushed::Queued);
  EXPECT_EQ(movie_queue::waiting_count(instance()), 256u);
  // The replaceable call goes first although it is the newest.
  EXPECT_EQ(movie_queue::push(instance(), call("root.korvex_set", 1000)), Pushed::DroppedOne);
  auto ops = movie_queue::waiting_copy(instance());
  ASSERT_EQ(ops.size(), 256u);
  for (const auto& op : ops) EXPECT_NE(std::string_view(op.path), "root.korvex_images");
  EXPECT_EQ(ops.front().args[0].i32, 0);
  // Then the oldest.
  EXPECT_EQ(movie_queue::push(instance(), call("root.korvex_set", 1001)), Pushed::DroppedOne);
  ops = movie_queue::waiting_copy(instance());
  EXPECT_EQ(ops.front().args[0].i32, 1);
  EXPECT_EQ(ops.back().args[0].i32, 1001);
}

TEST_F(MovieQueueTest, TextsWithANulAreQueuedEmptyAndAnUnknownMovieQueuesNothing) {
  // The explicit length of 3 is needed: built from the literal alone, the view would end at the
  // NUL and hold just "a".
  EXPECT_TRUE(movie_queue::queued(MovieArg::str(std::string_view("a\0b", 3))).text.empty());
  EXPECT_EQ(std::string_view(movie_queue::queued(MovieArg::str("ab")).text), "ab");
  alignas(16) std::uint8_t other[16];
  EXPECT_EQ(movie_queue::push(reinterpret_cast<gm::MovieInstance*>(other), call("root.x", 1)),
            movie_queue::Pushed::NoEntry);
  // With the fixture's own entry gone the count must be zero, which shows that the refused push
  // did not create an entry for the unknown movie.
  movie_queue::remove_entry(instance());
  EXPECT_EQ(movie_queue::entry_count(), 0u);
  // Puts the entry back so that TearDown finds the state SetUp left.
  movie_queue::add_entry(instance());
}

}  // namespace
}  // namespace korvex
