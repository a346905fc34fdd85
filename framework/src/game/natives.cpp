#include "framework/src/game/natives.h"

#include <emmintrin.h>

#include <atomic>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/fatal.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/win32.h"
#include "framework/src/game/win32_os.h"

namespace korvex {

NativeArgs& NativeArgs::push(std::uint64_t slot) {
  if (count_ >= game::kMaxArgs) fatal("too many command arguments");
  slots_[count_++] = slot;
  return *this;
}

NativeArgs& NativeArgs::push_f32(float v) {
  std::uint32_t bits;
  __builtin_memcpy(&bits, &v, 4);
  return push(bits);
}

NativeArgs& NativeArgs::push_vector(Vec3 v) {
  std::uint32_t x, y, z;
  __builtin_memcpy(&x, &v.x, 4);
  __builtin_memcpy(&y, &v.y, 4);
  __builtin_memcpy(&z, &v.z, 4);
  // Both slots are checked before either is written, so a full list never holds half a vector.
  if (count_ + 2 > game::kMaxArgs) fatal("too many command arguments");
  push(static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(y) << 32));
  return push(z);
}

NativeArgs& NativeArgs::push_outfit_ref(const game::OutfitRef& r) {
  if (count_ + 2 > game::kMaxArgs) fatal("too many command arguments");
  push(static_cast<std::uint64_t>(r.outfit) | (static_cast<std::uint64_t>(r.generation) << 32));
  return push(r.tag);
}

float NativeResult::f32() const {
  const std::uint32_t bits = static_cast<std::uint32_t>(slots[0]);
  float v;
  __builtin_memcpy(&v, &bits, 4);
  return v;
}

Vec3 NativeResult::vector() const {
  Vec3 v;
  __builtin_memcpy(&v, slots, 12);
  return v;
}

game::OutfitRef NativeResult::outfit_ref() const {
  game::OutfitRef r;
  __builtin_memcpy(&r, slots, 12);
  return r;
}

namespace {

struct Facts {
  std::uintptr_t base;  // 0 without a valid link
  bool known;
};

Facts live_facts() {
  const LinkTable& link = link_table();
  if (!link_valid(link)) return {0, false};
  // The timestamp first: in the measured build the game table need not be asked.
  return {static_cast<std::uintptr_t>(link.game_base),
          link.game_timestamp == game::kMeasuredTimestamp || accepted_game_table() != nullptr};
}

using tick_facts::g_facts;

// This tick's answers, or the live check outside a tick.
Facts facts() {
  if (g_facts.held.load(std::memory_order_acquire))
    return {g_facts.base.load(std::memory_order_relaxed), g_facts.known.load(std::memory_order_relaxed)};
  return live_facts();
}

}  // namespace

namespace tick_facts {
constinit HeldFacts g_facts = {{false}, {0}, {false}, {0}};
bool table_vouches() { return accepted_game_table() != nullptr; }
}  // namespace tick_facts

std::uintptr_t game_base() { return facts().base; }

namespace {

// Every result slot zeroed with plain vector stores: for so few bytes the compiler would otherwise
// pick a string instruction that is slow to start, on every native call.
void clear_results(NativeResult& out) {
  const __m128i zero = _mm_setzero_si128();
  auto* slots = reinterpret_cast<__m128i*>(out.slots);
  static_assert(sizeof out.slots == 8 * sizeof(__m128i));
  _mm_storeu_si128(slots + 0, zero);
  _mm_storeu_si128(slots + 1, zero);
  _mm_storeu_si128(slots + 2, zero);
  _mm_storeu_si128(slots + 3, zero);
  _mm_storeu_si128(slots + 4, zero);
  _mm_storeu_si128(slots + 5, zero);
  _mm_storeu_si128(slots + 6, zero);
  _mm_storeu_si128(slots + 7, zero);
}

}  // namespace

namespace {

// call_native_handler into results already all zero (a fresh NativeResult).
[[gnu::always_inline]] inline bool call_into_zeroed(game::NativeHandler handler, const NativeArgs& args,
                                                    game::ResultKind kind, NativeResult& out) {
  // The handler may write any argument slot (out-values) and every result slot. The slots past
  // the list's count are zero in the list itself: they are written as zeros with plain vector
  // stores and only the pushed ones are copied (most commands take none or one).
  std::uint64_t arg_slots[game::kMaxArgs];
  const __m128i zero = _mm_setzero_si128();
  static_assert(sizeof arg_slots == 16 * sizeof(__m128i));
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(arg_slots) + i, zero);
  const std::uint64_t* pushed = args.slots();
  for (std::uint32_t i = 0, n = args.count(); i < n; ++i) arg_slots[i] = pushed[i];
  game::NativeContext context{arg_slots, out.slots, args.count(), static_cast<std::uint32_t>(kind)};
  if (os::guarded_call(reinterpret_cast<void*>(handler), &context) == 0) return false;
  if (kind == game::kResultNone) clear_results(out);
  return true;
}

}  // namespace

bool call_native_handler(game::NativeHandler handler, const NativeArgs& args, game::ResultKind kind,
                         NativeResult& out) {
  clear_results(out);
  return call_into_zeroed(handler, args, kind, out);
}

