// The native handler index built from the simulated game's real bytes.
#include <cstring>

#include "framework/src/game/natives.h"
#include "tests/framework/game/game_fixture.h"

namespace korvex::testing {
namespace {

namespace g = game;

class NativeIndex : public GameTest {};

TEST_F(NativeIndex, ServedHashesResolveToTheirHandlers) {
  start();
  const FunctionTableSource source = function_table_source();
  EXPECT_EQ(source.kind, FunctionTableSource::Headers);
  EXPECT_EQ(source.code_end, g::kBuiltinCodeEnd);  // the loader's section is left out
  ASSERT_FALSE(game_->natives().empty());
  for (const auto& n : game_->natives())
    EXPECT_EQ(native_handler(n.hash), reinterpret_cast<void*>(game_->base() + n.offset)) << std::hex << n.hash;
  EXPECT_EQ(native_index_size(), game_->natives().size());
  // Internal functions carry no pattern; unknown hashes are absent.
  EXPECT_EQ(native_handler(0x1234567890ABCDEFull), nullptr);
  EXPECT_EQ(native_handler(0), nullptr);
}

TEST_F(NativeIndex, DuplicatesConflictsAndOddEntries) {
  start();
  const std::uint64_t shared = 0xAAAA0000BBBB0001ull, once = 0xAAAA0000BBBB0002ull, loader = 0xAAAA0000BBBB0003ull;
  game_->add_native(0x100000, shared, [](g::NativeContext&) {});
  game_->add_native(
      0x100100, shared, [](g::NativeContext&) {}, sim::StubShape::NearJump);
  game_->add_native(0x100200, once, [](g::NativeContext&) {});
  game_->add_table_entry(0x100200, 0x100250);                      // the same function listed twice: kept once
  game_->add_native(0x5F41100, loader, [](g::NativeContext&) {});  // in the loader's section
  game_->add_table_entry(0, 0x10);                                 // start 0: skipped
  game_->add_table_entry(0xAFFFFF0, 0xAFFFFFF);                    // past the code end
  EXPECT_EQ(native_handler(shared), nullptr);
  EXPECT_EQ(native_handler(once), reinterpret_cast<void*>(game_->base() + 0x100200));
  EXPECT_EQ(native_handler(loader), nullptr);
  EXPECT_EQ(native_handler(g::natives::kClockHour.hash),
            reinterpret_cast<void*>(game_->base() + g::natives::kClockHour.offset));
}

TEST_F(NativeIndex, BuiltOnceAndKept) {
  start();
  const std::uint64_t late = 0xC0FFEE0000000001ull;
  EXPECT_NE(native_handler(g::natives::kClockHour.hash), nullptr);
  game_->add_native(0x200000, late, [](g::NativeContext&) {});
  EXPECT_EQ(native_handler(late), nullptr);
  reset_win32_caches();
  EXPECT_NE(native_handler(late), nullptr);
}

TEST_F(NativeIndex, GameTableRecordWins) {
  start();
  std::vector<std::uint8_t> table = game_->game_table();
  // The record's function table holds only its first entry.
  const std::uint32_t one = 1;
  std::memcpy(&table[36], &one, 4);
  ASSERT_TRUE(game_table_acceptable(table.data()));
  set_accepted_game_table(table.data());
  const FunctionTableSource source = function_table_source();
  EXPECT_EQ(source.kind, FunctionTableSource::GameTableRecord);
  EXPECT_EQ(source.entry_count, 1u);
  EXPECT_LE(native_index_size(), 1u);
  // A record without a function table falls back to the headers.
  std::memset(&table[32], 0, 8);
  reset_win32_caches();
  EXPECT_EQ(function_table_source().kind, FunctionTableSource::Headers);
  EXPECT_EQ(native_index_size(), game_->natives().size());
}

TEST_F(NativeIndex, PatternMatchingOnHandBuiltBytes) {
  // A pure build over a byte buffer: the compare, the jump forms and the hash load.
  std::vector<std::uint8_t> mem(0x400, 0xCC);
  auto put = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), mem.begin() + at);
  };
  auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(&mem[at], &v, 8); };
  // f1 at 0x100: compare at 60, js rel8 at +4 to a block loading the hash with 49 BA.
  put(0x100 + 60, {0x83, 0x79, 0x10, 0x00, 0x78, 0x20});
  put(0x100 + 66 + 0x20, {0x90, 0x90, 0x49, 0xBA});
  put64(0x100 + 66 + 0x20 + 4, 0x1111);
  // f2 at 0x200: compare at 65 (too late): not a handler.
  put(0x200 + 65, {0x83, 0x79, 0x10, 0x00, 0x78, 0x10});
  // f3 at 0x280: jump backwards with rel32 at +7; the hash load sits 41 bytes in (too far).
  put(0x280, {0x83, 0x79, 0x10, 0x00, 0x90, 0x90, 0x90, 0x0F, 0x88});
  const std::int32_t back = -0x180 + 0;  // target 0x280 + 13 - 0x180 = 0x10D
  std::memcpy(&mem[0x280 + 9], &back, 4);
  put(0x10D + 41, {0x48, 0xB8});
  // Function table at 0x380: f1, f2, f3.
  const std::uint32_t starts[] = {0x100, 0x200, 0x280};
  for (int i = 0; i < 3; ++i) std::memcpy(&mem[0x380 + 12 * i], &starts[i], 4);
  struct Ctx {
    std::vector<std::uint8_t>* mem;
  } ctx{&mem};
  GameReader reader{&ctx, [](void* c, std::uint64_t off, void* dst, std::size_t n) {
                      auto& m = *static_cast<Ctx*>(c)->mem;
                      if (off > m.size() || n > m.size() - off) return false;
                      std::memcpy(dst, m.data() + off, n);
                      return true;
                    }};
  auto index = build_native_index(reader, 0x300, 0x380, 3);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].hash, 0x1111u);
  EXPECT_EQ(index[0].offset, 0x100u);
  // Moving f3's hash load into the first 40 bytes makes it count.
  put(0x10D + 30, {0x48, 0xB8});
  put64(0x10D + 32, 0x2222);
  index = build_native_index(reader, 0x300, 0x380, 3);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].hash, 0x2222u);
  // The table read stops at the end of readable memory.
  EXPECT_EQ(build_native_index(reader, 0x300, 0x380, 1000).size(), 2u);
}

}  // namespace
}  // namespace korvex::testing
