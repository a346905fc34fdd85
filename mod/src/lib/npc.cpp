/*
 * Finds peds around a point, and binds, tracks and releases the one NPC that wears the second tie.
 * The binding is kept as a script handle, the lasting identity, plus a pool reference that only
 * serves as a shortcut to it. bind_nearest sets both, find_bound_npc renews the reference when it
 * no longer leads to that identity, and unbind drops it. These three fill the same list,
 * state.nearby, so its contents last only until the next query.
 */
#include "mod/src/lib/npc.h"

#include <algorithm>

#include "framework/include/korvex/mod.h"
#include "mod/src/lib/native_wardrobe.h"

namespace neckties {
namespace {

// The squared straight-line distance from `point` to an entity's world position; none when its
// record cannot be read (such a ped is near no one).
std::optional<float> squared_distance(korvex::Vec3 point, const korvex::game::EntityRecord* entity) {
  // The position is stored as sector and offset, so it has to be decoded to world coordinates
  // before subtracting.
  const auto position = korvex::read_game<korvex::game::SectorPosition>(&entity->position);
  if (!position) return std::nullopt;
  const korvex::Vec3 p = korvex::world_position(*position);
  const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void nearby_peds(korvex::Vec3 point, float radius, korvex::Vec<NearbyPed>& out) {
  out.clear();
  const std::optional<korvex::game::PoolRecord> pool = korvex::pool_record(korvex::PoolKind::Peds);
  if (!pool) return;
  // A slot adds at most one entry, so with this room the push_back below never reallocates.
  if (out.capacity() < pool->capacity) out.reserve(pool->capacity);
  const korvex::game::PedRecord* player = korvex::local_player_ped();
  // Comparing squares avoids a root for peds that are dropped. At radius 15 the limit is 225: an
  // offset of (9, 12, 0) gives exactly 225 and is kept with distance 15.
  const float r2 = radius * radius;
  korvex::for_each_pool_slot(
      korvex::PoolKind::Peds, [&](std::uint32_t i, std::uint8_t flag, const korvex::game::EntityRecord* entity) {
        if (player != nullptr && entity == &player->entity) return false;
        const std::optional<float> d2 = squared_distance(point, entity);
        // Written as a negated "<=" so that a NaN distance is dropped too; a NaN would break the
        // ordering that std::sort needs.
        if (!d2 || !(*d2 <= r2)) return false;
        // The generation bits of the slot flag go into the reference, which lets a later check
        // notice that the slot was freed or reused.
        out.push_back(NearbyPed{korvex::EntityRef{korvex::PoolKind::Peds, i,
                                                  static_cast<std::uint32_t>(flag & korvex::game::kPoolGenerationMask)},
                                sqrt_f(*d2)});
        return false;
      });
  std::sort(out.begin(), out.end(), [](const NearbyPed& a, const NearbyPed& b) { return a.distance < b.distance; });
}

// A ped whose handle can't be obtained is skipped and doesn't end the search.
std::optional<korvex::EntityRef> find_by_handle(const korvex::Vec<NearbyPed>& list,
                                                const korvex::game::ScriptHandle& identity) {
  for (const NearbyPed& p : list) {
    auto handle = korvex::script_handle(p.ped);
    if (!handle.is_error() && handle.value() == identity) return p.ped;
  }
  return std::nullopt;
}

TrackedNpc find_bound_npc(ModState& state, const korvex::game::PoolRecord& peds, const korvex::EntityCopy& player) {
  const korvex::Vec3 point = korvex::world_position(player.record.position);
  if (state.npc_ref) {
    // The copy checks the reference against the pool first (a freed or reused slot fails it);
    // the handle is then asked of the ped the copy was taken from.
    if (std::optional<korvex::EntityCopy> npc = korvex::entity_copy(peds, *state.npc_ref)) {
      const korvex::ErrorOr<korvex::game::ScriptHandle> handle = korvex::script_handle(*npc);
      if (!handle.is_error() && handle.value() == state.npc_identity) {
        // The bound ped may be the one the player now controls. It then counts as not near, just
        // as nearby_peds leaves the player out.
        if (npc->at == player.at) return {};
        const korvex::Vec3 p = korvex::world_position(npc->record.position);
        const float dx = p.x - point.x, dy = p.y - point.y, dz = p.z - point.z;
        if (dx * dx + dy * dy + dz * dz <= kTrackRadius * kTrackRadius) return TrackedNpc{true, npc};
        // The reference is kept while the NPC is out of range, so the following frames retry this
        // slot without walking the pool.
        return {};
      }
    }
  }
  nearby_peds(point, kTrackRadius, state.nearby);
  // A miss stores none, so the full query is repeated on each call until the NPC is found again.
  state.npc_ref = find_by_handle(state.nearby, state.npc_identity);
  if (!state.npc_ref) return {};
  return TrackedNpc{true, korvex::entity_copy(peds, *state.npc_ref)};
}

korvex::ErrorOr<BindResult> bind_nearest(korvex::RunContext& ctx, ModState& state) {
  std::optional<korvex::EntityRef> player = korvex::local_player();
  if (!player) return korvex::Error(korvex::ErrorKind::NotInGame);
  const korvex::game::ScriptHandle own = TRY(korvex::script_handle(*player));
  std::optional<korvex::Vec3> position = korvex::entity_position(*player);
  if (!position) return korvex::Error(korvex::ErrorKind::EntityGone);
  nearby_peds(*position, kBindRadius, state.nearby);
  for (const NearbyPed& p : state.nearby) {
    auto handle = korvex::script_handle(p.ped);
    // A second guard against binding the player, by handle where nearby_peds compares addresses.
    if (handle.is_error() || handle.value() == own) continue;
    // State changes only from here on, so a NotFound or an error leaves an earlier binding as it
    // was.
    state.npc_bound = true;
    state.npc_identity = handle.value();
    state.npc_ref = p.ped;
    state.wardrobe.npc.enabled = true;
    // Forces the NPC's mesh to be registered again even if the preset looks the same as before.
    state.npc_slot.invalidate();
    const TiePreset& npc = state.wardrobe.npc;
    if (npc.mode == TieMode::Native && npc.native_item != 0)
      equip_native(ctx, p.ped, npc.native_item, npc.native_variant, neckwear_label(npc.native_item));
    return BindResult::Found;
  }
  return BindResult::NotFound;
}

korvex::Status unbind(ModState& state) {
  const bool was_bound = state.npc_bound;
  const korvex::game::ScriptHandle identity = state.npc_identity;
  // The binding is cleared before the search, so it ends even when the player or the NPC can't be
  // found; the saved identity is what the search uses.
  state.npc_bound = false;
  state.npc_ref.reset();
  if (was_bound) {
    if (std::optional<korvex::EntityRef> player = korvex::local_player()) {
      if (std::optional<korvex::Vec3> position = korvex::entity_position(*player)) {
        // The wider radius still reaches an NPC that has just left tracking range, for example at
        // 38 m.
        nearby_peds(*position, kUnbindRadius, state.nearby);
        if (auto npc = find_by_handle(state.nearby, identity))
          (void)remove_native(*npc, state.wardrobe.npc.native_item);
      }
    }
  }
  state.wardrobe.npc.enabled = false;
  state.npc_slot.invalidate();
  return {};
}

}  // namespace neckties