namespace {

// What calls have learnt about each native, by hash (home thread only, like every call): where
// the native table lists it, that it is missing there, or that it crashed.
enum class Known : std::uint8_t { Unlooked, Listed, Missing, Faulted };
struct KnownNative {
  std::uint64_t hash;  // 0: a free cell
  void* handler;
  Known state;
};
constexpr std::size_t kKnownCells = 64;  // open addressing; profile.h names 16 natives
constinit KnownNative g_known[kKnownCells] = {};

KnownNative* known_cell(std::uint64_t hash) {
  if (hash == 0) return nullptr;
  std::size_t i = static_cast<std::size_t>(hash ^ (hash >> 29)) & (kKnownCells - 1);
  for (std::size_t n = 0; n < kKnownCells; ++n, i = (i + 1) & (kKnownCells - 1)) {
    KnownNative& cell = g_known[i];
    if (cell.hash == hash) return &cell;
    if (cell.hash == 0) {
      cell = KnownNative{hash, nullptr, Known::Unlooked};
      return &cell;
    }
  }
  return nullptr;
}

void log_crash(std::uint64_t hash, const char* role) {
  if (role != nullptr && role[0] != 0)
    log("game: the game's command {:#018x} ({}) crashed (an access violation inside the game); it is not called again",
        hash, role);
  else
    log("game: the game's command {:#018x} crashed (an access violation inside the game); it is not called again",
        hash);
}

Error faulted() { return Error::with_static(ErrorKind::Unsupported, kCommandFaulted); }

// A crash of the native in `cell` (may be null): remembered there and logged.
[[gnu::noinline, gnu::cold]] Error remember_crash(KnownNative* cell, std::uint64_t hash, const char* role) {
  if (cell != nullptr) cell->state = Known::Faulted;
  log_crash(hash, role);
  return faulted();
}

// Calls `handler` for the native in `cell` (may be null), remembering a crash there.
// The handler writes its results straight into the answer returned (one object all the way to
// the caller: results just written are not copied again, nor zeroed twice).
[[gnu::always_inline]] inline ErrorOr<NativeResult> call_remembered(KnownNative* cell, void* handler,
                                                                    std::uint64_t hash, const char* role,
                                                                    const NativeArgs& args, game::ResultKind kind) {
  ErrorOr<NativeResult> answer{NativeResult{}};
  if (!call_into_zeroed(reinterpret_cast<game::NativeHandler>(handler), args, kind, answer.value()))
    answer = remember_crash(cell, hash, role);
  return answer;
}

}  // namespace

void forget_known_natives() {
  for (KnownNative& cell : g_known) cell = KnownNative{0, nullptr, Known::Unlooked};
}

bool game_build_known() { return facts().known; }

namespace {
[[gnu::noinline]] std::uintptr_t live_known_game_base() {
  const Facts f = live_facts();
  return f.known ? f.base : 0;
}
}  // namespace

std::uintptr_t known_game_base() {
  if (g_facts.held.load(std::memory_order_acquire)) return g_facts.known_base.load(std::memory_order_relaxed);
  return live_known_game_base();
}

ErrorOr<NativeResult> call_native_at(std::uint32_t offset, const NativeArgs& args, game::ResultKind kind) {
  // The link is looked at once: the same checks as game_base() and game_build_known().
  const LinkTable& link = link_table();
  if (!link_valid(link) || link.game_base == 0) return Error(ErrorKind::NotInGame);
  if (accepted_game_table() == nullptr && link.game_timestamp != game::kMeasuredTimestamp)
    return Error::with_static(ErrorKind::Unsupported, kForeignBuild);
  const auto handler = reinterpret_cast<game::NativeHandler>(static_cast<std::uintptr_t>(link.game_base) + offset);
  ErrorOr<NativeResult> answer{NativeResult{}};
  if (!call_native_handler(handler, args, kind, answer.value())) {
    log("game: the game's command at {:#x} crashed (an access violation inside the game)", offset);
    answer = faulted();
  }
  return answer;
}

ErrorOr<NativeResult> call_native_hash(std::uint64_t hash, const NativeArgs& args, game::ResultKind kind) {
  if (game_base() == 0) return Error(ErrorKind::NotInGame);
  KnownNative* cell = known_cell(hash);
  if (cell != nullptr && cell->state == Known::Faulted) return faulted();
  void* address = native_handler(hash);
  if (address == nullptr) return Error::with_static(ErrorKind::Unsupported, kNoSuchCommand);
  return call_remembered(cell, address, hash, nullptr, args, kind);
}

ErrorOr<NativeResult> call_native(const game::NativeId& id, const NativeArgs& args, game::ResultKind kind) {
  const Facts game = facts();
  if (game.base == 0) return Error(ErrorKind::NotInGame);
  if (!game.known) return Error::with_static(ErrorKind::Unsupported, kForeignBuild);
  KnownNative* cell = known_cell(id.hash);
  KnownNative once{id.hash, nullptr, Known::Unlooked};  // when every cell is taken: looked up each time
  KnownNative& known = cell != nullptr ? *cell : once;
  if (known.state == Known::Unlooked) {
    known.handler = native_handler(id.hash);
    known.state = known.handler != nullptr ? Known::Listed : Known::Missing;
    if (known.handler == nullptr && cell != nullptr)
      log("game: the game's native table has no command {:#018x} ({}); what needs it is not supported in this game "
          "build",
          id.hash, id.role);
  }
  if (known.state == Known::Missing) return Error::with_static(ErrorKind::Unsupported, kNoSuchCommand);
  if (known.state == Known::Faulted) return faulted();
  return call_remembered(cell, known.handler, id.hash, id.role, args, kind);
}

}  // namespace korvex
