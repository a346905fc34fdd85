// Calling the game: script commands ("natives") and internal game functions.
//
// A native is called with a call context that points at 32 argument slots and 16 result slots
// (8 bytes each). Integers, hashes, booleans and pointers take one slot; a vector takes two
// (x and y packed into the first, z in the second); an entity takes two (its 16-byte script
// handle). Results are zeroed before every call and read by kind: 0 nothing, 1 one value in
// slot 0, 2 three floats in the first 12 bytes. Pushing a 33rd argument is a caller bug and takes
// the fatal path ("too many command arguments").
//
// Natives are reached by offset from the game base (the measured build's offsets are in
// profile.h) or by 64-bit hash through the native handler index (win32.h); an unknown hash
// fails without a call. A native of profile.h is called only where the game's own native table
// lists its hash, so one that is missing there (a game update took it out) is never called at a
// guessed address. Every call runs under the fault guard: an access violation inside the game's
// handler abandons that call and fails it, and a native of profile.h that faulted once is not
// called again. Missing and faulting natives are each logged once ("game: " lines). Every call
// needs a valid link with a game base. Home thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/game/profile.h"

namespace korvex {

struct Vec3 {
  float x, y, z;
};

class NativeArgs {
 public:
  NativeArgs() = default;
  // A list made once of raw slots (at most kMaxArgs: checked when it is compiled), for a command
  // called every frame with the same arguments.
  template <std::size_t N>
  static constexpr NativeArgs of(const std::uint64_t (&slots)[N]) {
    static_assert(N <= game::kMaxArgs, "too many command arguments");
    NativeArgs args;
    for (std::size_t i = 0; i < N; ++i) args.slots_[i] = slots[i];
    args.count_ = static_cast<std::uint32_t>(N);
    return args;
  }

