// Game entities: the local player, pool lookups, entity references and script handles,
// world positions and axes, model identifiers and skeleton bones.
//
// An entity reference (pool, index, generation) names a pool slot; it is current while the slot
// is in use with the same generation. A script handle is what natives take for an entity: the
// reference is checked against its pool (stale: `EntityGone`), buildings have none ("buildings
// have no script handle"), and a zero answer from the game is "the entity has no script handle"
// (both `Refused`). Every read of game memory copies the record into a local through the read
// guard (game_read.h) and checks what it got against the layouts of profile.h: an unreadable or
// implausible record (a pool of more than kMaxPoolCapacity slots, a skeleton of more than
// kMaxSkeletonBones bones) is "no such entity", never a crash. Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework-rt/src/log/error.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"

namespace korvex {

enum class PoolKind : std::uint8_t { Peds = 0, Buildings = 1 };

struct EntityRef {
  PoolKind pool = PoolKind::Peds;
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  bool operator==(const EntityRef&) const = default;
};

}  // namespace korvex

namespace korvex::game {
inline bool operator==(const ScriptHandle& a, const ScriptHandle& b) { return a.lo == b.lo && a.hi == b.hi; }
}  // namespace korvex::game

namespace korvex {

// A copy of the pool record of a kind; nothing without a game or pool, when it cannot be read,
// or when it is not laid out as this build reads it.
std::optional<game::PoolRecord> pool_record(PoolKind pool);
// Copies `count` slots from `first` (entry pointers and flag bytes) through the guard; false
// when the range is outside the pool or cannot be read.
bool read_pool_slots(const game::PoolRecord& record, std::uint32_t first, std::uint32_t count,
                     game::EntityRecord** entries, std::uint8_t* flags);
inline constexpr std::uint32_t kPoolChunk = 64;
// Calls visit(index, flag, entity) for every used slot with a non-null entry, in index order,
// until it returns true; an unreadable stretch of the pool ends the walk.
// The same over a pool record already read (pool_record of this frame).
template <class Visit>
void for_each_pool_slot(const game::PoolRecord& record, Visit&& visit) {
  game::EntityRecord* entries[kPoolChunk];
  std::uint8_t flags[kPoolChunk];
  for (std::uint32_t first = 0; first < record.capacity; first += kPoolChunk) {
    const std::uint32_t n = record.capacity - first < kPoolChunk ? record.capacity - first : kPoolChunk;
    if (!read_pool_slots(record, first, n, entries, flags)) return;
    for (std::uint32_t k = 0; k < n; ++k) {
      if ((flags[k] & game::kPoolSlotFree) != 0 || entries[k] == nullptr) continue;
      if (visit(first + k, flags[k], entries[k])) return;
    }
  }
}
template <class Visit>
void for_each_pool_slot(PoolKind pool, Visit&& visit) {
  const std::optional<game::PoolRecord> record = pool_record(pool);
  if (record) for_each_pool_slot(*record, static_cast<Visit&&>(visit));
}

// Pool handle ((index << 8) | flag byte) of an entity pointer, or nothing when it is not a used
// slot of the pool.
std::optional<std::uint32_t> pool_handle(PoolKind pool, const void* entity);
// The same in a pool record already read.
std::optional<std::uint32_t> pool_handle(const game::PoolRecord& record, const void* entity);
// The reference of an entity pointer in a pool.
std::optional<EntityRef> entity_ref(PoolKind pool, const void* entity);
// The record a reference names, or null when the reference is stale.
game::EntityRecord* resolve(const EntityRef& ref);
// The same in a record of the reference's pool already read.
game::EntityRecord* resolve(const game::PoolRecord& record, const EntityRef& ref);
// A copy of that record, or nothing when the reference is stale or the record unreadable.
std::optional<game::EntityRecord> read_entity(const EntityRef& ref);

// The local player's ped pointer (null when none) and its checked reference: the ped is looked
// up twice in the ped pool and both lookups must agree.
game::PedRecord* local_player_ped();
std::optional<EntityRef> local_player();

// An entity as one frame reads it: its reference, where its record lives in the game, and one
// copy of that record taken through the guard. What the frame needs of the record (position,
// axes, model, type) is taken from the copy instead of reading the game field by field.
struct EntityCopy {
  EntityRef ref;
  game::EntityRecord* at = nullptr;
  game::EntityRecord record;
};
// local_player() with the ped pool's record already read: the same checks (a ped record, two
// lookups in the pool that agree), and the copy of the record they checked.
std::optional<EntityCopy> local_player_copy(const game::PoolRecord& peds);
// The entity a reference names (resolve in `record`) with a copy of its record; nothing when the
// reference is stale or the record unreadable.
std::optional<EntityCopy> entity_copy(const game::PoolRecord& record, const EntityRef& ref);

ErrorOr<game::ScriptHandle> script_handle(const EntityRef& ref);
// The same for an entity copied this frame (its reference already checked against the pool).
ErrorOr<game::ScriptHandle> script_handle(const EntityCopy& entity);
// The entity of a script handle, or null.
game::EntityRecord* entity_of_handle(const game::ScriptHandle& handle);

// World position (sector-decoded) and axes of an entity.
// Inline: the frame decodes the positions of the player and the bound NPC every time.
inline Vec3 world_position(const game::SectorPosition& p) {
  return Vec3{static_cast<float>(p.sector_x) * game::kSectorSize + p.offset_x,
              static_cast<float>(p.sector_y) * game::kSectorSize + p.offset_y, p.z};
}
struct Axes {
  Vec3 right, forward, up;
};
std::optional<Vec3> entity_position(const EntityRef& ref);
std::optional<Axes> entity_axes(const EntityRef& ref);
// Both from one read of the entity's record: what entity_position and entity_axes answer.
struct Pose {
  Vec3 position;
  Axes axes;
};
std::optional<Pose> entity_pose(const EntityRef& ref);
// The same for an entity already resolved (resolve(ref) of this frame; null gives none).
std::optional<Pose> pose_of(const game::EntityRecord* entity);
// The same from a copy of the record.
inline Pose pose_of(const game::EntityRecord& record) {
  return Pose{world_position(record.position),
              Axes{Vec3{record.right.x, record.right.y, record.right.z},
                   Vec3{record.forward.x, record.forward.y, record.forward.z},
                   Vec3{record.up.x, record.up.y, record.up.z}}};
}

// The 64-bit model identifier of an entity's model record (nothing when it has none).
std::optional<std::uint64_t> model_id(const EntityRef& ref);
// The same from a copy of the entity's record (the model record is read through the guard).
std::optional<std::uint64_t> model_id(const game::EntityRecord& record);

// Model-space position of a bone by tag, from the entity's skeleton; nothing when the entity has
// no skeleton or the skeleton no such bone.
std::optional<Vec3> bone_position(const EntityRef& ref, std::uint32_t tag);
// Several bones from one read of the skeleton: out[i] is what bone_position(ref, tags[i])
// answers. `tags` and `out` have the same length, at most 8.
void bone_positions(const EntityRef& ref, std::span<const std::uint32_t> tags, std::span<std::optional<Vec3>> out);
// The same for an entity already resolved (null gives none).
void skeleton_bones(game::EntityRecord* entity, std::span<const std::uint32_t> tags,
                    std::span<std::optional<Vec3>> out);

}  // namespace korvex
