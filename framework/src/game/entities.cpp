#include "framework/src/game/entities.h"

#include "framework/src/game/game_read.h"

namespace korvex {

namespace {

std::uint32_t pool_global(PoolKind pool) {
  return pool == PoolKind::Peds ? game::globals::kPedPool : game::globals::kBuildingPool;
}

Vec3 vec3(const game::Vec4& v) { return Vec3{v.x, v.y, v.z}; }

// The ped pool slot where local_player_copy last found the player (at most kPoolChunk - 1): only
// how many slots its walk copies first. Home thread only.
constinit std::uint32_t g_player_slot = 0;

}  // namespace

std::optional<game::PoolRecord> pool_record(PoolKind pool) {
  auto cell = read_game_global<const game::PoolRecord*>(pool_global(pool));
  if (!cell || *cell == nullptr) return std::nullopt;
  auto record = read_game<game::PoolRecord>(*cell);
  if (!record || record->entries == nullptr || record->flags == nullptr) return std::nullopt;
  if (record->capacity > game::kMaxPoolCapacity) return std::nullopt;
  return record;
}

bool read_pool_slots(const game::PoolRecord& record, std::uint32_t first, std::uint32_t count,
                     game::EntityRecord** entries, std::uint8_t* flags) {
  if (first > record.capacity || count > record.capacity - first) return false;
  return guarded_copy(entries, record.entries + first, sizeof(game::EntityRecord*) * count) &&
         guarded_copy(flags, record.flags + first, count);
}

std::optional<std::uint32_t> pool_handle(PoolKind pool, const void* entity) {
  if (entity == nullptr) return std::nullopt;
  const std::optional<game::PoolRecord> record = pool_record(pool);
  if (!record) return std::nullopt;
  return pool_handle(*record, entity);
}

namespace {

// pool_handle over the slots below `limit` only: the first used slot there that holds `entity`
// (nothing when none does, or when a stretch of them cannot be read).
// The walk is the same whatever `first_chunk` is (slot by slot in index order); it only sizes the
// first copy (1 to kPoolChunk slots), the later ones taking kPoolChunk slots each.
std::optional<std::uint32_t> pool_handle_below(const game::PoolRecord& record, const void* entity,
                                               std::uint32_t limit, std::uint32_t first_chunk = kPoolChunk) {
  if (entity == nullptr) return std::nullopt;
  if (limit > record.capacity) limit = record.capacity;
  game::EntityRecord* entries[kPoolChunk];
  std::uint8_t flags[kPoolChunk];
  std::uint32_t chunk = first_chunk == 0 ? 1 : first_chunk < kPoolChunk ? first_chunk : kPoolChunk;
  std::uint32_t start = 0;
  if (limit > 0 && (chunk == 1 || limit == 1)) {
    // Slot 0 alone first (where the player usually is): two copies of fixed size.
    const auto entry = read_game<game::EntityRecord*>(record.entries);
    const auto flag = entry ? read_game<std::uint8_t>(record.flags) : std::nullopt;
    if (!flag) return std::nullopt;
    if ((*flag & game::kPoolSlotFree) == 0 && *entry == entity) return std::uint32_t{*flag};
    start = 1;
    chunk = kPoolChunk;
  }
  for (std::uint32_t first = start, n = 0; first < limit; first += n, chunk = kPoolChunk) {
    n = limit - first < chunk ? limit - first : chunk;
    if (!read_pool_slots(record, first, n, entries, flags)) return std::nullopt;
    for (std::uint32_t k = 0; k < n; ++k) {
      if ((flags[k] & game::kPoolSlotFree) != 0 || entries[k] != entity) continue;
      const std::uint32_t i = first + k;
      if (i > 0x00FFFFFFu) return std::nullopt;
      return (i << 8) | flags[k];
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> pool_handle(const game::PoolRecord& record, const void* entity) {
  return pool_handle_below(record, entity, record.capacity);
}

std::optional<EntityRef> entity_ref(PoolKind pool, const void* entity) {
  auto handle = pool_handle(pool, entity);
  if (!handle) return std::nullopt;
  return EntityRef{pool, *handle >> 8, *handle & game::kPoolGenerationMask};
}

game::EntityRecord* resolve(const EntityRef& ref) {
  const std::optional<game::PoolRecord> record = pool_record(ref.pool);
  return record ? resolve(*record, ref) : nullptr;
}

game::EntityRecord* resolve(const game::PoolRecord& record, const EntityRef& ref) {
  if (ref.index >= record.capacity) return nullptr;
  // One slot: its entry pointer, then its flag byte, each a copy of its own fixed size.
  const auto entry = read_game<game::EntityRecord*>(record.entries + ref.index);
  if (!entry) return nullptr;
  const auto flag = read_game<std::uint8_t>(record.flags + ref.index);
  if (!flag) return nullptr;
  if ((*flag & game::kPoolSlotFree) != 0 || (*flag & game::kPoolGenerationMask) != ref.generation) return nullptr;
  return *entry;
}

std::optional<game::EntityRecord> read_entity(const EntityRef& ref) {
  return read_game<game::EntityRecord>(resolve(ref));
}

game::PedRecord* local_player_ped() {
  // A game base that does not point at the game must not crash it: the cell is read guarded.
  auto ped = read_game_global<game::PedRecord*>(game::globals::kLocalPlayerPed);
  return ped ? *ped : nullptr;
}

std::optional<EntityRef> local_player() {
  const std::optional<game::PoolRecord> peds = pool_record(PoolKind::Peds);
  if (!peds) return std::nullopt;
  const std::optional<EntityCopy> player = local_player_copy(*peds);
  if (!player) return std::nullopt;
  return player->ref;
}

std::optional<EntityCopy> local_player_copy(const game::PoolRecord& peds) {
  game::PedRecord* ped = local_player_ped();
  // What the cell points at must read as a ped before the pool is asked about it.
  const std::optional<game::EntityRecord> record = read_game<game::EntityRecord>(ped);
  if (!record || record->entity_type != game::kEntityPed) return std::nullopt;
  // The first lookup's first copy takes the slots up to where the last frame found the player
  // (the walk goes on from there as any walk does). The second lookup walks only as far as the
  // first one found the ped: a second answer past that slot would disagree with the first anyway,
  // so not finding it there is the same refusal.
  auto first = pool_handle_below(peds, ped, peds.capacity, g_player_slot + 1);
  if (!first) return std::nullopt;
  g_player_slot = (*first >> 8) < kPoolChunk ? (*first >> 8) : kPoolChunk - 1;
  auto second = pool_handle_below(peds, ped, (*first >> 8) + 1);
  if (!second || *first != *second) return std::nullopt;
  return EntityCopy{EntityRef{PoolKind::Peds, *first >> 8, *first & game::kPoolGenerationMask}, &ped->entity, *record};
}

std::optional<EntityCopy> entity_copy(const game::PoolRecord& pool, const EntityRef& ref) {
  game::EntityRecord* at = resolve(pool, ref);
  const std::optional<game::EntityRecord> record = read_game<game::EntityRecord>(at);
  if (!record) return std::nullopt;
  return EntityCopy{ref, at, *record};
}

ErrorOr<game::ScriptHandle> script_handle(const EntityRef& ref) {
  game::EntityRecord* entity = resolve(ref);
  const std::optional<game::EntityRecord> record = read_game<game::EntityRecord>(entity);
  if (!record) return Error(ErrorKind::EntityGone);
  return script_handle(EntityCopy{ref, entity, *record});
}

ErrorOr<game::ScriptHandle> script_handle(const EntityCopy& entity) {
  if (entity.ref.pool == PoolKind::Buildings || entity.record.entity_type == game::kEntityBuilding)
    return Error::with_static(ErrorKind::Refused, "buildings have no script handle");
  auto to_handle = game_function<game::EntityToHandleFn>(game::kEntityToHandle);
  if (to_handle == nullptr) return Error(ErrorKind::NotInGame);
  game::ScriptHandle handle{0, 0};
  to_handle(entity.at, &handle);
  if (handle.lo == 0 && handle.hi == 0)
    return Error::with_static(ErrorKind::Refused, "the entity has no script handle");
  return handle;
}

game::EntityRecord* entity_of_handle(const game::ScriptHandle& handle) {
  auto to_entity = game_function<game::HandleToEntityFn>(game::kHandleToEntity);
  if (to_entity == nullptr) return nullptr;
  return to_entity(&handle);
}

std::optional<Vec3> entity_position(const EntityRef& ref) {
  const std::optional<game::EntityRecord> entity = read_entity(ref);
  if (!entity) return std::nullopt;
  return world_position(entity->position);
}

std::optional<Axes> entity_axes(const EntityRef& ref) {
  const std::optional<game::EntityRecord> entity = read_entity(ref);
  if (!entity) return std::nullopt;
  return Axes{vec3(entity->right), vec3(entity->forward), vec3(entity->up)};
}

std::optional<Pose> entity_pose(const EntityRef& ref) { return pose_of(resolve(ref)); }

std::optional<Pose> pose_of(const game::EntityRecord* at) {
  const std::optional<game::EntityRecord> entity = read_game<game::EntityRecord>(at);
  if (!entity) return std::nullopt;
  return pose_of(*entity);
}

std::optional<std::uint64_t> model_id(const EntityRef& ref) {
  const std::optional<game::EntityRecord> entity = read_entity(ref);
  if (!entity) return std::nullopt;
  return model_id(*entity);
}

std::optional<std::uint64_t> model_id(const game::EntityRecord& entity) {
  if (entity.model == nullptr) return std::nullopt;
  const std::optional<game::ModelRecord> model = read_game<game::ModelRecord>(entity.model);
  if (!model) return std::nullopt;
  return model->model_id;
}

std::optional<Vec3> bone_position(const EntityRef& ref, std::uint32_t tag) {
  std::optional<Vec3> out;
  bone_positions(ref, std::span<const std::uint32_t>(&tag, 1), std::span<std::optional<Vec3>>(&out, 1));
  return out;
}

void bone_positions(const EntityRef& ref, std::span<const std::uint32_t> wanted, std::span<std::optional<Vec3>> out) {
  skeleton_bones(resolve(ref), wanted, out);
}

void skeleton_bones(game::EntityRecord* entity, std::span<const std::uint32_t> wanted,
                    std::span<std::optional<Vec3>> out) {
  constexpr std::size_t kMaxWanted = 8;
  const std::size_t count = wanted.size() < out.size() ? wanted.size() : out.size();
  for (std::optional<Vec3>& o : out) o.reset();
  if (count > kMaxWanted) return;
  if (entity == nullptr) return;
  auto skeleton_of = game_function<game::SkeletonOfFn>(game::kSkeletonOf);
  if (skeleton_of == nullptr) return;
  const std::optional<game::Skeleton> skeleton = read_game<game::Skeleton>(skeleton_of(entity));
  if (!skeleton || skeleton->tags == nullptr || skeleton->transforms == nullptr) return;
  if (skeleton->tag_count > game::kMaxSkeletonBones || skeleton->bone_count > game::kMaxSkeletonBones) return;
  // Each wanted tag takes the first entry that names it; an entry with a bone index past the
  // skeleton, or an unreadable bone, leaves that tag without a position. Bit w of `open`: tag w
  // not met yet; of `found`: index[w] is its bone.
  std::uint32_t index[kMaxWanted] = {};
  std::uint32_t open = (1u << count) - 1;
  std::uint32_t found = 0;
  game::BoneTag tags[32];
  for (std::uint32_t first = 0; first < skeleton->tag_count && open != 0; first += 32) {
    const std::uint32_t n = skeleton->tag_count - first < 32 ? skeleton->tag_count - first : 32;
    // An unreadable stretch of tags ends the search; the bones found before it still count.
    if (!guarded_copy(tags, skeleton->tags + first, sizeof(game::BoneTag) * n)) break;
    // Tag by tag, the first entry of this stretch that names it (a tag met in an earlier stretch
    // is no longer open): what going through the entries in order and closing each tag at its
    // first entry gives.
    for (std::uint32_t rest = open; rest != 0; rest &= rest - 1) {
      const int w = __builtin_ctz(rest);
      const std::uint32_t tag = wanted[w];
      for (std::uint32_t k = 0; k < n; ++k) {
        if (tags[k].tag != tag) continue;
        open &= ~(1u << w);
        if (tags[k].index < skeleton->bone_count) {
          index[w] = tags[k].index;
          found |= 1u << w;
        }
        break;
      }
    }
  }
  // The bones wanted usually lie close together in the transforms: when they fit in a short
  // stretch, that stretch is copied once. Where it cannot be read, each bone is read on its own,
  // which gives what one read per bone gives.
  if (found == 0) return;
  constexpr std::uint32_t kStretch = 8;
  std::uint32_t low = 0xFFFFFFFFu, high = 0;
  for (std::uint32_t rest = found; rest != 0; rest &= rest - 1) {
    const int w = __builtin_ctz(rest);
    low = index[w] < low ? index[w] : low;
    high = index[w] > high ? index[w] : high;
  }
  game::BoneTransform stretch[kStretch];
  const bool together =
      high - low < kStretch &&
      guarded_copy(stretch, skeleton->transforms + low, sizeof(game::BoneTransform) * (high - low + 1));
  for (std::uint32_t rest = found; rest != 0; rest &= rest - 1) {
    const int w = __builtin_ctz(rest);
    if (together) {
      const game::BoneTransform& bone = stretch[index[w] - low];
      out[w] = Vec3{bone.m[12], bone.m[13], bone.m[14]};
    } else if (const auto bone = read_game<game::BoneTransform>(skeleton->transforms + index[w])) {
      out[w] = Vec3{bone->m[12], bone->m[13], bone->m[14]};
    }
  }
}

}  // namespace korvex
