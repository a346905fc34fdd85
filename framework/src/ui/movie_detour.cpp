/*
 * Redirects the game's per-movie advance function through a small page of generated code, so that
 * queued movie operations run just before a movie advances. A patched call goes from the target to
 * the page start, into the handler, which empties the queue and then calls the page's continuation
 * to reach the game's own code. One global record holds the state: installing and removing write
 * it, while the handler touches only its two atomics. The order of steps matters: the page and
 * `resume` are complete before the target is patched, and removal turns the page into a
 * pass-through before it restores the target.
 */
#include "framework/src/ui/movie_detour.h"

#include <atomic>
#include <cstring>

#include "framework-rt/src/host/link.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/win32.h"
#include "framework/src/ui/movie_game.h"
#include "framework/src/ui/movie_queue.h"

namespace korvex {

namespace gm = game::movie;

namespace {

constexpr std::uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemRelease = 0x8000;
constexpr std::uint32_t kPageReadWrite = 0x04, kPageExecuteRead = 0x20, kPageExecuteReadWrite = 0x40;
constexpr std::int64_t kRel32Reach = 0x7FFFFFFF;

struct Detour {
  std::atomic<gm::AdvanceMovieFn> resume;  // the page's continuation, read by the handler
  std::atomic<std::uint32_t> inside;       // threads in the handler
  std::uintptr_t target;                   // the game function it was tried on
  std::uintptr_t page;
  // All 8 bytes are kept although the jump covers five, because the patch and its undoing each
  // swap one whole 64-bit word.
  std::uint64_t original;  // the target's first 8 bytes before the patch
  // Removal compares the target with this word to find out whether the patch is still the one in
  // place.
  std::uint64_t patched;   // what the patch wrote there
  DetourState state;
};
constinit Detour g_detour = {{nullptr}, {0}, 0, 0, 0, 0, DetourState::NotTried};

// The handler: the game's user-interface thread enters here for every advancing movie.
void advance_handler(gm::MovieInstance* instance) {
  // Raised before the queue work and lowered after the game's function returns, so a zero count
  // means no thread is between these two points. A thread that has jumped but not yet reached this
  // line isn't counted.
  g_detour.inside.fetch_add(1, std::memory_order_acq_rel);
  movie_queue::perform_waiting(instance);
  if (gm::AdvanceMovieFn resume = g_detour.resume.load(std::memory_order_acquire)) resume(instance);
  g_detour.inside.fetch_sub(1, std::memory_order_acq_rel);
}

// The zero displacement makes the jump read its destination from the 8 bytes right behind it. The
// whole takes 14 bytes, which fits below the continuation at 16, and changes no register.
void absolute_jump(std::uint8_t* at, std::uintptr_t to) {
  const std::uint8_t jmp[6] = {0xFF, 0x25, 0, 0, 0, 0};  // jmp [rip+0]
  std::memcpy(at, jmp, 6);
  std::memcpy(at + 6, &to, 8);
}

// A relative jump counts from its own end, hence `target + 5`. For target 0x140001000 and page
// 0x140010000 the distance is 0xEFFB; it must fit a signed 32-bit number.
bool within_reach(std::uintptr_t target, std::uintptr_t page) {
  const std::int64_t d = static_cast<std::int64_t>(page) - static_cast<std::int64_t>(target + 5);
  return d >= -kRel32Reach - 1 && d <= kRel32Reach;
}

// A read-write page within reach of `target`, or 0.
std::uintptr_t reserve_page(const MemoryFunctions& mem, std::uintptr_t target) {
  // Rounds down to a 64 KiB boundary, the granularity at which VirtualAlloc places reservations:
  // 0x140012345 becomes 0x140010000.
  const std::uintptr_t origin = target & ~std::uintptr_t{kDetourStep - 1};
  for (std::uint64_t d = kDetourStep; d < game::movie::kSearchLimit; d += kDetourStep) {
    for (int side = 0; side < 2; ++side) {
      // Below the origin the subtraction would wrap around to a huge address, so only the upper
      // side is tried from there on.
      if (side == 0 && d > origin) continue;
      const std::uintptr_t at = side == 0 ? origin - d : origin + d;
      void* p =
          mem.virtual_alloc(reinterpret_cast<void*>(at), kDetourPageSize, kMemCommit | kMemReserve, kPageReadWrite);
      if (p == nullptr) continue;
      const auto got = reinterpret_cast<std::uintptr_t>(p);
      // The address actually returned is tested, at both ends of the page; one out of reach is
      // freed and the search goes on.
      if (within_reach(target, got) && within_reach(target, got + kDetourPageSize)) return got;
      mem.virtual_free(p, 0, kMemRelease);
    }
  }
  return 0;
}

DetourState install(std::uintptr_t target) {
  const MemoryFunctions* mem = memory_functions();
  if (!link_valid(link_table()) || mem == nullptr) return DetourState::GivenUp;
  std::uint8_t head[18];
  // Nothing has been reserved or written yet, so an unreadable or unknown target ends the attempt
  // without anything to undo.
  if (!guarded_copy(head, reinterpret_cast<const void*>(target), sizeof head)) return DetourState::GivenUp;
  const Prologue kind = classify_prologue(head);
  if (kind == Prologue::Unknown) return DetourState::GivenUp;
  std::uintptr_t resume = target + gm::kAdvanceMovedBytes;
  if (kind == Prologue::ForeignJump) {
    std::int32_t rel;
    // The displacement is signed and counts from the end of the five-byte jump: at target 0x1000 a
    // displacement of 0xFFB leads to 0x1000 + 5 + 0xFFB = 0x2000.
    std::memcpy(&rel, head + 1, 4);
    resume = target + 5 + static_cast<std::intptr_t>(rel);
  }
  const std::uintptr_t page = reserve_page(*mem, target);
  if (page == 0) return DetourState::GivenUp;
  auto* bytes = reinterpret_cast<std::uint8_t*>(page);
  // Written while the page is still read-write; after the protection change below a write would
  // fault.
  write_detour_page(std::span<std::uint8_t, kDetourPageSize>(bytes, kDetourPageSize),
                    reinterpret_cast<std::uintptr_t>(&advance_handler), kind, resume);
  std::uint32_t old = 0;
  void* process = mem->current_process();
  if (mem->virtual_protect(bytes, kDetourPageSize, kPageExecuteRead, &old) == 0) {
    mem->virtual_free(bytes, 0, kMemRelease);
    return DetourState::GivenUp;
  }
  mem->flush_instruction_cache(process, bytes, kDetourPageSize);
  g_detour.page = page;
  // Points at the continuation, not the target, which would lead back into the handler once
  // patched. It must be stored before the exchange below, as a thread can arrive right after it.
  g_detour.resume.store(reinterpret_cast<gm::AdvanceMovieFn>(page + kDetourContinuation), std::memory_order_release);

  auto* code = reinterpret_cast<std::uint8_t*>(target);
  if (mem->virtual_protect(code, 8, kPageExecuteReadWrite, &old) == 0) {
    // The page stays (nothing jumps to it); calls go direct.
    g_detour.resume.store(nullptr, std::memory_order_release);
    mem->virtual_free(bytes, 0, kMemRelease);
    g_detour.page = 0;
    return DetourState::GivenUp;
  }
  std::uint64_t original;
  std::memcpy(&original, head, 8);
  g_detour.original = original;
  g_detour.patched = patched_word(target, page, original);
  // One exchange of the whole word, so that no thread reads a jump with half of its displacement.
  __atomic_exchange_n(reinterpret_cast<std::uint64_t*>(code), g_detour.patched, __ATOMIC_SEQ_CST);
  std::uint32_t ignored = 0;
  // VirtualProtect fails without a place for the previous protection, hence `ignored`.
  mem->virtual_protect(code, 8, old, &ignored);
  mem->flush_instruction_cache(process, code, 8);
  return DetourState::Installed;
}

}  // namespace

Prologue classify_prologue(std::span<const std::uint8_t, 18> bytes) {
  if (std::memcmp(bytes.data(), gm::kAdvancePrologue, sizeof gm::kAdvancePrologue) == 0) return Prologue::Expected;
  // Bytes 1 to 4 are the other jump's displacement and may hold anything; only the opcode and the
  // 13 bytes from offset 5 are compared.
  if (bytes[0] == 0xE9 &&
      std::memcmp(bytes.data() + 5, gm::kAdvancePrologue + gm::kAdvanceMovedBytes, gm::kAdvanceTailBytes) == 0)
    return Prologue::ForeignJump;
  return Prologue::Unknown;
}

void write_detour_page(std::span<std::uint8_t, kDetourPageSize> page, std::uintptr_t handler, Prologue kind,
                       std::uintptr_t resume) {
  // 0xCC is the breakpoint instruction, so execution that strays into an unused part of the page
  // stops there.
  std::memset(page.data(), 0xCC, page.size());
  absolute_jump(page.data(), handler);
  std::uint8_t* cont = page.data() + kDetourContinuation;
  if (kind == Prologue::Expected) {
    // The moved instructions can be copied as they are because neither depends on its own address.
    // With the jump behind them the continuation takes 5 + 14 = 19 bytes.
    std::memcpy(cont, gm::kAdvancePrologue, gm::kAdvanceMovedBytes);
    cont += gm::kAdvanceMovedBytes;
  }
  absolute_jump(cont, resume);
}

// With target 0x140001000, page 0x140010000 and the expected prologue, the bytes 56 48 83 EC 30 48
// 89 5C become E9 FB EF 00 00 48 89 5C.
std::uint64_t patched_word(std::uintptr_t target, std::uintptr_t page, std::uint64_t original) {
  const auto rel = static_cast<std::int32_t>(static_cast<std::int64_t>(page) - static_cast<std::int64_t>(target + 5));
  std::uint8_t word[8];
  std::memcpy(word, &original, 8);
  word[0] = 0xE9;
  std::memcpy(word + 1, &rel, 4);
  std::uint64_t out;
  std::memcpy(&out, word, 8);
  return out;
}

DetourState install_movie_detour() {
  const std::uintptr_t base = known_game_base();
  if (base == 0) return DetourState::GivenUp;
  const std::uintptr_t target = base + gm::kAdvanceMovie;
  // The outcome is remembered per target address, so a failed attempt isn't repeated for the same
  // game, while a different base starts over.
  if (g_detour.state != DetourState::NotTried && g_detour.target == target) return g_detour.state;
  g_detour.target = target;
  g_detour.page = 0;
  g_detour.resume.store(nullptr, std::memory_order_release);
  g_detour.state = install(target);
  return g_detour.state;
}

DetourState movie_detour_state() {
  const std::uintptr_t base = known_game_base();
  if (base == 0 || g_detour.target != base + gm::kAdvanceMovie) return DetourState::NotTried;
  return g_detour.state;
}

std::uintptr_t movie_detour_page() { return movie_detour_state() == DetourState::Installed ? g_detour.page : 0; }

void remove_movie_detour() {
  if (g_detour.state != DetourState::Installed || g_detour.page == 0) return;
  const MemoryFunctions* mem = memory_functions();
  if (mem == nullptr) return;
  void* process = mem->current_process();
  auto* page = reinterpret_cast<std::uint8_t*>(g_detour.page);
  std::uint32_t old = 0, ignored = 0;
  // Kept executable while it is written, because the target still jumps here.
  if (mem->virtual_protect(page, kDetourPageSize, kPageExecuteReadWrite, &old) != 0) {
    absolute_jump(page, g_detour.page + kDetourContinuation);
    mem->virtual_protect(page, kDetourPageSize, kPageExecuteRead, &ignored);
    mem->flush_instruction_cache(process, page, kDetourPageSize);
  }
  auto* code = reinterpret_cast<std::uint8_t*>(g_detour.target);
  if (mem->virtual_protect(code, 8, kPageExecuteReadWrite, &old) != 0) {
    std::uint64_t expected = g_detour.patched;
    // If the word is no longer the framework's, the exchange does nothing and the other hook stays
    // in place.
    __atomic_compare_exchange_n(reinterpret_cast<std::uint64_t*>(code), &expected, g_detour.original, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    mem->virtual_protect(code, 8, old, &ignored);
    mem->flush_instruction_cache(process, code, 8);
  }
  const LinkTable& link = link_table();
  for (int waited = 0; g_detour.inside.load(std::memory_order_acquire) != 0 && waited < 1000; ++waited)
    if (link.sleep != nullptr) (*link.sleep)(1);
  // `resume` stays: a thread still on its way through the old page continues correctly.
  g_detour.state = DetourState::NotTried;
  g_detour.target = 0;
  // Only the record is cleared. The page itself stays allocated, since a late thread or a later
  // hook may still run through it.
  g_detour.page = 0;
}

void reset_movie_detour_for_tests() {
  g_detour.resume.store(nullptr, std::memory_order_release);
  g_detour.target = 0;
  g_detour.page = 0;
  g_detour.state = DetourState::NotTried;
}

}  // namespace korvex
