/*
 * Holds the simulated game's world in two layers: private bookkeeping such as slots_, languages_
 * and keys_, and the packed records, pools and global pointers laid out as game memory. Setters
 * change the bookkeeping and then rewrite the matching records, while lookups such as
 * handle_to_entity, skeleton_of and set_language give the answers of the game's own functions.
 * Work that takes time is stored as a countdown, and advance_frame moves these countdowns on,
 * rotates the disabled controls and publishes the keys. A change that depends on a countdown
 * therefore shows up after enough advance_frame calls, not at the setter.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "sim/game/game.h"
#include "sim/game/game_layout.h"
#include "sim/game/page_access.h"
#include "sim/ui/movie_player.h"

namespace sim {

using namespace game_detail;

// ---- peds

PedId Game::spawn_ped(const PedOptions& o) {
  // The lowest unused slot wins, so the id of a removed ped is soon given out again; the
  // generation set below is what tells the two peds apart.
  for (PedId i = 0; i < kPedCapacity; ++i) {
    if (slots_[i].used) continue;
    PedSlot& slot = slots_[i];
    // Resetting the slot drops bones, clothes and pending changes of the ped that held it before.
    slot = PedSlot{};
    slot.used = true;
    slot.has_handle = o.has_script_handle;
    slot.skeleton_kind = o.skeleton;
    slot.clothes = o.clothes.empty() ? default_clothes() : o.clothes;
    g::PedRecord& p = peds_[i];
    std::memset(&p, 0, sizeof p);
    p.entity.entity_type = g::kEntityPed;
    p.entity.model = o.has_model_record ? model_record(o.model) : nullptr;
    axes_of(o.heading, &p.entity);
    p.entity.position = encode(o.position);
    p.health = 200;
    // With no skeleton kind the bone map stays empty, and rebuild_skeleton then publishes a
    // skeleton with zero bones instead of the previous ped's.
    if (o.skeleton != SkeletonKind::None) {
      slot.bones[kBoneRoot] = {0, 0, 0};
      slot.bones[kBonePelvis] = {0, 0, 0.95f};
      slot.bones[g::kBoneNeckA] = {0, 0.04f, 1.55f};
      slot.bones[g::kBoneNeckB] = {0, 0.06f, 1.45f};
      if (o.skeleton == SkeletonKind::ThreeNeckBones) slot.bones[g::kBoneNeckC] = {0, 0.02f, 1.35f};
      slot.bones[kBoneHead] = {0, 0.03f, 1.68f};
    }
    rebuild_skeleton(i);
    // The generation goes up by one at each spawn and wraps to 0 past the mask. Handles carry it,
    // so a handle to the slot's former ped stops matching.
    const std::uint8_t generation =
        static_cast<std::uint8_t>(((ped_flags_[i] & g::kPoolGenerationMask) + 1) & g::kPoolGenerationMask);
    ped_entries_[i] = &p.entity;
    // Plain assignment, not OR: it replaces the whole flag byte, including the free mark left by
    // remove_ped.
    ped_flags_[i] = generation;
    ped_pool_->in_use++;
    return i;
  }
  throw std::runtime_error("sim::Game: ped pool full");
}

// Unknown or already removed ids are ignored, so in_use drops once per spawned ped. The record's
// bytes stay as they were; the slot's used flag and the pool's free mark are what end the ped.
void Game::remove_ped(PedId id) {
  if (id >= kPedCapacity || !slots_[id].used) return;
  slots_[id].used = false;
  // OR keeps the generation bits, which the next spawn_ped in this slot reads and increments.
  ped_flags_[id] |= g::kPoolSlotFree;
  ped_pool_->in_use--;
  // The local player pointer is cleared if it points at this ped, so that it does not go on naming
  // a removed one.
  if (*at<g::PedRecord*>(g::globals::kLocalPlayerPed) == &peds_[id])
    *at<g::PedRecord*>(g::globals::kLocalPlayerPed) = nullptr;
}

void Game::move_ped(PedId id, Vec3f position) { peds_[id].entity.position = encode(position); }
void Game::turn_ped(PedId id, float heading) { axes_of(heading, &peds_[id].entity); }

void Game::set_bone(PedId id, std::uint32_t tag, Vec3f pos) {
  slots_[id].bones[tag] = pos;
  // bone() and skeleton_of() report nothing for the kind None, so a ped that gains its first bone
  // here must change kind for the bone to be seen.
  if (slots_[id].skeleton_kind == SkeletonKind::None) slots_[id].skeleton_kind = SkeletonKind::NoSpareBone;
  rebuild_skeleton(id);
}

void Game::remove_bone(PedId id, std::uint32_t tag) {
  slots_[id].bones.erase(tag);
  rebuild_skeleton(id);
}

// Publishes counts that do not match the arrays behind them. The rebuild comes first, so passing 0
// undoes an earlier call and leaves a correct skeleton.
void Game::break_skeleton(PedId id, std::uint32_t bones) {
  rebuild_skeleton(id);
  if (bones == 0) return;
  skeletons_[id].tag_count = bones;
  skeletons_[id].bone_count = bones;
}

// Places the ped's transforms so that the fourth one ends exactly where a no-access page begins:
// reading indexes 0 to 3 works, and reading index 4 faults. The tags and both counts stay as
// rebuilt, so a reader that follows the counts of a ped with more than four bones runs into that
// page.
void Game::bones_against_unreadable_page(PedId id) {
  rebuild_skeleton(id);
  if (bone_pages_ == nullptr) {
    // Two pages are reserved in one block, so the unreadable one directly follows the readable
    // one. The pair is made once and then reused by later calls, whichever ped they name.
    bone_pages_ = reserve_pages(2 * kUnreadablePageSize);
    if (bone_pages_ == nullptr || !set_page_access(static_cast<std::uint8_t*>(bone_pages_) + kUnreadablePageSize,
                                                   kUnreadablePageSize, PageAccess::NoAccess))
      throw std::runtime_error("sim::Game: cannot make a page unreadable");
  }
  constexpr std::uint32_t kReadable = 4;
  auto* moved = reinterpret_cast<g::BoneTransform*>(static_cast<std::uint8_t*>(bone_pages_) + kUnreadablePageSize -
                                                     kReadable * sizeof(g::BoneTransform));
  g::Skeleton& s = skeletons_[id];
  for (std::uint32_t i = 0; i < kReadable && i < s.bone_count; ++i) moved[i] = s.transforms[i];
  s.transforms = moved;
}

// Answers from the slot's bone map, not from the published skeleton, so break_skeleton and
// bones_against_unreadable_page do not change the result.
std::optional<Vec3f> Game::bone(PedId id, std::uint32_t tag) const {
  if (id >= slots_.size() || !slots_[id].used || slots_[id].skeleton_kind == SkeletonKind::None) return std::nullopt;
  auto it = slots_[id].bones.find(tag);
  if (it == slots_[id].bones.end()) return std::nullopt;
  return it->second;
}

// Rewrites the ped's share of the tag and transform arrays from its bone map and resets pointers
// and counts, which also undoes any deliberate damage to the skeleton. Call it after each change
// to the map. Bones beyond kBonesPerPed are left out.
void Game::rebuild_skeleton(PedId id) {
  g::Skeleton& s = skeletons_[id];
  g::BoneTag* tags = bone_tags_ + id * kBonesPerPed;
  g::BoneTransform* transforms = bone_transforms_ + id * kBonesPerPed;
  std::uint32_t n = 0;
  // Tags are listed in reverse bone order, as the game's lookup tables are not sorted by bone.
  for (const auto& [tag, pos] : slots_[id].bones) {
    if (n == kBonesPerPed) break;
    g::BoneTransform& t = transforms[n];
    std::memset(&t, 0, sizeof t);
    // Identity rotation with the position in elements 12 to 14.
    t.m[0] = t.m[5] = t.m[10] = t.m[15] = 1;
    t.m[12] = pos.x;
    t.m[13] = pos.y;
    t.m[14] = pos.z;
    // Tags fill the share from its end backwards while transforms fill it from the start. With
    // three bones, the last three tag cells hold transform indexes 2, 1, 0 in that order, so each
    // tag has to be resolved through its stored index, not its place.
    tags[kBonesPerPed - 1 - n] = {tag, n};
    ++n;
  }
  // The tag list starts at the last tag written, which skips the unused cells in front of it.
  s = g::Skeleton{tags + (kBonesPerPed - n), transforms, n, n};
}

void Game::set_local_player(std::optional<PedId> id) {
  *at<g::PedRecord*>(g::globals::kLocalPlayerPed) = id ? &peds_[*id] : nullptr;
}

g::PedRecord* Game::ped(PedId id) const { return id < kPedCapacity ? &peds_[id] : nullptr; }

// Joins the two parts of a stored coordinate: sector number times sector size plus the offset
// inside the sector. Height is stored whole and needs no sector.
Vec3f Game::ped_position(PedId id) const {
  const g::SectorPosition& p = peds_[id].entity.position;
  return {p.sector_x * g::kSectorSize + p.offset_x, p.sector_y * g::kSectorSize + p.offset_y, p.z};
}

std::vector<g::OutfitItem> Game::ped_clothes(PedId id) const { return slots_[id].clothes; }

// Yields the zero handle for a ped that is unused or was spawned without a script handle.
g::ScriptHandle Game::handle_of(PedId id) const {
  g::ScriptHandle h{0, 0};
  entity_to_handle(&peds_[id].entity, &h);
  return h;
}

// Buildings take consecutive indexes from building_count_, and a full pool throws.
std::uint32_t Game::spawn_building(Vec3f position) {
  if (building_count_ >= kBuildingCapacity) throw std::runtime_error("sim::Game: building pool full");
  const std::uint32_t i = building_count_++;
  g::EntityRecord& b = buildings_[i];
  std::memset(&b, 0, sizeof b);
  b.entity_type = g::kEntityBuilding;
  axes_of(0, &b);
  b.position = encode(position);
  building_entries_[i] = &b;
  building_flags_[i] = 1;
  building_pool_->in_use++;
  return i;
}

// Creates the record on first use and caches it by model id, so peds of the same model share one
// record and its address identifies the model.
g::ModelRecord* Game::model_record(std::uint64_t model) {
  auto it = models_.find(model);
  if (it != models_.end()) return it->second;
  auto* m = reinterpret_cast<g::ModelRecord*>(arena(sizeof(g::ModelRecord)));
  m->model_id = model;
  m->model_type = g::kModelTypePed;
  models_[model] = m;
  return m;
}

// Takes apart the layout that entity_to_handle builds: tag from bit 40 up, slot index in bits 8 to
// 39, generation in the low byte. Low bits 0x305 mean slot 3, generation 5. A wrong tag, an unused
// slot or an outdated generation gives no ped.
std::optional<PedId> Game::ped_of_handle(std::uint64_t lo, std::uint64_t hi) const {
  if (hi != kHandleHi || (lo & 0xFFFFFF0000000000ull) != kPedHandleTag) return std::nullopt;
  const auto index = static_cast<PedId>((lo >> 8) & 0xFFFFFFFFu);
  if (index >= kPedCapacity || !slots_[index].used) return std::nullopt;
  if ((ped_flags_[index] & g::kPoolGenerationMask) != (lo & 0xFF)) return std::nullopt;
  return index;
}

// Finds the ped by comparing addresses, so the entity pointer is not dereferenced; null or a
// building matches nothing and leaves the zero handle.
void Game::entity_to_handle(const g::EntityRecord* entity, g::ScriptHandle* out) const {
  *out = {0, 0};
  for (PedId i = 0; i < kPedCapacity; ++i) {
    if (&peds_[i].entity != entity) continue;
    if (!slots_[i].used || !slots_[i].has_handle) return;
    *out = {kPedHandleTag | (static_cast<std::uint64_t>(i) << 8) | (ped_flags_[i] & g::kPoolGenerationMask), kHandleHi};
    return;
  }
}

g::EntityRecord* Game::handle_to_entity(const g::ScriptHandle* handle) const {
  if (handle == nullptr) return nullptr;
  auto ped = ped_of_handle(handle->lo, handle->hi);
  return ped ? &peds_[*ped].entity : nullptr;
}

// Matches by address as well; null stands for an unknown entity, an unused slot or a ped without a
// skeleton.
const g::Skeleton* Game::skeleton_of(const g::EntityRecord* entity) const {
  for (PedId i = 0; i < kPedCapacity; ++i)
    if (&peds_[i].entity == entity)
      return slots_[i].used && slots_[i].skeleton_kind != SkeletonKind::None ? &skeletons_[i] : nullptr;
  return nullptr;
}

// ---- outfits

void Game::add_catalogue_item(std::uint32_t item, std::uint32_t variants) { catalogue_[item] = variants; }

// Reserves one page on first use, removes all access to it and returns the same page from then on.
void* Game::unreadable() {
  if (unreadable_page_ == nullptr) {
    unreadable_page_ = reserve_pages(kUnreadablePageSize);
    if (unreadable_page_ == nullptr || !set_page_access(unreadable_page_, kUnreadablePageSize, PageAccess::NoAccess))
      throw std::runtime_error("sim::Game: cannot make a page unreadable");
  }
  return unreadable_page_;
}

// Swaps just the pointer published in the pool. outfit() and free_outfits() read through
// outfit_records_ and keep working meanwhile, and passing false restores the real address.
void Game::set_outfit_records_unreadable(bool unreadable) {
  outfit_pool_->records = unreadable ? static_cast<g::OutfitRecord*>(this->unreadable()) : outfit_records_;
}

void Game::set_outfit_capacity(std::uint32_t n) { outfit_pool_->capacity = std::min(n, kOutfitMax); }

void Game::set_streaming_frames(int frames) { streaming_frames_ = frames; }

int Game::free_outfits() const {
  int n = 0;
  for (std::uint32_t i = 0; i < outfit_pool_->capacity; ++i) n += outfit_records_[i].in_use ? 0 : 1;
  return n;
}

g::OutfitRecord* Game::outfit(std::uint32_t number) const {
  if (number >= outfit_pool_->capacity || !outfit_records_[number].in_use) return nullptr;
  return &outfit_records_[number];
}

// While stuck, the lock word stays at 1, so whoever waits for it keeps waiting. lock_outfits and
// unlock_outfits then do nothing: the first would spin without end and the second would release
// the lock.
void Game::set_outfit_lock_stuck(bool stuck) {
  lock_stuck_ = stuck;
  std::atomic_ref<std::uint32_t>(outfit_pool_->lock).store(stuck ? 1 : 0, std::memory_order_release);
}

void Game::lock_outfits() const {
  if (lock_stuck_) return;
  std::atomic_ref<std::uint32_t> lock(outfit_pool_->lock);
  // A failed exchange writes the value it saw into expected, so the loop sets it back to 0;
  // otherwise the next try could succeed on a lock that is already held.
  std::uint32_t expected = 0;
  while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

void Game::unlock_outfits() const {
  if (lock_stuck_) return;
  std::atomic_ref<std::uint32_t>(outfit_pool_->lock).store(0, std::memory_order_release);
}

// Refused for an outfit not in use, for any other priority, or while refuse_streaming_ is set.
// With zero streaming frames the state becomes 2 at once; otherwise it is 1 until advance_frame
// has counted down. With 3 frames, the third advance_frame sets it to 2.
bool Game::request_streaming(std::uint32_t number, std::uint32_t priority) {
  g::OutfitRecord* r = outfit(number);
  if (r == nullptr || priority != g::kOutfitStreamingPriority || refuse_streaming_) return false;
  if (streaming_frames_ == 0) {
    r->stream_state = 2;
  } else {
    r->stream_state = 1;
    streaming_left_[number] = streaming_frames_;
  }
  return true;
}

// ---- camera, clock, notifications

void Game::set_camera(Vec3f position, Vec3f rotation, float fov) {
  camera_position_ = position;
  camera_rotation_ = rotation;
  camera_fov_ = fov;
}

void Game::set_clock(int hour, int minute) {
  hour_ = hour;
  minute_ = minute;
}

void Game::set_notifications_ready(bool ready) {
  *at<g::NotificationFeed*>(g::globals::kNotificationFeed) = ready ? feed_ : nullptr;
}

// A feed pointer other than the game's own, or null text, is dropped without being counted.
void Game::show_notification(g::NotificationFeed* feed, const char* text) {
  if (feed != feed_ || text == nullptr) return;
  feed_->shown++;
  notifications_.emplace_back(text);
}

// ---- input

void Game::set_key(std::uint8_t vk, bool down) { keys_[vk] = down ? 0x80 : 0; }

// Writes the half that the current index does not select, then advances the index. With index 6
// the keys go to half 1 and the index becomes 7.
void Game::publish_keys() {
  auto* buffer = at<g::KeyBuffer>(g::globals::kKeyBuffer);
  auto* index = at<std::uint32_t>(g::globals::kKeyBufferIndex);
  const std::uint32_t next = *index + 1;
  std::memcpy(buffer->halves[next & 1], keys_, sizeof keys_);
  // The release store comes after the copy, so a reader that loads the index with acquire order
  // sees the finished half.
  std::atomic_ref<std::uint32_t>(*index).store(next, std::memory_order_release);
}

void Game::set_pad(const g::PadState& pad) { *at<g::PadState>(g::globals::kPadState) = pad; }

// Marks the action with this hash as disabled for the current frame. The lookup table is built on
// the first call, with linear probing from the top eight bits of the multiplied hash and wrapping
// from cell 255 to 0.
void Game::disable_control(std::uint32_t hash) {
  constexpr std::size_t kMask = 255;
  if (!control_index_made_) {
    for (int i = 0; i < korvex::game::kControlActionCount; ++i) {
      const std::uint32_t h = control_hash(i);
      std::size_t at = (h * 0x9E3779B1u) >> 24;
      while (control_index_[at].first != 0) at = (at + 1) & kMask;
      control_index_[at] = {h, static_cast<std::uint16_t>(i)};
    }
    control_index_made_ = true;
  }
  // A hash that names no action of the game is ignored, as the game does.
  for (std::size_t at = (hash * 0x9E3779B1u) >> 24; control_index_[at].first != 0; at = (at + 1) & kMask) {
    if (control_index_[at].first == hash) {
      disabled_now_[control_index_[at].second] = true;
      return;
    }
  }
}

std::set<std::uint32_t> Game::disabled_set(const ControlFlags& flags) const {
  std::set<std::uint32_t> out;
  for (int i = 0; i < korvex::game::kControlActionCount; ++i)
    if (flags[static_cast<std::size_t>(i)]) out.insert(control_hash(i));
  return out;
}

std::uint32_t Game::control_hash(int i) const {
  // FNV-1a over the index's four bytes: 144 different hashes.
  std::uint32_t h = 0x811C9DC5u;
  for (int k = 0; k < 4; ++k) h = (h ^ ((static_cast<std::uint32_t>(i) >> (8 * k)) & 0xFF)) * 0x01000193u;
  // Forcing the lowest bit keeps the hash from being 0, the mark of an empty cell in
  // control_index_.
  return h | 1u;
}

// ---- language

void Game::set_languages(std::vector<Language> list, std::uint32_t current) {
  languages_ = std::move(list);
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->current = current;
  apply_languages();
}

// Rebuilds the table from languages_, cutting the list at the table's capacity. Since the table is
// zeroed first and the copy leaves out the last byte, each code stays terminated. The pointer is
// published just when no delay is running.
void Game::apply_languages() {
  std::memset(language_table_, 0, sizeof *language_table_);
  language_table_->count = static_cast<std::uint32_t>(std::min<std::size_t>(languages_.size(), g::kMaxGameLanguages));
  for (std::uint32_t i = 0; i < language_table_->count; ++i) {
    std::strncpy(language_table_->entries[i].code, languages_[i].code.c_str(),
                 sizeof language_table_->entries[i].code - 1);
    language_table_->entries[i].offered = languages_[i].offered ? 1 : 0;
  }
  *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = language_delay_ == 0 ? language_table_ : nullptr;
}

// A positive delay hides the table until advance_frame has counted it to zero; a negative one is
// not counted and keeps it hidden.
void Game::set_language_table_delay(int frames) {
  language_delay_ = frames;
  *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = frames == 0 ? language_table_ : nullptr;
}

void Game::set_language_busy_frames(int frames) {
  language_busy_ = frames;
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->busy = frames != 0 ? 1 : 0;
}

void Game::set_language_switchable(bool on) {
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->switchable = on ? 1 : 0;
}

// Inverts the fourth byte, so a second call restores it.
void Game::break_language_code() { at<std::uint8_t>(g::kLanguageCodeCheck)[3] ^= 0xFF; }

std::uint32_t Game::game_language() const { return at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->current; }

// Returns 1 after switching and 0 when refused: foreign setting pointer, busy, switching turned
// off, or an index outside the table.
std::int32_t Game::set_language(g::GameLanguageSetting* setting, std::uint32_t index) {
  auto* own = at<g::GameLanguageSetting>(g::globals::kLanguageSetting);
  if (setting != own || own->busy != 0 || own->switchable == 0 || index >= language_table_->count) return 0;
  own->current = index;
  return 1;
}

// ---- frames

void Game::advance_frame() {
  ++frame_;
  for (auto it = streaming_left_.begin(); it != streaming_left_.end();) {
    // A negative setting stops the loop before anything is counted, so requested outfits stay in
    // state 1.
    if (streaming_frames_ < 0) break;  // never streams in
    if (--it->second <= 0) {
      // The outfit may have been freed since the request; outfit() then gives null and the
      // countdown is just dropped.
      if (g::OutfitRecord* r = outfit(it->first)) r->stream_state = 2;
      it = streaming_left_.erase(it);
    } else {
      ++it;
    }
  }
  for (PedSlot& s : slots_) {
    if (!s.used || !s.pending_clothes) continue;
    if (--s.pending_frames <= 0) {
      s.clothes = *s.pending_clothes;
      s.pending_clothes.reset();
    }
  }
  // The finished frame's flags are saved before clearing, so a control stays disabled only if
  // disable_control is called again each frame.
  disabled_last_ = disabled_now_;
  disabled_now_.fill(false);
  if (language_delay_ > 0 && --language_delay_ == 0)
    *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = language_table_;
  if (language_busy_ > 0 && --language_busy_ == 0) at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->busy = 0;
  // Key changes made through set_key since the last frame become visible here, together.
  publish_keys();
  ui_->frame();  // the user-interface thread advances the movies
}

bool Game::is_neckwear(std::uint32_t item) {
  for (std::uint32_t id : kNeckwear)
    if (id == item) return true;
  return false;
}

}  // namespace sim
