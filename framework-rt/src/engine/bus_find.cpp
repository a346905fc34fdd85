/*
 * Walks the candidate addresses in order and stops at the first block it can create or join. Where
 * the allocation does not land on the candidate, the region is queried before its header is read,
 * since reading unmapped memory would fault. The header check then decides between joining,
 * looking again and moving on.
 */
#include "framework-rt/src/engine/bus_find.h"

#include "framework-rt/src/engine/bus_block.h"

namespace korvex::bus {

namespace {

constexpr std::uint32_t kWritable = 0x04 | 0x08 | 0x40 | 0x80;    // read-write, write-copy and their execute forms
constexpr std::uint32_t kExecutable = 0x10 | 0x20 | 0x40 | 0x80;  // execute, and with read, write, write-copy
constexpr int kCreatorLooks = 50;

bool query(const Platform& p, std::uint64_t address, MemoryInfo& info) {
  if (p.virtual_query == nullptr || p.current_process == nullptr) return false;
  return p.virtual_query(p.current_process(), reinterpret_cast<const void*>(address), &info, sizeof info) ==
         sizeof info;
}

bool usable_memory(const Platform& p, std::uint64_t address) {
  MemoryInfo info{};
  if (!query(p, address, info)) return false;
  // The region must start at the address and span the whole block, so one query vouches for the
  // state and protection of every byte in it.
  return info.state == kMemCommit && (info.protect & kWritable) != 0 && (info.protect & kPageGuard) == 0 &&
         info.base == address && info.region_size >= kBlockSize;
}

enum class Look { Join, Reject, Wait };

Look look_at(const Block& block) {
  const Header& h = block.header;
  char magic[8];
  __builtin_memcpy(magic, h.magic, 8);
  bool zero = true;
  bool ours = true;
  for (int i = 0; i < 8; ++i) {
    zero = zero && magic[i] == 0;
    ours = ours && magic[i] == kMagic[i];
  }
  // Freshly committed pages read as zero, so the creator may not have written the magic yet.
  if (zero) return Look::Wait;
  if (!ours) return Look::Reject;
  // The acquire load keeps the version and size reads below from moving ahead of the flag. With
  // ready 0 they are not judged yet; with ready 1 and version 2 the answer is Reject.
  if (__atomic_load_n(&h.ready, __ATOMIC_ACQUIRE) != 1) return Look::Wait;
  return load(h.version) == kVersion && load(h.size) == kBlockSize ? Look::Join : Look::Reject;
}

}  // namespace

Found find_block(const Platform& platform, std::span<const std::uint64_t> candidates, bool wait) {
  Found found;
  bool queried = false;
  for (const std::uint64_t address : candidates) {
    if (platform.virtual_alloc != nullptr) {
      void* got = platform.virtual_alloc(reinterpret_cast<void*>(address), kBlockSize, kMemCommit | kMemReserve,
                                         kPageReadWrite);
      if (reinterpret_cast<std::uint64_t>(got) == address) {
        found.block = static_cast<Block*>(got);
        create_header(*found.block);
        found.created = true;
        return found;
      }
    }
    if (platform.virtual_query == nullptr || platform.current_process == nullptr) continue;
    queried = true;
    if (!usable_memory(platform, address)) continue;
    const Block& block = *reinterpret_cast<const Block*>(address);
    // The looks start afresh for each candidate; running out of them, like Reject, moves on to the
    // next address.
    const int looks = wait ? kCreatorLooks : 1;
    for (int i = 0; i < looks; ++i) {
      const Look look = look_at(block);
      if (look == Look::Join) {
        found.block = reinterpret_cast<Block*>(address);
        return found;
      }
      if (look == Look::Reject) break;
      if (wait && platform.sleep != nullptr) platform.sleep(1);
    }
  }
  // NoImports means that no candidate could even be queried, which includes an empty list.
  found.failure = queried ? FindFailure::NoAddress : FindFailure::NoImports;
  return found;
}

bool executable_address(const Platform& platform, std::uint64_t address) {
  if (address == 0) return false;
  MemoryInfo info{};
  if (!query(platform, address, info)) return false;
  return info.state == kMemCommit && (info.protect & kExecutable) != 0 && (info.protect & kPageGuard) == 0;
}

}  // namespace korvex::bus