  // Raw slot; fatal when all 32 are used.
  NativeArgs& push(std::uint64_t slot);
  NativeArgs& push_i32(std::int32_t v) { return push(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
  NativeArgs& push_u32(std::uint32_t v) { return push(v); }
  NativeArgs& push_bool(bool v) { return push(v ? 1u : 0u); }
  NativeArgs& push_f32(float v);
  NativeArgs& push_ptr(const void* p) { return push(reinterpret_cast<std::uintptr_t>(p)); }
  NativeArgs& push_vector(Vec3 v);
  NativeArgs& push_handle(const game::ScriptHandle& h) { return push(h.lo).push(h.hi); }
  NativeArgs& push_outfit_ref(const game::OutfitRef& r);

  // Slot `index` of those pushed made `slot` (nothing past the count): a list made once for a
  // command called many times with one argument changing.
  NativeArgs& set(std::uint32_t index, std::uint64_t slot) {
    if (index < count_) slots_[index] = slot;
    return *this;
  }

  std::uint32_t count() const { return count_; }
  const std::uint64_t* slots() const { return slots_; }

 private:
  std::uint64_t slots_[game::kMaxArgs] = {};
  std::uint32_t count_ = 0;
};

struct NativeResult {
  std::uint64_t slots[game::kMaxResults] = {};

  std::uint64_t u64() const { return slots[0]; }
  std::uint32_t u32() const { return static_cast<std::uint32_t>(slots[0]); }
  std::int32_t i32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(slots[0])); }
  bool truthy() const { return u32() != 0; }
  float f32() const;
  Vec3 vector() const;                 // the first 12 bytes
  game::OutfitRef outfit_ref() const;  // the first 12 bytes
};

// The game base from the link, or 0 when the link is not valid.
std::uintptr_t game_base();

// Whether the offsets of profile.h describe the game: the game's timestamp is the measured
// build's, or the loader's accepted game table vouches for it. In another build nothing is
// read or called at a fixed offset (a guess there could crash the game); natives found by hash
// still work.
bool game_build_known();
// The game base when the build is known, else 0.
std::uintptr_t known_game_base();

// The three answers above, worked out once for a tick: while one of these lives, game_base(),
// game_build_known() and known_game_base() answer from what it found on entry instead of
// checking the link and the game table again (the tick asks them many times). Made only by the
// tick, under the busy flag; the answers it holds are read by any thread.
class GameFactsForTick {
 public:
  GameFactsForTick();
  ~GameFactsForTick();
  GameFactsForTick(const GameFactsForTick&) = delete;
  GameFactsForTick& operator=(const GameFactsForTick&) = delete;
};

namespace tick_facts {
// What a GameFactsForTick found: `held` is set after the answers are written (release) and
// cleared when the tick ends; each answer stays one whole word, so a reader on another thread
// gets either this tick's answers or the live check. `known_base` is known_game_base()'s answer
// (the base when the build is known, else 0), kept ready for the tick's many fixed-offset reads.
struct HeldFacts {
  std::atomic<bool> held;
  std::atomic<std::uintptr_t> base;
  std::atomic<bool> known;
  std::atomic<std::uintptr_t> known_base;
};
extern constinit HeldFacts g_facts;
// The loader's accepted game table vouches for the build (asked only off the measured build).
bool table_vouches();
}  // namespace tick_facts

// Inline: the tick makes one every frame. The same checks as the live answers: a valid link
// gives the base; the timestamp first, so that in the measured build the game table need not be
// asked.
inline GameFactsForTick::GameFactsForTick() {
  const LinkTable& link = KORVEX_LINK;
  std::uintptr_t base = 0;
  bool known = false;
  if (link_valid(link)) {
    base = static_cast<std::uintptr_t>(link.game_base);
    known = link.game_timestamp == game::kMeasuredTimestamp || tick_facts::table_vouches();
  }
  tick_facts::HeldFacts& f = tick_facts::g_facts;
  f.base.store(base, std::memory_order_relaxed);
  f.known.store(known, std::memory_order_relaxed);
  f.known_base.store(known ? base : 0, std::memory_order_relaxed);
  f.held.store(true, std::memory_order_release);
}

inline GameFactsForTick::~GameFactsForTick() { tick_facts::g_facts.held.store(false, std::memory_order_relaxed); }
inline constexpr std::string_view kForeignBuild = "game calls at fixed offsets (another game build)";

// Address of `offset` in the game, or null without a game or in a build of unknown offsets.
template <class T = void>
T* game_address(std::uint32_t offset) {
  const std::uintptr_t base = known_game_base();
  return base == 0 ? nullptr : reinterpret_cast<T*>(base + offset);
}

// A game function at `offset` as its typed pointer (null as for game_address).
template <class Fn>
Fn game_function(std::uint32_t offset) {
  const std::uintptr_t base = known_game_base();
  return base == 0 ? nullptr : reinterpret_cast<Fn>(base + offset);
}

// Calls the handler at game base + offset. `NotInGame` without a game, `Unsupported`
// (kForeignBuild) in a build of unknown offsets.
ErrorOr<NativeResult> call_native_at(std::uint32_t offset, const NativeArgs& args, game::ResultKind kind);
// Resolves `hash` through the native handler index and calls it; an unknown hash is
// `Unsupported` ("the game has no such command") and calls nothing.
ErrorOr<NativeResult> call_native_hash(std::uint64_t hash, const NativeArgs& args, game::ResultKind kind);
// Calls a native of profile.h: `NotInGame` and `Unsupported` (kForeignBuild) as call_native_at;
// the handler the game's native table lists under its hash (where the measured build has it,
// or where an update the loader's game table describes moved it). Not listed: `Unsupported`
// (kNoSuchCommand). Faulted, now or before: `Unsupported` (kCommandFaulted).
ErrorOr<NativeResult> call_native(const game::NativeId& id, const NativeArgs& args, game::ResultKind kind);
inline constexpr std::string_view kNoSuchCommand = "the game has no such command";
inline constexpr std::string_view kCommandFaulted = "the game's command crashed";

// Calls any handler address with a fresh context, under the fault guard (the mechanism under
// the three above), its results in `out` (every slot zeroed first); false when the handler
// faulted.
bool call_native_handler(game::NativeHandler handler, const NativeArgs& args, game::ResultKind kind,
                         NativeResult& out);

// Forgets what call_native learnt about each native (with the native handler index, at unload).
void forget_known_natives();

}  // namespace korvex
