// The tie on the nearest non-player character: the nearby-peds query, binding the nearest ped
// to the NPC preset and unbinding it.
//
// The query walks the game's ped pool (positions decoded from sector and offset), keeps every
// ped in use within the radius (inclusive) other than the local player's own, and orders them
// nearest first. Radii: 15 m to bind, 35 m to keep tracking (per-frame task), 40 m to find the
// NPC again when it is unbound. Home thread only.
#pragma once

#include <cstdint>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/lib/mod_state.h"

namespace neckties {

inline constexpr float kBindRadius = 15.0f;
inline constexpr float kTrackRadius = 35.0f;
inline constexpr float kUnbindRadius = 40.0f;

// Replaces `out` with the peds within `radius` of `point`, nearest first. Allocates only when
// `out` has less room than the pool's capacity.
void nearby_peds(korvex::Vec3 point, float radius, korvex::Vec<NearbyPed>& out);

// The first ped of `list` whose script handle equals `identity`.
std::optional<korvex::EntityRef> find_by_handle(const korvex::Vec<NearbyPed>& list,
                                                const korvex::game::ScriptHandle& identity);

// The per-frame tracking of the bound NPC, given the frame's copy of the ped pool's record and of
// the player: `near` is the answer of the 35 m query around the player (the first ped of it
// whose script handle is the NPC identity); `ped` is that NPC with a copy of its record, for its
// anchor (none when the record cannot be read: the NPC stays bound but is not drawn). The pool
// slot where the NPC was last found is tried first: when that slot is still current and its ped
// still has the identity as its script handle (a handle names one ped), the answer is whether
// that ped is within 35 m, and nothing else is read; otherwise the query is made and the slot
// remembered.
struct TrackedNpc {
  bool near = false;
  std::optional<korvex::EntityCopy> ped;
};
TrackedNpc find_bound_npc(ModState& state, const korvex::game::PoolRecord& peds, const korvex::EntityCopy& player);

enum class BindResult : std::uint8_t { Found, NotFound };

// Binds the nearest other ped within 15 m; `NotInGame` without a valid player, and the script
// handle or position errors of the player unchanged.
korvex::ErrorOr<BindResult> bind_nearest(korvex::RunContext& ctx, ModState& state);

// Drops the binding, takes the NPC preset's native item off the NPC when it is found within
// 40 m, switches the NPC preset off and invalidates the NPC slot. Never fails.
korvex::Status unbind(ModState& state);

}  // namespace neckties
