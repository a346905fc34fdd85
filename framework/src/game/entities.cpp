#include "framework/src/game/entities.h"

#include "framework/src/game/win32.h"

namespace korvex {

namespace {

std::uint32_t pool_global(PoolKind pool) {
  return pool == PoolKind::Peds ? game::globals::kPedPool : game::globals::kBuildingPool;
}

Vec3 vec3(const game::Vec4& v) { return Vec3{v.x, v.y, v.z}; }

}  // namespace

const game::PoolRecord* pool_record(PoolKind pool) {
  auto* cell = game_address<game::PoolRecord* const>(pool_global(pool));
  return cell == nullptr ? nullptr : *cell;
}

std::optional<std::uint32_t> pool_handle(PoolKind pool, const void* entity) {
  const game::PoolRecord* record = pool_record(pool);
  if (record == nullptr || entity == nullptr || record->entries == nullptr || record->flags == nullptr)
    return std::nullopt;
  for (std::uint32_t i = 0; i < record->capacity; ++i) {
    if (record->entries[i] != entity) continue;
    const std::uint8_t flag = record->flags[i];
    if ((flag & game::kPoolSlotFree) != 0) return std::nullopt;
    if (i > 0x00FFFFFFu) return std::nullopt;
    return (i << 8) | flag;
  }
  return std::nullopt;
}

std::optional<EntityRef> entity_ref(PoolKind pool, const void* entity) {
  auto handle = pool_handle(pool, entity);
  if (!handle) return std::nullopt;
  return EntityRef{pool, *handle >> 8, *handle & game::kPoolGenerationMask};
}

game::EntityRecord* resolve(const EntityRef& ref) {
  const game::PoolRecord* record = pool_record(ref.pool);
  if (record == nullptr || record->entries == nullptr || record->flags == nullptr) return nullptr;
  if (ref.index >= record->capacity) return nullptr;
  const std::uint8_t flag = record->flags[ref.index];
  if ((flag & game::kPoolSlotFree) != 0 || (flag & game::kPoolGenerationMask) != ref.generation) return nullptr;
  return record->entries[ref.index];
}

game::PedRecord* local_player_ped() {
  auto* cell = game_address<game::PedRecord* const>(game::globals::kLocalPlayerPed);
  // Read through the guard: a game base that does not point at the game must not crash it.
  game::PedRecord* ped = nullptr;
  if (cell == nullptr || !guarded_copy(&ped, cell, sizeof ped)) return nullptr;
  return ped;
}

std::optional<EntityRef> local_player() {
  game::PedRecord* ped = local_player_ped();
  if (ped == nullptr) return std::nullopt;
  auto first = pool_handle(PoolKind::Peds, ped);
  auto second = pool_handle(PoolKind::Peds, ped);
  if (!first || !second || *first != *second) return std::nullopt;
  return EntityRef{PoolKind::Peds, *first >> 8, *first & game::kPoolGenerationMask};
}

ErrorOr<game::ScriptHandle> script_handle(const EntityRef& ref) {
  game::EntityRecord* entity = resolve(ref);
  if (entity == nullptr) return Error(ErrorKind::EntityGone);
  if (ref.pool == PoolKind::Buildings || entity->entity_type == game::kEntityBuilding)
    return Error::with_static(ErrorKind::Refused, "buildings have no script handle");
  auto to_handle = game_function<game::EntityToHandleFn>(game::kEntityToHandle);
  if (to_handle == nullptr) return Error(ErrorKind::NotInGame);
  game::ScriptHandle handle{0, 0};
  to_handle(entity, &handle);
  if (handle.lo == 0 && handle.hi == 0) return Error::with_static(ErrorKind::Refused, "the entity has no script handle");
  return handle;
}

game::EntityRecord* entity_of_handle(const game::ScriptHandle& handle) {
  auto to_entity = game_function<game::HandleToEntityFn>(game::kHandleToEntity);
  if (to_entity == nullptr) return nullptr;
  return to_entity(&handle);
}

Vec3 world_position(const game::SectorPosition& p) {
  return Vec3{static_cast<float>(p.sector_x) * game::kSectorSize + p.offset_x,
              static_cast<float>(p.sector_y) * game::kSectorSize + p.offset_y, p.z};
}

std::optional<Vec3> entity_position(const EntityRef& ref) {
  game::EntityRecord* entity = resolve(ref);
  if (entity == nullptr) return std::nullopt;
  return world_position(entity->position);
}

std::optional<Axes> entity_axes(const EntityRef& ref) {
  game::EntityRecord* entity = resolve(ref);
  if (entity == nullptr) return std::nullopt;
  return Axes{vec3(entity->right), vec3(entity->forward), vec3(entity->up)};
}

std::optional<std::uint64_t> model_id(const EntityRef& ref) {
  game::EntityRecord* entity = resolve(ref);
  if (entity == nullptr || entity->model == nullptr) return std::nullopt;
  return entity->model->model_id;
}

std::optional<Vec3> bone_position(const EntityRef& ref, std::uint32_t tag) {
  game::EntityRecord* entity = resolve(ref);
  if (entity == nullptr) return std::nullopt;
  auto skeleton_of = game_function<game::SkeletonOfFn>(game::kSkeletonOf);
  if (skeleton_of == nullptr) return std::nullopt;
  const game::Skeleton* skeleton = skeleton_of(entity);
  if (skeleton == nullptr || skeleton->tags == nullptr || skeleton->transforms == nullptr) return std::nullopt;
  for (std::uint32_t i = 0; i < skeleton->tag_count; ++i) {
    if (skeleton->tags[i].tag != tag) continue;
    const std::uint32_t index = skeleton->tags[i].index;
    if (index >= skeleton->bone_count) return std::nullopt;
    const float* m = skeleton->transforms[index].m;
    return Vec3{m[12], m[13], m[14]};
  }
  return std::nullopt;
}

}  // namespace korvex
