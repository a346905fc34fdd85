/*
 * Looks up and labels the game's neckwear and changes what a ped wears by calling game natives on
 * numbered outfits. An equip keeps its progress in one EquipJob, which the scheduler's callbacks
 * share, so the job outlives the call that began it. Control runs from start_equip through the
 * streaming wait to apply_outfit and then the change check, and a failure at any of these stages
 * goes straight to report. An outfit number is a borrowed resource: whoever gets one from
 * take_outfit or snapshot_clothes has to hand it back with release_outfit.
 */
#include "mod/src/lib/native_wardrobe.h"

#include <algorithm>
#include <memory>

#include "framework-rt/src/log/log.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/lib/mod_state.h"

namespace neckties {

namespace g = korvex::game;
using korvex::Error;
using korvex::ErrorKind;
using korvex::ErrorOr;
using korvex::NativeArgs;
using korvex::Status;

// A piece made for both bodies has one row per body, each with its own identifier: the black Neck
// Gaiter is 0x75549C46 for Jason and 0x196F5A4F for Lucia. Keep kNeckwearCount equal to the number
// of rows: extra rows don't compile, and missing ones become blank rows with item 0, which
// find_neckwear(0) would then return.
constinit const std::array<NeckwearItem, kNeckwearCount> kNeckwear{{
    {"Neck Gaiter", "Black", 0x75549C46, Body::Jason},
    {"Neck Gaiter", "Black", 0x196F5A4F, Body::Lucia},
    {"Guardia Neck Gaiter", "Red, White & Blue", 0xAF70107C, Body::Jason},
    {"Neck Gaiter", "Blue Digital Camo", 0x7F47B02C, Body::Jason},
    {"Neck Gaiter", "Blue Digital Camo", 0x222EEBD6, Body::Lucia},
    {"Neck Gaiter", "Dark Olive", 0x6412F9C3, Body::Jason},
    {"Neck Gaiter", "Dark Olive", 0xFFAC26C9, Body::Lucia},
    {"Neck Gaiter", "Beige & Green Camo", 0x0EFB4F91, Body::Jason},
    {"Neck Gaiter", "Beige & Green Camo", 0xF6B914EB, Body::Lucia},
    {"Neck Gaiter", "Leafy Camo", 0x8CDECB5A, Body::Jason},
    {"Neck Gaiter", "Leafy Camo", 0xEDF08352, Body::Lucia},
    {"Reel Neck Gaiter", "Gray Moss Scales", 0x1C06834B, Body::Jason},
    {"Reel Neck Gaiter", "Pale Blue Tie Dye", 0x41803DEF, Body::Lucia},
    {"Classic Curb Chain", "Gold", 0x3874B7F7, Body::Jason},
    {"Classic Curb Chain", "Silver", 0x572082D2, Body::Jason},
    {"Classic Curb Chain", "Dull Silver", 0xF454BFE1, Body::Jason},
    {"Chunky Curb Chain", "Platinum", 0x0EB4140C, Body::Jason},
    {"Bead Choker", "Monochrome", 0x2C072DCD, Body::Lucia},
    {"Bead Choker", "Classic", 0x19508860, Body::Lucia},
    {"Beaded Choker", "Pink & Teal", 0x522CBA69, Body::Lucia},
    {"Beaded Choker", "Walnut & Ivory", 0x87C12591, Body::Lucia},
    {"Bejeweled Body Chains", "Gold", 0x33B535E4, Body::Lucia},
    {"Bejeweled Body Chains", "Rose Gold", 0x83E2D60A, Body::Lucia},
    {"Bejeweled Body Chains", "Silver", 0x21679149, Body::Lucia},
    {"Boxing Glove Pendant", "Gold", 0xC3A087DC, Body::Lucia},
    {"Cowrie Shell Necklace", "Beige & Brown", 0xEDC7B304, Body::Lucia},
    {"Cowrie Shell Necklace", "Brown & Gold", 0x1553821F, Body::Lucia},
    {"Silk Headscarf", "Black & White Ornate", 0x80C75958, Body::Lucia},
    {"Silk Headscarf", "Leopard Print", 0x9305FDD5, Body::Lucia},
    {"Silk Headscarf", "White & Teal Tie Dye", 0x37C2C754, Body::Lucia},
}};

const NeckwearItem* find_neckwear(std::uint32_t item) {
  // A linear scan is enough for 30 rows. The pointer stays valid for the whole run because the
  // table is a constant global.
  for (const NeckwearItem& row : kNeckwear)
    if (row.item == item) return &row;
  return nullptr;
}

korvex::String neckwear_label(std::uint32_t item) {
  const NeckwearItem* row = find_neckwear(item);
  if (row == nullptr) {
    // Padding to eight digits keeps leading zeros: 0x1234 becomes "0x00001234".
    korvex::String hex = korvex::format("{:08X}", item);
    return korvex::format("0x{}", hex);
  }
  const std::string_view body = row->body == Body::Jason ? "Jason" : "Lucia";
  if (row->variant.empty()) return korvex::format("{} [{}]", row->name, body);
  // The three escaped bytes are the UTF-8 form of the long dash, so 0x1C06834B reads "Reel Neck
  // Gaiter", the dash, then "Gray Moss Scales [Jason]".
  return korvex::format("{} \xE2\x80\x94 {} [{}]", row->name, row->variant, body);
}

// ---- Outfit operations ----
namespace {

Error refused(std::string_view literal) { return Error::with_static(ErrorKind::Refused, literal); }

// Asks the game for an outfit number, which the caller then owns and must release.
ErrorOr<std::uint16_t> take_outfit() {
  auto r = korvex::call_native(g::natives::kTakeOutfit, NativeArgs(), g::kResultValue);
  if (r.is_error()) return r.release_error();
  // Only the low 16 bits carry the number, so a 32-bit result of 0xFFFFFFFF also becomes 0xFFFF
  // and is caught as kNoOutfit.
  const std::uint16_t outfit = static_cast<std::uint16_t>(r.value().u32() & 0xFFFFu);
  if (outfit == kNoOutfit) return refused("no free outfit");
  return outfit;
}

Status add_outfit_item(std::uint16_t outfit, std::uint32_t item, std::uint32_t variant) {
  NativeArgs args;
  // Item and variant travel in one 64-bit argument, item in the low half: item 0x75549C46 with
  // variant 1 is passed as 0x0000000175549C46.
  args.push_u32(outfit).push(static_cast<std::uint64_t>(item) | (static_cast<std::uint64_t>(variant) << 32));
  auto r = korvex::call_native(g::natives::kAddOutfitItem, args, g::kResultValue);
  if (r.is_error()) return r.release_error();
  if (!r.value().truthy()) return refused("the game has no such item, or it doesn't fit");
  return {};
}

Status request_streaming(std::uint16_t outfit) {
  // This goes through a game function pointer and not a native; a null pointer means the function
  // can't be reached, which is reported as NotInGame.
  auto request = korvex::game_function<g::RequestOutfitStreamingFn>(g::kRequestOutfitStreaming);
  if (request == nullptr) return Error(ErrorKind::NotInGame);
  if (!request(outfit, g::kOutfitStreamingPriority)) return refused("the game won't stream the outfit");
  return {};
}

// Turns an outfit number into the reference that the streaming and apply natives take. Both
// callers ask for it again at each use instead of keeping one.
ErrorOr<g::OutfitRef> outfit_ref(std::uint16_t outfit) {
  NativeArgs args;
  args.push_u32(outfit);
  auto r = korvex::call_native(g::natives::kOutfitRef, args, g::kResultVector);
  if (r.is_error()) return r.release_error();
  return r.value().outfit_ref();
}

// Serves as a wait condition, so an error counts as "not yet": polling goes on until it succeeds
// or the deadline ends it.
bool outfit_streamed(std::uint16_t outfit) {
  auto ref = outfit_ref(outfit);
  if (ref.is_error()) return false;
  NativeArgs args;
  args.push_outfit_ref(ref.value());
  auto r = korvex::call_native(g::natives::kOutfitStreamed, args, g::kResultValue);
  return !r.is_error() && r.value().truthy();
}

// A failed reference, a failed native and a refusal by the game all come back as false;
// equip_native reports each of them as EntityGone.
bool apply_outfit(const g::ScriptHandle& ped, std::uint16_t outfit) {
  auto ref = outfit_ref(outfit);
  if (ref.is_error()) return false;
  NativeArgs args;
  args.push_handle(ped).push_outfit_ref(ref.value()).push_u32(0);
  auto r = korvex::call_native(g::natives::kApplyOutfit, args, g::kResultValue);
  return !r.is_error() && r.value().truthy();
}

// Orders by item, then by variant, so that two lists with the same pairs line up whatever order
// the game stored them in.
bool item_less(const g::OutfitItem& a, const g::OutfitItem& b) {
  return a.item != b.item ? a.item < b.item : a.variant < b.variant;
}

// Compares position by position, so both lists must already be sorted with item_less. Duplicates
// count: {A, A} differs from {A}.
bool same_items(const korvex::Vec<g::OutfitItem>& a, const korvex::Vec<g::OutfitItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].item != b[i].item || a[i].variant != b[i].variant) return false;
  return true;
}

}  // namespace

