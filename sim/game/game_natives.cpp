/*
 * Supplies the behaviour behind the image's stubs. Plain game functions go through the t_
 * trampolines to the active game, while natives arrive at dispatch, which counts the call, applies
 * any arranged removal, fault or failure, and then runs the handler. The handlers read arguments
 * with arg and answer in the context's results. An outfit is taken, filled by copying or adding
 * items, turned into a reference, and applied once its stream state is 2; applying only queues the
 * clothes on the ped's slot.
 */
#include <algorithm>
#include <cstring>

#include "sim/game/game.h"
#include "sim/game/game_layout.h"

namespace sim {

using namespace game_detail;

namespace {

// ---- trampolines: the platform's convention, reaching the one live game.
void t_entity_to_handle(const g::EntityRecord* e, g::ScriptHandle* out) { Game::active()->entity_to_handle(e, out); }
g::EntityRecord* t_handle_to_entity(const g::ScriptHandle* h) { return Game::active()->handle_to_entity(h); }
const g::Skeleton* t_skeleton_of(const g::EntityRecord* e) { return Game::active()->skeleton_of(e); }
bool t_request_streaming(std::uint32_t outfit, std::uint32_t priority) {
  return Game::active()->request_streaming(outfit, priority);
}
void t_show_notification(g::NotificationFeed* feed, const char* text) { Game::active()->show_notification(feed, text); }
std::int32_t t_set_language(g::GameLanguageSetting* s, std::uint32_t index) {
  return Game::active()->set_language(s, index);
}

// add_function takes untyped pointers, so the compiler would not notice a wrong signature there.
// These checks tie each trampoline to the type its callers use.
static_assert(std::is_same_v<decltype(&t_entity_to_handle), g::EntityToHandleFn>);
static_assert(std::is_same_v<decltype(&t_handle_to_entity), g::HandleToEntityFn>);
static_assert(std::is_same_v<decltype(&t_skeleton_of), g::SkeletonOfFn>);
static_assert(std::is_same_v<decltype(&t_request_streaming), g::RequestOutfitStreamingFn>);
static_assert(std::is_same_v<decltype(&t_show_notification), g::ShowNotificationFn>);
static_assert(std::is_same_v<decltype(&t_set_language), g::SetGameLanguageFn>);

}  // namespace

// Sums over entries, since one hash may have been installed at several offsets.
int Game::native_calls(std::uint64_t hash) const {
  int n = 0;
  for (const NativeEntry* e : entries_)
    if (e->hash == hash) n += e->calls;
  return n;
}

// The order matters: the call is counted even if it then faults or fails, and a fault wins over a
// failure when both are set.
void Game::dispatch(g::NativeContext* context, NativeEntry* entry) {
  ++entry->calls;
  // Fires once, before the handler runs, so a handler given that ped's handle already meets a
  // world without it.
  if (auto gone = vanish_before_.find(entry->hash); gone != vanish_before_.end()) {
    remove_ped(gone->second);
    vanish_before_.erase(gone);
  }
  if (faulting_natives_.count(entry->hash) != 0) {
    // What a broken handler does: it reads through a pointer into nothing.
    const auto* nothing = static_cast<const volatile std::uint8_t*>(unreadable_page_);
    // The volatile read cannot be optimised away, so the access really happens.
    context->results[0] = *nothing;
  }
  // Every result is cleared, so the caller sees zeros and not what an earlier call left in the
  // context.
  if (failing_natives_.count(entry->hash) != 0) {
    for (int i = 0; i < g::kMaxResults; ++i) context->results[i] = 0;
    return;
  }
  entry->fn(*context);
}

void Game::fail_native(std::uint64_t hash, bool fail) {
  if (fail)
    failing_natives_.insert(hash);
  else
    failing_natives_.erase(hash);
}

// One removal can wait per hash; a second request before the call replaces the first.
void Game::remove_ped_before(std::uint64_t hash, PedId id) { vanish_before_[hash] = id; }

void Game::fault_native(std::uint64_t hash, bool fault) {
  if (fault) {
    unreadable();  // made now: the call itself must not fail
    faulting_natives_.insert(hash);
  } else {
    faulting_natives_.erase(hash);
  }
}

// Refuses once any native has been called, not just this one. A hash that is not installed counts
// as removed and also returns true.
bool Game::remove_native(std::uint64_t hash) {
  for (const NativeEntry* e : entries_)
    if (e->calls != 0) return false;
  for (auto it = natives_.begin(); it != natives_.end(); ++it) {
    if (it->hash != hash) continue;
    // Copied out because the erase on the next line invalidates the iterator.
    const std::uint32_t offset = it->offset;
    natives_.erase(it);
    for (auto t = table_.begin(); t != table_.end(); ++t) {
      if (t->first != offset) continue;
      // The table row gives the stub's length, so it must be used before it is erased. A later
      // call to this offset traps.
      std::memset(image_ + t->first, 0xCC, t->second - t->first);  // int3
      table_.erase(t);
      break;
    }
    // Erasing from table_ changes nothing in the image until the table is rebuilt.
    rebuild_function_table();
    return true;
  }
  return true;
}

void Game::install_natives() {
  namespace n = g::natives;
  add_function(g::kEntityToHandle, reinterpret_cast<const void*>(&t_entity_to_handle));
  add_function(g::kHandleToEntity, reinterpret_cast<const void*>(&t_handle_to_entity));
  add_function(g::kSkeletonOf, reinterpret_cast<const void*>(&t_skeleton_of));
  add_function(g::kRequestOutfitStreaming, reinterpret_cast<const void*>(&t_request_streaming));
  add_function(g::kShowNotification, reinterpret_cast<const void*>(&t_show_notification));
  add_function(g::kSetGameLanguage, reinterpret_cast<const void*>(&t_set_language));

  add_native(n::kTakeOutfit.offset, n::kTakeOutfit.hash, [this](g::NativeContext& c) {
    lock_outfits();
    // The answer when no record is free; otherwise the lowest free index replaces it.
    c.results[0] = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < outfit_pool_->capacity; ++i) {
      g::OutfitRecord& r = outfit_records_[i];
      if (r.in_use) continue;
      r.in_use = 1;
      // Makes references to the previous holder stale: one made at generation 3 no longer matches
      // once the record is taken again at 4.
      r.generation++;
      r.item_count = 0;
      r.stream_state = 0;
      c.results[0] = i;
      break;
    }
    unlock_outfits();
  });
  add_native(
      n::kCopyPedClothes.offset, n::kCopyPedClothes.hash,
      [this](g::NativeContext& c) {
        auto ped = ped_of_handle(arg(c, 0), arg(c, 1));
        g::OutfitRecord* r = outfit(static_cast<std::uint32_t>(arg(c, 2)));
        // Failure is the default answer; 1 is stored only after the copy is done.
        c.results[0] = 0;
        if (!ped || r == nullptr) return;
        lock_outfits();
        const auto& clothes = slots_[*ped].clothes;
        // The record has room for kMaxOutfitItems; clothes beyond that are dropped.
        r->item_count = static_cast<std::uint32_t>(std::min<std::size_t>(clothes.size(), g::kMaxOutfitItems));
        std::copy_n(clothes.begin(), r->item_count, r->items);
        unlock_outfits();
        c.results[0] = 1;
      },
      StubShape::NearJump);
  add_native(n::kAddOutfitItem.offset, n::kAddOutfitItem.hash, [this](g::NativeContext& c) {
    g::OutfitRecord* r = outfit(static_cast<std::uint32_t>(arg(c, 0)));
    const std::uint64_t packed = arg(c, 1);
    // The item is in the low half and the variant in the high half: 0x0000000110000003 means item
    // 0x10000003, variant 1.
    const g::OutfitItem item{static_cast<std::uint32_t>(packed), static_cast<std::uint32_t>(packed >> 32)};
    c.results[0] = 0;
    auto known = catalogue_.find(item.item);
    // The catalogue holds the number of variants, so with 4 the valid ones are 0 to 3.
    if (r == nullptr || known == catalogue_.end() || item.variant >= known->second) return;
    lock_outfits();
    bool placed = false;
    // An item already present only changes its variant. This avoids a duplicate and still works
    // when the record is full.
    for (std::uint32_t i = 0; i < r->item_count; ++i)
      if (r->items[i].item == item.item) {
        r->items[i].variant = item.variant;
        placed = true;
      }
    if (!placed && r->item_count < g::kMaxOutfitItems) {
      r->items[r->item_count++] = item;
      placed = true;
    }
    unlock_outfits();
    c.results[0] = placed ? 1 : 0;
  });
  add_native(n::kReleaseOutfit.offset, n::kReleaseOutfit.hash, [this](g::NativeContext& c) {
    g::OutfitRecord* r = outfit(static_cast<std::uint32_t>(arg(c, 0)));
    if (r == nullptr) return;
    lock_outfits();
    r->in_use = 0;
    r->stream_state = 0;
    r->item_count = 0;
    unlock_outfits();
    // Drops what is kept under this number, so the next holder of the record does not inherit it.
    streaming_left_.erase(static_cast<std::uint32_t>(arg(c, 0)));
  });
  add_native(
      n::kOutfitRef.offset, n::kOutfitRef.hash,
      [this](g::NativeContext& c) {
        const auto number = static_cast<std::uint32_t>(arg(c, 0));
        g::OutfitRecord* r = outfit(number);
        // An unknown outfit leaves the results untouched instead of zeroing them.
        if (r == nullptr) return;
        const g::OutfitRef ref{number, r->generation, g::kOutfitRefTag};
        std::memcpy(c.results, &ref, sizeof ref);
      },
      StubShape::NearJump);
  // Reads back the reference as two 64-bit arguments: number 5 at generation 3 arrives as
  // 0x0000000300000005, with the tag in the low half of the next one. All three must match.
  auto outfit_of_ref = [this](const g::NativeContext& c, std::uint32_t i) -> g::OutfitRecord* {
    const std::uint64_t a = arg(c, i), b = arg(c, i + 1);
    const auto number = static_cast<std::uint32_t>(a);
    g::OutfitRecord* r = outfit(number);
    if (r == nullptr || static_cast<std::uint32_t>(a >> 32) != r->generation ||
        static_cast<std::uint32_t>(b) != g::kOutfitRefTag)
      return nullptr;
    return r;
  };
  // The helper is captured by value because it is a local that ends with install_natives, while
  // the handlers live on.
  add_native(n::kOutfitStreamed.offset, n::kOutfitStreamed.hash, [outfit_of_ref](g::NativeContext& c) {
    g::OutfitRecord* r = outfit_of_ref(c, 0);
    c.results[0] = (r != nullptr && r->stream_state == 2) ? 1 : 0;
  });
  add_native(n::kApplyOutfit.offset, n::kApplyOutfit.hash, [this, outfit_of_ref](g::NativeContext& c) {
    auto ped = ped_of_handle(arg(c, 0), arg(c, 1));
    g::OutfitRecord* r = outfit_of_ref(c, 2);
    c.results[0] = 0;
    if (!ped || r == nullptr || r->stream_state != 2 || ped_refuses_) return;
    // A copy of the items, so releasing or refilling the outfit afterwards does not alter the
    // queued change.
    slots_[*ped].pending_clothes = std::vector<g::OutfitItem>(r->items, r->items + r->item_count);
    slots_[*ped].pending_frames = 1;
    // Means accepted, not yet worn: reading the ped's clothes straight after this still gives the
    // old ones.
    c.results[0] = 1;
  });
  add_native(n::kRemovePedItem.offset, n::kRemovePedItem.hash, [this](g::NativeContext& c) {
    auto ped = ped_of_handle(arg(c, 0), arg(c, 1));
    c.results[0] = 0;
    if (!ped) return;
    auto& clothes = slots_[*ped].clothes;
    const auto item = static_cast<std::uint32_t>(arg(c, 2));
    auto it = std::find_if(clothes.begin(), clothes.end(), [&](const g::OutfitItem& o) { return o.item == item; });
    if (it == clothes.end()) return;
    // Unlike applying an outfit, this takes effect at once, and it ignores the variant.
    clothes.erase(it);
    c.results[0] = 1;
  });
  add_native(n::kAfterItemRemoval.offset, n::kAfterItemRemoval.hash, [this](g::NativeContext& c) {
    // Counts only calls whose handle resolves to a ped.
    if (ped_of_handle(arg(c, 0), arg(c, 1))) ++after_removal_calls_;
  });
  add_native(n::kClockHour.offset, n::kClockHour.hash,
             [this](g::NativeContext& c) { c.results[0] = static_cast<std::uint32_t>(hour_); });
  add_native(n::kClockMinute.offset, n::kClockMinute.hash,
             [this](g::NativeContext& c) { c.results[0] = static_cast<std::uint32_t>(minute_); });
  add_native(n::kCameraPosition.offset, n::kCameraPosition.hash,
             [this](g::NativeContext& c) { result_vector(c, camera_position_); });
  add_native(
      n::kCameraRotation.offset, n::kCameraRotation.hash,
      [this](g::NativeContext& c) {
        // Only rotation order 2 is answered; for other values the results stay as they were.
        if (arg(c, 0) == 2) result_vector(c, camera_rotation_);
      },
      StubShape::NearJump);
  add_native(n::kCameraFov.offset, n::kCameraFov.hash, [this](g::NativeContext& c) { result_float(c, camera_fov_); });
  add_native(n::kFeedText.offset, n::kFeedText.hash, [this](g::NativeContext& c) {
    // Read from the image's global on each call, not from feed_, so a changed or cleared pointer
    // takes effect.
    g::NotificationFeed* feed = *at<g::NotificationFeed*>(g::globals::kNotificationFeed);
    const char* text = reinterpret_cast<const char*>(arg(c, 0));
    c.results[0] = 0;
    if (feed == nullptr || text == nullptr) return;
    show_notification(feed, text);
    c.results[0] = 1;
  });
  add_native(n::kDisableControl.offset, n::kDisableControl.hash, [this](g::NativeContext& c) {
    // A missing or zero third argument does nothing; it does not enable the control again.
    if (arg(c, 2) != 0) disable_control(static_cast<std::uint32_t>(arg(c, 1)));
  });
}

}  // namespace sim
