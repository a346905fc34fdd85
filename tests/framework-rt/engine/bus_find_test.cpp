/*
 * Checks how find_block creates or joins a shared block at one of several candidate addresses, and
 * which addresses executable_address accepts for a call. The platform functions are replaced by
 * fakes that answer from FakeMemory, so a test decides what is allocated, committed or protected.
 * Each test fills in the memory, passes platform() to the code and then looks at the returned
 * pointer, the block's bytes or the number of sleeps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_find.h"
#include "tests/framework-rt/engine/bus_fixture.h"

namespace korvex::bus {
namespace {

using korvex::testing::OwnedBlock;

// A platform whose memory is a few test blocks: VirtualAlloc hands out the ones marked free,
// VirtualQueryEx describes the rest as committed read-write (or as `protect` says).
struct FakeMemory {
  // Keyed by address. A block missing here is reported as not committed, even though its buffer
  // exists in the test process.
  std::map<std::uint64_t, OwnedBlock*> blocks;
  std::map<std::uint64_t, bool> free_for_alloc;
  std::map<std::uint64_t, std::uint32_t> protect;
  int sleeps = 0;
};
// The fakes are bare function pointers without a context argument, so they reach the current
// test's memory through this. SetUp must set it before any fake runs.
FakeMemory* g_memory = nullptr;

void* fake_alloc(void* address, std::size_t, std::uint32_t, std::uint32_t) {
  auto a = reinterpret_cast<std::uint64_t>(address);
  // Each address is granted once; clearing the flag makes the next request fail as for occupied
  // memory. An address never listed is inserted as false and refused.
  if (g_memory->free_for_alloc[a]) {
    g_memory->free_for_alloc[a] = false;
    return address;
  }
  return nullptr;
}
std::size_t fake_query(void*, const void* address, void* info, std::size_t size) {
  auto a = reinterpret_cast<std::uint64_t>(address);
  MemoryInfo m{};
  m.base = a;
  if (g_memory->blocks.count(a)) {
    m.state = kMemCommit;
    m.protect = g_memory->protect.count(a) ? g_memory->protect[a] : kPageReadWrite;
    m.region_size = kBlockSize;
  } else {
    // Anything but kMemCommit; protect and region_size stay 0 from the initializer.
    m.state = 0x10000;
  }
  std::memcpy(info, &m, size < sizeof m ? size : sizeof m);
  return sizeof m;
}
void* fake_process() { return nullptr; }
void fake_sleep(std::uint32_t) { ++g_memory->sleeps; }

class BusFind : public ::testing::Test {
 protected:
  void SetUp() override { g_memory = &memory; }
  void TearDown() override { g_memory = nullptr; }
  // Leaving a function out stands for an import that could not be resolved. The query and the
  // process handle it needs come and go together.
  Platform platform(bool with_alloc = true, bool with_query = true) {
    Platform p;
    if (with_alloc) p.virtual_alloc = &fake_alloc;
    if (with_query) {
      p.virtual_query = &fake_query;
      p.current_process = &fake_process;
    }
    p.sleep = &fake_sleep;
    return p;
  }
  FakeMemory memory;
  // Both start zeroed and without a header, so each test chooses whether a block looks new, valid
  // or spoiled.
  OwnedBlock first{false};
  OwnedBlock second{false};
};

// The first call is granted the address and writes the header. The second is refused the
// allocation, finds committed memory with a right header and joins, so created is false.
TEST_F(BusFind, TheFirstCopyCreatesTheBlockAndTheNextJoinsIt) {
  memory.blocks = {{first.address(), &first}};
  memory.free_for_alloc[first.address()] = true;
  const std::uint64_t candidates[] = {first.address(), second.address()};
  Found created = find_block(platform(), candidates, true);
  ASSERT_EQ(created.block, &first.block());
  EXPECT_TRUE(created.created);
  EXPECT_TRUE(header_reads_right(first.block()));
  EXPECT_EQ(first.block().header.next_sequence, 1u);
  Found joined = find_block(platform(), candidates, true);
  EXPECT_EQ(joined.block, &first.block());
  EXPECT_FALSE(joined.created);
}

// A block that differs in one header field may be in use by others, so it must be passed over, not
// repaired. Comparing its first 64 bytes before and after shows that nothing there was written.
TEST_F(BusFind, ABlockOfAnotherVersionMagicOrSizeIsLeftAloneAndTheNextTried) {
  struct Case {
    const char* what;
    void (*spoil)(Block&);
  } cases[] = {
      {"version 2", [](Block& b) { b.header.version = 2; }},
      {"another magic", [](Block& b) { std::memcpy(b.header.magic, "KRVXBUS2", 8); }},
      {"another size", [](Block& b) { b.header.size = 65536; }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case spoiled, so each case differs from a valid header in one
    // field.
    std::memset(static_cast<void*>(&first.block()), 0, kBlockSize);
    create_header(first.block());
    c.spoil(first.block());
    std::uint8_t before[64];
    std::memcpy(before, &first.block(), 64);
    create_header(second.block());
    memory.blocks = {{first.address(), &first}, {second.address(), &second}};
    const std::uint64_t candidates[] = {first.address(), second.address()};
    Found f = find_block(platform(), candidates, true);
    EXPECT_EQ(f.block, &second.block()) << c.what;
    EXPECT_EQ(std::memcmp(before, &first.block(), 64), 0) << c.what;
  }
}

// Committed memory with a zero header may belong to a creator that has not finished writing it,
// hence the wait. The count is bounded so that a creator that never finishes cannot hang the
// caller.
TEST_F(BusFind, AZeroHeaderIsWaitedForFiftyTimesThenPassedOver) {
  memory.blocks = {{first.address(), &first}};
  const std::uint64_t candidates[] = {first.address()};
  Found f = find_block(platform(), candidates, true);
  EXPECT_EQ(f.block, nullptr);
  EXPECT_EQ(f.failure, FindFailure::NoAddress);
  EXPECT_EQ(memory.sleeps, 50);
  // Without waiting (the probe of code outside the tick) it looks once.
  memory.sleeps = 0;
  EXPECT_EQ(find_block(platform(), candidates, false).block, nullptr);
  EXPECT_EQ(memory.sleeps, 0);
}

TEST_F(BusFind, MemoryThatIsNotCommittedWritableOrIsAGuardPageDoesNotQualify) {
  create_header(first.block());
  memory.blocks = {{first.address(), &first}};
  const std::uint64_t candidates[] = {first.address()};
  // Read-only, execute-read, and read-write with the guard bit 0x100. The last shows that the
  // whole value matters, not just its read-write bit.
  for (std::uint32_t protect : {0x02u, 0x20u, 0x104u}) {
    memory.protect[first.address()] = protect;
    EXPECT_EQ(find_block(platform(), candidates, true).block, nullptr) << protect;
  }
  memory.protect[first.address()] = 0x04;
  EXPECT_EQ(find_block(platform(), candidates, true).block, &first.block());
}

// Without the query no address can be examined, so that decides the reason even when allocation
// works. Without allocation a block could still be joined, so the search runs and ends with
// NoAddress.
TEST_F(BusFind, WithoutTheQueryFunctionsTheReasonIsNoImports) {
  const std::uint64_t candidates[] = {first.address()};
  EXPECT_EQ(find_block(platform(true, false), candidates, true).failure, FindFailure::NoImports);
  EXPECT_EQ(find_block(platform(false, false), candidates, true).failure, FindFailure::NoImports);
  EXPECT_EQ(find_block(platform(false, true), candidates, true).failure, FindFailure::NoAddress);
}

// The three execute protections pass. 0x120 is execute-read with the guard bit and fails, as do an
// uncommitted address and 0.
TEST_F(BusFind, OnlyCommittedExecutableMemoryTakesACall) {
  memory.blocks = {{first.address(), &first}};
  struct Case {
    std::uint32_t protect;
    bool callable;
  } cases[] = {{0x20, true}, {0x10, true}, {0x40, true}, {0x04, false}, {0x120, false}};
  for (const Case& c : cases) {
    memory.protect[first.address()] = c.protect;
    EXPECT_EQ(executable_address(platform(), first.address()), c.callable) << c.protect;
  }
  EXPECT_FALSE(executable_address(platform(), second.address()));
  EXPECT_FALSE(executable_address(platform(), 0));
}

}  // namespace
}  // namespace korvex::bus