Status release_outfit(std::uint16_t outfit) {
  NativeArgs args;
  args.push_u32(outfit);
  auto r = korvex::call_native(g::natives::kReleaseOutfit, args, g::kResultNone);
  if (r.is_error()) return r.release_error();
  return {};
}

// On success the caller owns the returned outfit; on each failure after take_outfit it is released
// here.
ErrorOr<std::uint16_t> snapshot_clothes(const korvex::EntityRef& ped) {
  auto taken = take_outfit();
  if (taken.is_error()) return taken.release_error();
  const std::uint16_t outfit = taken.value();
  auto handle = korvex::script_handle(ped);
  if (handle.is_error()) {
    (void)release_outfit(outfit);
    return handle.release_error();
  }
  NativeArgs args;
  args.push_handle(handle.value()).push_u32(outfit);
  auto r = korvex::call_native(g::natives::kCopyPedClothes, args, g::kResultValue);
  // The order of the test matters: the value may be looked at only when the call itself did not
  // fail.
  if (r.is_error() || !r.value().truthy()) {
    (void)release_outfit(outfit);
    if (r.is_error()) return r.release_error();
    return refused("the ped's clothes can't be read");
  }
  return outfit;
}

Status list_outfit_items(std::uint16_t outfit, korvex::Vec<g::OutfitItem>& out) {
  out.clear();
  // The global holds a pointer to the pool. The pool header is then copied, and its record
  // pointer, its capacity and the outfit number are checked before any record address is computed.
  auto cell = korvex::read_game_global<g::OutfitPool*>(g::globals::kOutfitPool);
  if (!cell) return Error(ErrorKind::NotInGame);
  const std::optional<g::OutfitPool> pool = korvex::read_game<g::OutfitPool>(*cell);
  if (!pool || pool->records == nullptr || pool->capacity > g::kMaxOutfitPoolCapacity || outfit >= pool->capacity)
    return korvex::invalid_argument("the outfit is empty");
  // The game holds the lock only while it changes an outfit: try a bounded number of times.
  std::uint32_t* lock = &(*cell)->lock;
  bool locked = false;
  for (std::uint32_t i = 0; i < g::kOutfitLockTries && !locked; ++i) {
    // A failed exchange writes the value it found into `expected`, so it must be reset for each
    // try. Left at 1, the next exchange would match a lock that the game still holds.
    std::uint32_t expected = 0;
    locked = __atomic_compare_exchange_n(lock, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
  }
  if (!locked) return refused("the game's outfit pool stays locked");
  const g::OutfitRecord* record = pool->records + outfit;
  std::uint32_t count = 0;
  bool read = korvex::guarded_copy(&count, &record->item_count, sizeof count);
  // The count comes from game memory and sizes the copy below, so it is cut to what the local
  // array can hold.
  if (read && count > static_cast<std::uint32_t>(g::kMaxOutfitItems)) count = g::kMaxOutfitItems;
  g::OutfitItem items[g::kMaxOutfitItems];
  // Guarded copies return false on a bad read instead of leaving the function, so the lock is
  // released below on success and failure alike.
  read = read && korvex::guarded_copy(items, record->items, sizeof(g::OutfitItem) * count);
  __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
  if (!read) return korvex::invalid_argument("the outfit is empty");
  // The output vector grows only after the unlock, so the game never waits for an allocation made
  // here.
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(items[i]);
  return {};
}

// ---- Equip ----
namespace {

// The state of one equip across frames. An outfit field equal to kNoOutfit means nothing is held.
// `items` first supplies the dressing outfit and later, sorted, is the list the ped's clothes are
// compared with.
struct EquipJob {
  korvex::String label;
  std::uint32_t item = 0;
  std::uint16_t snapshot = kNoOutfit;
  std::uint16_t dressing = kNoOutfit;
  g::ScriptHandle ped{0, 0};
  korvex::Vec<g::OutfitItem> items;
  std::uint64_t deadline = 0;
};
using SharedJob = std::shared_ptr<EquipJob>;

// Resetting both fields makes a second call harmless: it finds nothing left to release.
void release_held(EquipJob& job) {
  if (job.snapshot != kNoOutfit) (void)release_outfit(job.snapshot);
  if (job.dressing != kNoOutfit) (void)release_outfit(job.dressing);
  job.snapshot = kNoOutfit;
  job.dressing = kNoOutfit;
}

// The single end of every equip.
void report(EquipJob& job, const Status& outcome) {
  // Releasing first covers success and failure alike, including a job that stopped after taking
  // only one of its outfits.
  release_held(job);
  if (!outcome.is_error()) {
    (void)korvex::show_notification(korvex::format("Equipped native neckwear: {}", job.label));
    return;
  }
  const korvex::String why = outcome.error().display();
  korvex::log("neckties: native equip failed ({:#010X}): {}", job.item, why);
  (void)korvex::show_notification(korvex::format("Couldn't equip {}: {}", job.label, why));
}

// Steps 1-7 of the equip, in the calling frame.
Status start_equip(EquipJob& job, const korvex::EntityRef& ped, std::uint32_t variant) {
  // Each outfit is stored in the job as soon as it is taken. When a later TRY leaves early, report
  // can therefore still release what was acquired.
  job.snapshot = TRY(snapshot_clothes(ped));
  TRY(add_outfit_item(job.snapshot, job.item, variant));
  job.ped = TRY(korvex::script_handle(ped));
  // The list is read back after the game accepted the piece, so the game's own result is what gets
  // copied and later compared.
  TRY(list_outfit_items(job.snapshot, job.items));
  if (job.items.empty()) return korvex::invalid_argument("the outfit is empty");
  job.dressing = TRY(take_outfit());
  for (const g::OutfitItem& pair : job.items) TRY(add_outfit_item(job.dressing, pair.item, pair.variant));
  TRY(request_streaming(job.dressing));
  return {};
}

// The handle is resolved to an entity again on each poll, since the ped may have gone meanwhile.
// Any failure counts as "not yet wearing it" and leaves the decision to the deadline.
bool ped_wears(const EquipJob& job) {
  g::EntityRecord* entity = korvex::entity_of_handle(job.ped);
  if (entity == nullptr) return false;
  auto ref = korvex::entity_ref(korvex::PoolKind::Peds, entity);
  if (!ref) return false;
  // Each poll borrows a temporary outfit for the current clothes and gives it back before the
  // listing result is examined, so a failed listing leaks nothing.
  auto temp = snapshot_clothes(*ref);
  if (temp.is_error()) return false;
  korvex::Vec<g::OutfitItem> now;
  Status listed = list_outfit_items(temp.value(), now);
  (void)release_outfit(temp.value());
  if (listed.is_error()) return false;
  std::sort(now.begin(), now.end(), item_less);
  return same_items(now, job.items);
}

void start_change_check(korvex::RunContext& ctx, SharedJob job) {
  // The change check gets a full deadline of its own; time spent on streaming isn't deducted.
  // Starting at 50000 ms, it ends at 60000 ms.
  job->deadline = ctx.now_ms + korvex::kWaitDeadlineMs;
  korvex::wait_until(
      ctx, job->deadline, korvex::kWaitIntervalMs, [job](korvex::RunContext&) { return ped_wears(*job); },
      refused("the ped didn't change in time"),
      [job](korvex::RunContext&, Status outcome) -> Status {
        report(*job, outcome);
        return {};
      });
}

}  // namespace

void equip_native(korvex::RunContext& ctx, const korvex::EntityRef& ped, std::uint32_t item, std::uint32_t variant,
                  korvex::String label) {
  // Both lambdas below hold a copy of this pointer, which keeps the job and its outfits' numbers
  // available after this function has returned.
  SharedJob job = std::make_shared<EquipJob>();
  job->label = static_cast<korvex::String&&>(label);
  job->item = item;
  Status started = start_equip(*job, ped, variant);
  if (started.is_error()) {
    // A failure before the first wait is reported at once and schedules nothing, which keeps it at
    // one report per equip.
    report(*job, started);
    return;
  }
  job->deadline = ctx.now_ms + korvex::kWaitDeadlineMs;
  korvex::wait_until(
      ctx, job->deadline, korvex::kWaitIntervalMs,
      [job](korvex::RunContext&) { return outfit_streamed(job->dressing); },
      refused("the outfit didn't stream in in time"),
      [job](korvex::RunContext& next, Status outcome) -> Status {
        if (outcome.is_error()) {
          report(*job, outcome);
          return {};
        }
        if (!apply_outfit(job->ped, job->dressing)) {
          report(*job, Error(ErrorKind::EntityGone));
          return {};
        }
        // Sorting is left until now because the dressing outfit was filled in the game's order;
        // from here on the list is only compared, and same_items needs it sorted.
        std::sort(job->items.begin(), job->items.end(), item_less);
        // Uses the context handed to this later run; the one from the original call is not
        // captured.
        start_change_check(next, job);
        return {};
      });
}

Status remove_native(const korvex::EntityRef& ped, std::uint32_t item) {
  if (item == 0) return {};
  g::ScriptHandle handle = TRY(korvex::script_handle(ped));
  NativeArgs args;
  args.push_handle(handle).push_u32(item);
  auto r = korvex::call_native(g::natives::kRemovePedItem, args, g::kResultValue);
  if (r.is_error()) return r.release_error();
  if (r.value().truthy()) {
    // The handle is asked for again after the removal; if the ped has gone by then, the error is
    // returned although the item is already off.
    g::ScriptHandle again = TRY(korvex::script_handle(ped));
    NativeArgs follow;
    follow.push_handle(again);
    auto f = korvex::call_native(g::natives::kAfterItemRemoval, follow, g::kResultNone);
    if (f.is_error()) return f.release_error();
  }
  return {};
}

}  // namespace neckties
