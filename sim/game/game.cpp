/*
 * Builds a simulated game inside a reserved range laid out like the game's image, so that code
 * working from fixed offsets finds pools, globals, functions and headers where it expects them.
 * The constructor carves records out of an arena, points the globals at them, then writes code
 * stubs, import cells and headers. A native's stub passes its NativeEntry to dispatch, which runs
 * the handler; plain functions jump to trampolines that find the game through g_active. Streaming,
 * applied clothes and language delays progress only in advance_frame.
 */
#include "sim/game/game.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "sim/game/address_space.h"
#include "sim/game/import_cells.h"
#include "sim/game/pe_image.h"

namespace sim {

namespace g = korvex::game;

namespace {

// Set by the constructor and cleared by the destructor. The plain function trampolines receive no
// game pointer and depend on it.
Game* g_active = nullptr;

// Image layout (RVAs).
constexpr std::uint32_t kTextStart = 0x1000;
constexpr std::uint32_t kTextEnd = g::kBuiltinCodeEnd;
constexpr std::uint32_t kLoaderSection = 0x5F41000;
constexpr std::uint32_t kRdata = 0x5F42000;
constexpr std::uint32_t kData = 0x6B00000;
// The arena spans 0x60000 bytes, 384 KiB, which all pools and records share; arena() throws once
// it is used up.
constexpr std::uint32_t kArenaStart = 0xAB60000;
constexpr std::uint32_t kArenaEnd = 0xABC0000;
constexpr std::uint32_t kPdata = g::kBuiltinFunctionTable;
// Room for 16384 entries of 12 bytes; rebuild_function_table throws beyond that.
constexpr std::uint32_t kPdataSize = 0x30000;

constexpr std::uint32_t kPedCapacity = 128;
// Also the size of each ped's slice in the shared bone arrays; rebuild_skeleton leaves out bones
// beyond it.
constexpr std::uint32_t kBonesPerPed = 8;
constexpr std::uint32_t kBuildingCapacity = 16;
constexpr std::uint32_t kOutfitMax = 64;
// The rest of the low half is the pool index shifted by 8 bits and the slot's generation in the
// low byte: ped 3 of generation 2 is 0x5045440000000302.
constexpr std::uint64_t kPedHandleTag = 0x5045440000000000ull;  // "PED" in the top bytes
// The high half of every ped handle; ped_of_handle rejects any other value.
constexpr std::uint64_t kHandleHi = 0x4B52565800000001ull;

constexpr std::uint32_t kBoneRoot = 0x00000000;
constexpr std::uint32_t kBoneHead = 0x796E;
constexpr std::uint32_t kBonePelvis = 0x2E28;

void put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// An argument the caller did not pass reads as 0 instead of whatever the slot happens to hold.
std::uint64_t arg(const g::NativeContext& c, std::uint32_t i) { return i < c.arg_count ? c.args[i] : 0; }

// Returns the bit pattern, not a converted number: 1.0f comes back as 0x3F800000.
void result_float(g::NativeContext& c, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  c.results[0] = bits;
}

// The three floats are packed back to back as 12 bytes.
void result_vector(g::NativeContext& c, Vec3f v) { std::memcpy(c.results, &v, 12); }

// ---- trampolines: the platform's convention, reaching the one live game.
void native_trampoline(g::NativeContext* context, Game::NativeEntry* entry) { entry->game->dispatch(context, entry); }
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

// The functions are installed as untyped addresses, so these checks are what ties their signatures
// to the types callers use.
static_assert(std::is_same_v<decltype(&t_entity_to_handle), g::EntityToHandleFn>);
static_assert(std::is_same_v<decltype(&t_handle_to_entity), g::HandleToEntityFn>);
static_assert(std::is_same_v<decltype(&t_skeleton_of), g::SkeletonOfFn>);
static_assert(std::is_same_v<decltype(&t_request_streaming), g::RequestOutfitStreamingFn>);
static_assert(std::is_same_v<decltype(&t_show_notification), g::ShowNotificationFn>);
static_assert(std::is_same_v<decltype(&t_set_language), g::SetGameLanguageFn>);

// The native handler stub. The first argument (the context) is moved into rcx where the
// platform passes it elsewhere, so that the compare reads the context's argument count exactly
// as the game's handlers do; the entry goes in the second argument register.
std::vector<std::uint8_t> native_stub(std::uint64_t hash, const void* entry, const void* dispatch, StubShape shape) {
  std::vector<std::uint8_t> c;
  // Appends the value low byte first, as x86 immediates are stored.
  auto imm64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
#if defined(_WIN32)
  // Three bytes long like the mov on the other platform, so every later offset in the stub is the
  // same on both.
  c.insert(c.end(), {0x0F, 0x1F, 0x00});  // nop (the context already is in rcx)
  const std::uint8_t second_arg = 0xBA;   // mov rdx, imm64
#else
  c.insert(c.end(), {0x48, 0x89, 0xF9});  // mov rcx, rdi
  const std::uint8_t second_arg = 0xBE;   // mov rsi, imm64
#endif
  c.insert(c.end(), {0x83, 0x79, 0x10, 0x00});  // cmp dword [rcx+0x10], 0
  std::size_t jump_at;
  if (shape == StubShape::ShortJump) {
    jump_at = c.size();
    // The distance is a placeholder, filled in once the position of the sign path is known.
    c.insert(c.end(), {0x78, 0x00});  // js rel8
  } else {
    c.insert(c.end(), {0x0F, 0x1F, 0x00});  // nop
    jump_at = c.size();
    c.insert(c.end(), {0x0F, 0x88, 0, 0, 0, 0});  // js rel32
  }
  // Both paths meet here: a count of zero or more falls through from the js, and the sign path
  // jumps back.
  const std::size_t body = c.size();
  c.insert(c.end(), {0x48, second_arg});
  imm64(reinterpret_cast<std::uintptr_t>(entry));
  c.insert(c.end(), {0x49, 0xBB});  // mov r11, imm64
  imm64(reinterpret_cast<std::uintptr_t>(dispatch));
  // r11 is a scratch register in both calling conventions. A jump rather than a call leaves the
  // caller's return address in place, so the dispatcher returns straight to the caller.
  c.insert(c.end(), {0x41, 0xFF, 0xE3});  // jmp r11
  c.push_back(0xCC);
  const std::size_t sign_path = c.size();
  // The hash appears in the code just here, on the path the js leads to; ordinary calls do not run
  // it.
  c.insert(c.end(), {0x48, 0xB8});  // mov rax, hash
  imm64(hash);
  c.push_back(0xEB);  // jmp body
  // Counted from the end of the jump, one byte past the one being added. In the short form body is
  // 9 and the jump ends at 45, giving -36.
  c.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(body) - static_cast<int>(c.size() + 1))));
  if (shape == StubShape::ShortJump) {
    // Also counted from the end of the instruction: the short js ends at 9 and the sign path
    // starts at 33, giving 24.
    c[jump_at + 1] = static_cast<std::uint8_t>(sign_path - (jump_at + 2));
  } else {
    const auto disp = static_cast<std::int32_t>(sign_path - (jump_at + 6));
    std::memcpy(&c[jump_at + 2], &disp, 4);
  }
  while (c.size() < 80) c.push_back(0xCC);
  return c;
}

// Loads the full 64-bit address, so the target may lie at any distance from the image, which a
// 32-bit relative jump could not promise. The 13 bytes of code are padded to 16.
std::vector<std::uint8_t> jump_stub(const void* target) {
  std::vector<std::uint8_t> c = {0x49, 0xBB};
  for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(target) >> (8 * i)));
  c.insert(c.end(), {0x41, 0xFF, 0xE3});
  while (c.size() < 16) c.push_back(0xCC);
  return c;
}

// Heading is in radians. At 0, right is +x and forward is +y; a quarter turn makes forward -x.
void axes_of(float heading, g::EntityRecord* e) {
  const float c = std::cos(heading), s = std::sin(heading);
  e->right = {c, s, 0, 0};
  e->forward = {-s, c, 0, 0};
  e->up = {0, 0, 1, 0};
}

// Splits x and y into a sector number and an offset within it. Rounding down keeps offsets
// non-negative west and south of the origin: x = -1 gives sector -1 and an offset of the sector
// size less 1. The sector number must fit in 16 bits. ped_position does the reverse.
g::SectorPosition encode(Vec3f p) {
  g::SectorPosition out{};
  const float sx = std::floor(p.x / g::kSectorSize), sy = std::floor(p.y / g::kSectorSize);
  out.sector_x = static_cast<std::int16_t>(sx);
  out.sector_y = static_cast<std::int16_t>(sy);
  out.offset_x = p.x - sx * g::kSectorSize;
  out.offset_y = p.y - sy * g::kSectorSize;
  out.z = p.z;
  return out;
}

// Worn by a ped spawned without clothes of its own. The constructor also puts these items in the
// catalogue, so they can be added to outfits.
const std::vector<g::OutfitItem>& default_clothes() {
  static const std::vector<g::OutfitItem> clothes = {{0x10000001, 0}, {0x10000002, 0}, {0x10000003, 1}};
  return clothes;
}

// Feeds both the catalogue and is_neckwear, so an id added here can be put in outfits and is
// recognised as neckwear at once.
constexpr std::uint32_t kNeckwear[] = {
    0x75549C46, 0x196F5A4F, 0xAF70107C, 0x7F47B02C, 0x222EEBD6, 0x6412F9C3, 0xFFAC26C9, 0x0EFB4F91,
    0xF6B914EB, 0x8CDECB5A, 0xEDF08352, 0x1C06834B, 0x41803DEF, 0x3874B7F7, 0x572082D2, 0xF454BFE1,
    0x0EB4140C, 0x2C072DCD, 0x19508860, 0x522CBA69, 0x87C12591, 0x33B535E4, 0x83E2D60A, 0x21679149,
    0xC3A087DC, 0xEDC7B304, 0x1553821F, 0x80C75958, 0x9305FDD5, 0x37C2C754,
};

}  // namespace

Game* Game::active() { return g_active; }

Game::Game(SandboxFs* fs) : fs_(fs) {
  // Checked before anything is taken, so a refused second game leaves the first untouched.
  if (g_active != nullptr) throw std::logic_error("sim::Game: only one simulated game at a time");
  image_ = static_cast<std::uint8_t*>(reserve_executable(g::kImageSize));
  if (image_ == nullptr) throw std::runtime_error("sim::Game: cannot reserve the game's address range");
  // Set once the range is held, so a failed reservation leaves the place free for another attempt.
  g_active = this;
  arena_used_ = kArenaStart;

  // Pools and records.
  ped_pool_ = reinterpret_cast<g::PoolRecord*>(arena(sizeof(g::PoolRecord)));
  ped_entries_ = reinterpret_cast<g::EntityRecord**>(arena(sizeof(void*) * kPedCapacity));
  ped_flags_ = arena(kPedCapacity);
  peds_ = reinterpret_cast<g::PedRecord*>(arena(sizeof(g::PedRecord) * kPedCapacity));
  skeletons_ = reinterpret_cast<g::Skeleton*>(arena(sizeof(g::Skeleton) * kPedCapacity));
  bone_tags_ = reinterpret_cast<g::BoneTag*>(arena(sizeof(g::BoneTag) * kPedCapacity * kBonesPerPed));
  bone_transforms_ = reinterpret_cast<g::BoneTransform*>(arena(sizeof(g::BoneTransform) * kPedCapacity * kBonesPerPed));
  std::memset(ped_flags_, g::kPoolSlotFree, kPedCapacity);
  *ped_pool_ = g::PoolRecord{ped_entries_, ped_flags_, kPedCapacity, 0};
  // Host-side state for which the image has no field, such as pending clothes and the bone map,
  // indexed by ped id like the records.
  slots_.resize(kPedCapacity);

  building_pool_ = reinterpret_cast<g::PoolRecord*>(arena(sizeof(g::PoolRecord)));
  building_entries_ = reinterpret_cast<g::EntityRecord**>(arena(sizeof(void*) * kBuildingCapacity));
  building_flags_ = arena(kBuildingCapacity);
  buildings_ = reinterpret_cast<g::EntityRecord*>(arena(sizeof(g::EntityRecord) * kBuildingCapacity));
  std::memset(building_flags_, g::kPoolSlotFree, kBuildingCapacity);
  *building_pool_ = g::PoolRecord{building_entries_, building_flags_, kBuildingCapacity, 0};

  outfit_pool_ = reinterpret_cast<g::OutfitPool*>(arena(sizeof(g::OutfitPool)));
  // Memory for the maximum of 64 records is taken although the pool opens with 32, so
  // set_outfit_capacity can raise the limit without moving records.
  auto* records = reinterpret_cast<g::OutfitRecord*>(arena(sizeof(g::OutfitRecord) * kOutfitMax));
  *outfit_pool_ = g::OutfitPool{0, 32, records};

  feed_ = reinterpret_cast<g::NotificationFeed*>(arena(sizeof(g::NotificationFeed)));
  language_table_ = reinterpret_cast<g::GameLanguageTable*>(arena(sizeof(g::GameLanguageTable)));

  *at<g::PoolRecord*>(g::globals::kPedPool) = ped_pool_;
  *at<g::PoolRecord*>(g::globals::kBuildingPool) = building_pool_;
  *at<g::OutfitPool*>(g::globals::kOutfitPool) = outfit_pool_;
  *at<g::NotificationFeed*>(g::globals::kNotificationFeed) = feed_;
  auto* controls = at<g::ControlActionTable>(g::globals::kControlActions);
  for (int i = 0; i < g::kControlActionCount; ++i) controls->hashes[i] = control_hash(i);

  // The second argument is the number of variants, so variants 0 to 3 are accepted.
  for (const g::OutfitItem& item : default_clothes()) add_catalogue_item(item.item, 4);
  for (std::uint32_t id : kNeckwear) add_catalogue_item(id, 4);

  std::memcpy(at<std::uint8_t>(g::kLanguageCodeCheck), g::kLanguageCodeBytes, sizeof g::kLanguageCodeBytes);
  // A language's index is its position in this list, and index 0 is current. "ru" is in the table
  // but marked as not offered.
  set_languages({{"en"}, {"fr"}, {"it"}, {"de"}, {"es"}, {"pt-BR"}, {"pl"}, {"ru", false}, {"ko"}, {"zh-TW"},
                 {"ja"}, {"zh-CN"}},
                0);
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->switchable = 1;

  install_natives();
  install_import_cells();
  // Comes last because the headers state the size of the function table, which grew with every
  // stub written above.
  write_headers();
}

Game::~Game() {
  // The entries must live as long as the stubs, which hold their raw addresses.
  for (NativeEntry* e : entries_) delete e;
  release_range(image_, g::kImageSize);
  if (g_active == this) g_active = nullptr;
}

std::uint8_t* Game::arena(std::size_t bytes, std::size_t align) {
  // Rounds up to a multiple of `align`, which must be a power of two: with 16, 0xAB60005 becomes
  // 0xAB60010.
  arena_used_ = (arena_used_ + align - 1) & ~(align - 1);
  if (arena_used_ + bytes > kArenaEnd) throw std::runtime_error("sim::Game: arena full");
  // Handed out without clearing, since the reserved range starts zero-filled and the arena does
  // not take blocks back.
  std::uint8_t* p = image_ + arena_used_;
  arena_used_ += bytes;
  return p;
}

void Game::write_headers() {
  pe::ImageSpec spec;
  spec.timestamp = g::kMeasuredTimestamp;
  spec.size_of_image = g::kImageSize;
  spec.exception_rva = kPdata;
  // Each entry takes 12 bytes, so 100 functions give a directory of 1200 bytes.
  spec.exception_size = static_cast<std::uint32_t>(table_.size() * 12);
  spec.sections = {
      {".text", kTextStart, kTextEnd - kTextStart, pe::kCode | pe::kExecute | pe::kRead},
      {".krvex0", kLoaderSection, 0x1000, pe::kCode | pe::kExecute | pe::kRead},
      {".rdata", kRdata, kData - kRdata, pe::kData | pe::kRead},
      {".data", kData, kPdata - kData, pe::kData | pe::kRead | pe::kWrite},
      {".pdata", kPdata, kPdataSize, pe::kData | pe::kRead},
  };
  pe::write_headers(image_, spec);
}

// Copies the code into the image and lists its range as a function, so that table lookups find it.
// Nothing is written or listed when the bytes would pass the image's end.
void Game::write_code(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  if (offset + bytes.size() > g::kImageSize) throw std::out_of_range("sim::Game: code outside the image");
  std::memcpy(image_ + offset, bytes.data(), bytes.size());
  table_.emplace_back(offset, static_cast<std::uint32_t>(offset + bytes.size()));
  rebuild_function_table();
}

void Game::add_table_entry(std::uint32_t start, std::uint32_t end) {
  table_.emplace_back(start, end);
  rebuild_function_table();
}

void Game::rebuild_function_table() {
  if (table_.size() * 12 > kPdataSize) throw std::runtime_error("sim::Game: function table full");
  // Sorts a copy and leaves table_ in the order of adding. Lookups in an x64 function table expect
  // entries ordered by start address; equal starts keep the order they were added in.
  auto sorted = table_;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::uint8_t* t = image_ + kPdata;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::memcpy(t + i * 12, &sorted[i].first, 4);
    std::memcpy(t + i * 12 + 4, &sorted[i].second, 4);
    // The third field, the unwind data's address, is left at zero.
    std::memset(t + i * 12 + 8, 0, 4);
  }
  // The first header byte is 'M' once the constructor has written the headers. From then on each
  // added function rewrites them to keep the table size right; before that the constructor's last
  // step does it.
  if (image_[0] == 'M') write_headers();
}

std::uint32_t Game::function_table_offset() const { return kPdata; }

void Game::add_native(std::uint32_t offset, std::uint64_t hash, NativeFn fn, StubShape shape) {
  // Allocated on its own because the stub embeds its address; entries held by value in a vector
  // would move when it grows.
  auto* entry = new NativeEntry{this, hash, std::move(fn)};
  entries_.push_back(entry);
  write_code(offset, native_stub(hash, entry, reinterpret_cast<const void*>(&native_trampoline), shape));
  natives_.push_back({offset, hash});
}

void Game::add_function(std::uint32_t offset, const void* target) { write_code(offset, jump_stub(target)); }

// Bytes not set below stay zero. The import cells fill the tail: 12 offsets of 4 bytes from 228 to
// 276.
std::vector<std::uint8_t> Game::game_table() const {
  std::vector<std::uint8_t> t(276, 0);
  std::memcpy(t.data(), "KRVXGTB1", 8);
  const std::uint32_t version = 1, start = kTextStart, end = kTextEnd, table = kPdata;
  // Taken at the time of the call, so a table fetched earlier does not count functions added
  // since.
  const auto count = static_cast<std::uint32_t>(table_.size());
  std::memcpy(&t[8], &version, 4);
  std::memcpy(&t[24], &start, 4);
  std::memcpy(&t[28], &end, 4);
  std::memcpy(&t[32], &table, 4);
  std::memcpy(&t[36], &count, 4);
  std::memcpy(&t[228], g::kImportCells, sizeof g::kImportCells);
  return t;
}

int Game::native_calls(std::uint64_t hash) const {
  auto it = calls_.find(hash);
  return it == calls_.end() ? 0 : it->second;
}

void Game::dispatch(g::NativeContext* context, NativeEntry* entry) {
  // Counted before the handler runs, so calls whose arguments it refuses count too.
  ++calls_[entry->hash];
  entry->fn(*context);
}

void Game::install_natives() {
  namespace n = g::natives;
  // These go through plain jump stubs and not through dispatch, so native_calls does not see them.
  add_function(g::kEntityToHandle, reinterpret_cast<const void*>(&t_entity_to_handle));
  add_function(g::kHandleToEntity, reinterpret_cast<const void*>(&t_handle_to_entity));
  add_function(g::kSkeletonOf, reinterpret_cast<const void*>(&t_skeleton_of));
  add_function(g::kRequestOutfitStreaming, reinterpret_cast<const void*>(&t_request_streaming));
  add_function(g::kShowNotification, reinterpret_cast<const void*>(&t_show_notification));
  add_function(g::kSetGameLanguage, reinterpret_cast<const void*>(&t_set_language));

  add_native(n::kTakeOutfit.offset, n::kTakeOutfit.hash, [this](g::NativeContext& c) {
    lock_outfits();
    // Remains the answer when every outfit is in use; otherwise the lowest free number replaces
    // it.
    c.results[0] = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < outfit_pool_->capacity; ++i) {
      g::OutfitRecord& r = outfit_pool_->records[i];
      if (r.in_use) continue;
      r.in_use = 1;
      // Raised at each taking, so references made for an earlier holder of this number no longer
      // match.
      r.generation++;
      r.item_count = 0;
      r.stream_state = 0;
      c.results[0] = i;
      break;
    }
    unlock_outfits();
  });
  add_native(n::kCopyPedClothes.offset, n::kCopyPedClothes.hash, [this](g::NativeContext& c) {
    auto ped = ped_of_handle(arg(c, 0), arg(c, 1));
    g::OutfitRecord* r = outfit(static_cast<std::uint32_t>(arg(c, 2)));
    // Failure is the answer until the work is done, so the early return below needs no result of
    // its own.
    c.results[0] = 0;
    if (!ped || r == nullptr) return;
    // Locked after the checks, so no early return can leave the lock held.
    lock_outfits();
    const auto& clothes = slots_[*ped].clothes;
    r->item_count = static_cast<std::uint32_t>(std::min<std::size_t>(clothes.size(), g::kMaxOutfitItems));
    std::copy_n(clothes.begin(), r->item_count, r->items);
    unlock_outfits();
    c.results[0] = 1;
  }, StubShape::NearJump);
  add_native(n::kAddOutfitItem.offset, n::kAddOutfitItem.hash, [this](g::NativeContext& c) {
    g::OutfitRecord* r = outfit(static_cast<std::uint32_t>(arg(c, 0)));
    const std::uint64_t packed = arg(c, 1);
    // The item is in the low 32 bits and the variant in the high ones: 0x0000000210000001 is
    // variant 2 of item 0x10000001.
    const g::OutfitItem item{static_cast<std::uint32_t>(packed), static_cast<std::uint32_t>(packed >> 32)};
    c.results[0] = 0;
    auto known = catalogue_.find(item.item);
    // The catalogue stores a count, so an item with 4 variants refuses variant 4.
    if (r == nullptr || known == catalogue_.end() || item.variant >= known->second) return;
    lock_outfits();
    bool placed = false;
    for (std::uint32_t i = 0; i < r->item_count; ++i)
      if (r->items[i].item == item.item) {
        // An item already in the outfit just changes its variant, so adding it twice takes one
        // place.
        r->items[i].variant = item.variant;
        placed = true;
      }
    // A new item for a full outfit is not placed, and the native answers 0.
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
    // The generation is left as it is; the next taking counts on from it.
    r->in_use = 0;
    r->stream_state = 0;
    r->item_count = 0;
    unlock_outfits();
    // Drops a streaming countdown still running; otherwise it would later mark the number's next
    // holder as streamed in.
    streaming_left_.erase(static_cast<std::uint32_t>(arg(c, 0)));
  });
  add_native(n::kOutfitRef.offset, n::kOutfitRef.hash, [this](g::NativeContext& c) {
    const auto number = static_cast<std::uint32_t>(arg(c, 0));
    g::OutfitRecord* r = outfit(number);
    if (r == nullptr) return;
    const g::OutfitRef ref{number, r->generation, g::kOutfitRefTag};
    std::memcpy(c.results, &ref, sizeof ref);
  }, StubShape::NearJump);
  // A reference spans two arguments: the number in the low half and the generation in the high
  // half of the first, the tag in the second. A released outfit or a stale generation gives null.
  auto outfit_of_ref = [this](const g::NativeContext& c, std::uint32_t i) -> g::OutfitRecord* {
    const std::uint64_t a = arg(c, i), b = arg(c, i + 1);
    const auto number = static_cast<std::uint32_t>(a);
    g::OutfitRecord* r = outfit(number);
    if (r == nullptr || static_cast<std::uint32_t>(a >> 32) != r->generation ||
        static_cast<std::uint32_t>(b) != g::kOutfitRefTag)
      return nullptr;
    return r;
  };
  add_native(n::kOutfitStreamed.offset, n::kOutfitStreamed.hash, [outfit_of_ref](g::NativeContext& c) {
    g::OutfitRecord* r = outfit_of_ref(c, 0);
    c.results[0] = (r != nullptr && r->stream_state == 2) ? 1 : 0;
  });
  add_native(n::kApplyOutfit.offset, n::kApplyOutfit.hash, [this, outfit_of_ref](g::NativeContext& c) {
    auto ped = ped_of_handle(arg(c, 0), arg(c, 1));
    g::OutfitRecord* r = outfit_of_ref(c, 2);
    c.results[0] = 0;
    // The outfit must have finished streaming; ped_refuses_ makes the native fail even when
    // everything else is right.
    if (!ped || r == nullptr || r->stream_state != 2 || ped_refuses_) return;
    // The items are copied, so the caller may release the outfit right away.
    slots_[*ped].pending_clothes = std::vector<g::OutfitItem>(r->items, r->items + r->item_count);
    // The clothes change during the next advance_frame, not within this call.
    slots_[*ped].pending_frames = 1;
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
    // Takes effect at once, unlike applying an outfit. Clothes still pending are not touched and
    // will replace the whole list.
    clothes.erase(it);
    c.results[0] = 1;
  });
  add_native(n::kAfterItemRemoval.offset, n::kAfterItemRemoval.hash, [this](g::NativeContext& c) {
    // Counts calls made with the handle of a live ped; others are ignored.
    if (ped_of_handle(arg(c, 0), arg(c, 1))) ++after_removal_calls_;
  });
  add_native(n::kClockHour.offset, n::kClockHour.hash,
             [this](g::NativeContext& c) { c.results[0] = static_cast<std::uint32_t>(hour_); });
  add_native(n::kClockMinute.offset, n::kClockMinute.hash,
             [this](g::NativeContext& c) { c.results[0] = static_cast<std::uint32_t>(minute_); });
  add_native(n::kCameraPosition.offset, n::kCameraPosition.hash,
             [this](g::NativeContext& c) { result_vector(c, camera_position_); });
  add_native(n::kCameraRotation.offset, n::kCameraRotation.hash, [this](g::NativeContext& c) {
    // For any other first argument the result slots keep what they held.
    if (arg(c, 0) == 2) result_vector(c, camera_rotation_);
  }, StubShape::NearJump);
  add_native(n::kCameraFov.offset, n::kCameraFov.hash, [this](g::NativeContext& c) { result_float(c, camera_fov_); });
  add_native(n::kDisableControl.offset, n::kDisableControl.hash, [this](g::NativeContext& c) {
    // Collected until advance_frame moves the set to disabled_last_. A zero third argument leaves
    // the control alone.
    if (arg(c, 2) != 0) disabled_now_.insert(static_cast<std::uint32_t>(arg(c, 1)));
  });
}

void Game::install_import_cells() {
  void* functions[12] = {};
  // Entries that are not filled in stay null and are written to their cells as zero.
  fill_import_cells(*this, functions);
  for (int i = 0; i < 12; ++i) put64(image_ + g::kImportCells[i], reinterpret_cast<std::uintptr_t>(functions[i]));
}

// ---- peds

PedId Game::spawn_ped(const PedOptions& o) {
  // Takes the lowest free slot, so an id is used again after remove_ped; the generation tells the
  // two peds apart.
  for (PedId i = 0; i < kPedCapacity; ++i) {
    if (slots_[i].used) continue;
    PedSlot& slot = slots_[i];
    // Clears what the slot's previous ped left behind, including bones and pending clothes.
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
    if (o.skeleton != SkeletonKind::None) {
      slot.bones[kBoneRoot] = {0, 0, 0};
      slot.bones[kBonePelvis] = {0, 0, 0.95f};
      slot.bones[g::kBoneNeckA] = {0, 0.04f, 1.55f};
      slot.bones[g::kBoneNeckB] = {0, 0.06f, 1.45f};
      if (o.skeleton == SkeletonKind::ThreeNeckBones) slot.bones[g::kBoneNeckC] = {0, 0.02f, 1.35f};
      slot.bones[kBoneHead] = {0, 0.03f, 1.68f};
    }
    rebuild_skeleton(i);
    // Counts on from the slot's last generation and wraps within the mask, so old handles stop
    // matching. Storing it without the free mark also makes the slot live.
    const std::uint8_t generation = static_cast<std::uint8_t>(((ped_flags_[i] & g::kPoolGenerationMask) + 1) & g::kPoolGenerationMask);
    ped_entries_[i] = &p.entity;
    ped_flags_[i] = generation;
    ped_pool_->in_use++;
    return i;
  }
  throw std::runtime_error("sim::Game: ped pool full");
}

void Game::remove_ped(PedId id) {
  if (id >= kPedCapacity || !slots_[id].used) return;
  slots_[id].used = false;
  // Sets the free mark but keeps the generation for the next spawn. The entry pointer stays in the
  // pool, so readers have to look at the flag first.
  ped_flags_[id] |= g::kPoolSlotFree;
  ped_pool_->in_use--;
  // The player global must not go on pointing at a ped that is gone.
  if (*at<g::PedRecord*>(g::globals::kLocalPlayerPed) == &peds_[id]) *at<g::PedRecord*>(g::globals::kLocalPlayerPed) = nullptr;
}

void Game::move_ped(PedId id, Vec3f position) { peds_[id].entity.position = encode(position); }
void Game::turn_ped(PedId id, float heading) { axes_of(heading, &peds_[id].entity); }

void Game::set_bone(PedId id, std::uint32_t tag, Vec3f pos) {
  slots_[id].bones[tag] = pos;
  // A ped spawned without a skeleton gains one with its first bone; otherwise skeleton_of would go
  // on answering null.
  if (slots_[id].skeleton_kind == SkeletonKind::None) slots_[id].skeleton_kind = SkeletonKind::NoSpareBone;
  rebuild_skeleton(id);
}

void Game::remove_bone(PedId id, std::uint32_t tag) {
  slots_[id].bones.erase(tag);
  rebuild_skeleton(id);
}

// Rewrites the ped's slices of the bone arrays from its bone map, so it has to run after every
// change to that map.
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
    // An identity matrix; the bone's position then goes into elements 12 to 14.
    t.m[0] = t.m[5] = t.m[10] = t.m[15] = 1;
    t.m[12] = pos.x;
    t.m[13] = pos.y;
    t.m[14] = pos.z;
    // Filled from the end of the slice: 5 bones take places 7 down to 3, and the skeleton's tag
    // pointer below starts at place 3.
    tags[kBonesPerPed - 1 - n] = {tag, n};
    ++n;
  }
  s = g::Skeleton{tags + (kBonesPerPed - n), transforms, n, n};
}

void Game::set_local_player(std::optional<PedId> id) {
  *at<g::PedRecord*>(g::globals::kLocalPlayerPed) = id ? &peds_[*id] : nullptr;
}

// Null just for an id out of range; a removed ped's record is still returned.
g::PedRecord* Game::ped(PedId id) const { return id < kPedCapacity ? &peds_[id] : nullptr; }

Vec3f Game::ped_position(PedId id) const {
  const g::SectorPosition& p = peds_[id].entity.position;
  return {p.sector_x * g::kSectorSize + p.offset_x, p.sector_y * g::kSectorSize + p.offset_y, p.z};
}

std::vector<g::OutfitItem> Game::ped_clothes(PedId id) const { return slots_[id].clothes; }

g::ScriptHandle Game::handle_of(PedId id) const {
  g::ScriptHandle h{0, 0};
  entity_to_handle(&peds_[id].entity, &h);
  return h;
}

std::uint32_t Game::spawn_building(Vec3f position) {
  if (building_count_ >= kBuildingCapacity) throw std::runtime_error("sim::Game: building pool full");
  // Buildings are not removed, so the running count doubles as the next free index.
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

g::ModelRecord* Game::model_record(std::uint64_t model) {
  // One record serves all peds of a model, so repeated spawns do not use up the arena.
  auto it = models_.find(model);
  if (it != models_.end()) return it->second;
  auto* m = reinterpret_cast<g::ModelRecord*>(arena(sizeof(g::ModelRecord)));
  m->model_id = model;
  m->model_type = g::kModelTypePed;
  models_[model] = m;
  return m;
}

std::optional<PedId> Game::ped_of_handle(std::uint64_t lo, std::uint64_t hi) const {
  // The high half must match exactly and the top three bytes of the low half must be the tag,
  // before the index is trusted to mean anything.
  if (hi != kHandleHi || (lo & 0xFFFFFF0000000000ull) != kPedHandleTag) return std::nullopt;
  const auto index = static_cast<PedId>((lo >> 8) & 0xFFFFFFFFu);
  if (index >= kPedCapacity || !slots_[index].used) return std::nullopt;
  // A different generation means the handle belonged to an earlier ped in this slot.
  if ((ped_flags_[index] & g::kPoolGenerationMask) != (lo & 0xFF)) return std::nullopt;
  return index;
}

void Game::entity_to_handle(const g::EntityRecord* entity, g::ScriptHandle* out) const {
  *out = {0, 0};
  for (PedId i = 0; i < kPedCapacity; ++i) {
    // The record is found by comparing addresses, so a pointer to something else gives the zero
    // handle without being read.
    if (&peds_[i].entity != entity) continue;
    // Leaves the zero handle for a removed ped and for one spawned without a script handle.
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

const g::Skeleton* Game::skeleton_of(const g::EntityRecord* entity) const {
  for (PedId i = 0; i < kPedCapacity; ++i)
    if (&peds_[i].entity == entity)
      return slots_[i].used && slots_[i].skeleton_kind != SkeletonKind::None ? &skeletons_[i] : nullptr;
  return nullptr;
}

// ---- outfits

void Game::add_catalogue_item(std::uint32_t item, std::uint32_t variants) { catalogue_[item] = variants; }

// Capped at the number of records the constructor set aside.
void Game::set_outfit_capacity(std::uint32_t n) { outfit_pool_->capacity = std::min(n, kOutfitMax); }

// 0 makes a request finish at once; a negative value keeps outfits from ever finishing.
void Game::set_streaming_frames(int frames) { streaming_frames_ = frames; }

int Game::free_outfits() const {
  int n = 0;
  for (std::uint32_t i = 0; i < outfit_pool_->capacity; ++i) n += outfit_pool_->records[i].in_use ? 0 : 1;
  return n;
}

g::OutfitRecord* Game::outfit(std::uint32_t number) const {
  // Numbers at or above the capacity do not exist, even if their record was in use before the
  // capacity was lowered.
  if (number >= outfit_pool_->capacity || !outfit_pool_->records[number].in_use) return nullptr;
  return &outfit_pool_->records[number];
}

// Leaves the lock word at 1 as if some holder never let go. The simulation's own locking is
// skipped meanwhile, so its natives do not hang on it.
void Game::set_outfit_lock_stuck(bool stuck) {
  lock_stuck_ = stuck;
  std::atomic_ref<std::uint32_t>(outfit_pool_->lock).store(stuck ? 1 : 0, std::memory_order_release);
}

void Game::lock_outfits() const {
  if (lock_stuck_) return;
  // The lock word lives in the image, so code outside this class can contend for the same lock.
  std::atomic_ref<std::uint32_t> lock(outfit_pool_->lock);
  // A failed exchange stores the value it saw here, so it is set back to 0 before each new try.
  std::uint32_t expected = 0;
  while (!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

void Game::unlock_outfits() const {
  if (lock_stuck_) return;
  // The release order makes the changes to the outfit visible to whoever takes the lock next.
  std::atomic_ref<std::uint32_t>(outfit_pool_->lock).store(0, std::memory_order_release);
}

bool Game::request_streaming(std::uint32_t number, std::uint32_t priority) {
  g::OutfitRecord* r = outfit(number);
  if (r == nullptr || priority != g::kOutfitStreamingPriority || refuse_streaming_) return false;
  if (streaming_frames_ == 0) {
    r->stream_state = 2;
  } else {
    r->stream_state = 1;
    // Counted down once per advance_frame: with 3, the outfit is ready after the third frame.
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

void Game::show_notification(g::NotificationFeed* feed, const char* text) {
  // Accepts the game's own feed alone, so a call with a wrong pointer leaves no notification
  // behind.
  if (feed != feed_ || text == nullptr) return;
  feed_->shown++;
  notifications_.emplace_back(text);
}

// ---- input

void Game::set_key(std::uint8_t vk, bool down) { keys_[vk] = down ? 0x80 : 0; }

void Game::publish_keys() {
  auto* buffer = at<g::KeyBuffer>(g::globals::kKeyBuffer);
  auto* index = at<std::uint32_t>(g::globals::kKeyBufferIndex);
  const std::uint32_t next = *index + 1;
  // Writes the half that the published index does not select: from index 4, the next is 5 and half
  // 1 is filled.
  std::memcpy(buffer->halves[next & 1], keys_, sizeof keys_);
  // Stored after the keys with release order, so a reader that acquires the new index sees the
  // complete half.
  std::atomic_ref<std::uint32_t>(*index).store(next, std::memory_order_release);
}

void Game::set_pad(const g::PadState& pad) { *at<g::PadState>(g::globals::kPadState) = pad; }

// Mixes the four bytes of the index with FNV-style steps, so each run gives the same hashes. The
// final OR keeps the result from being 0.
std::uint32_t Game::control_hash(int i) const {
  std::uint32_t h = 0x811C9DC5u ^ static_cast<std::uint32_t>(i);
  for (int k = 0; k < 4; ++k) h = (h ^ (static_cast<std::uint32_t>(i) >> (8 * k))) * 0x01000193u;
  return h | 1u;
}

// ---- language

void Game::set_languages(std::vector<Language> list, std::uint32_t current) {
  languages_ = std::move(list);
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->current = current;
  apply_languages();
}

void Game::apply_languages() {
  // Clearing first supplies the terminator for codes that fill their field, since strncpy copies
  // one byte less than the field holds.
  std::memset(language_table_, 0, sizeof *language_table_);
  // Languages beyond the table's room are left out, and set_language then refuses their indexes.
  language_table_->count = static_cast<std::uint32_t>(std::min<std::size_t>(languages_.size(), g::kMaxGameLanguages));
  for (std::uint32_t i = 0; i < language_table_->count; ++i) {
    std::strncpy(language_table_->entries[i].code, languages_[i].code.c_str(), sizeof language_table_->entries[i].code - 1);
    language_table_->entries[i].offered = languages_[i].offered ? 1 : 0;
  }
  *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = language_delay_ == 0 ? language_table_ : nullptr;
}

// Hides the table by nulling its global until advance_frame has counted the frames down. A
// negative count is not counted down, so the table stays hidden.
void Game::set_language_table_delay(int frames) {
  language_delay_ = frames;
  *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = frames == 0 ? language_table_ : nullptr;
}

void Game::set_language_busy_frames(int frames) {
  language_busy_ = frames;
  // Any nonzero value sets the flag; advance_frame counts down positive ones alone, so a negative
  // value stays busy until it is set again.
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->busy = frames != 0 ? 1 : 0;
}

void Game::set_language_switchable(bool on) { at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->switchable = on ? 1 : 0; }

// Flips one byte so the code no longer matches kLanguageCodeBytes. A second call flips it back.
void Game::break_language_code() { at<std::uint8_t>(g::kLanguageCodeCheck)[3] ^= 0xFF; }

std::uint32_t Game::game_language() const { return at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->current; }

std::int32_t Game::set_language(g::GameLanguageSetting* setting, std::uint32_t index) {
  auto* own = at<g::GameLanguageSetting>(g::globals::kLanguageSetting);
  // The caller must pass the game's own setting, the game must be neither busy nor locked to one
  // language, and the index must lie within the table.
  if (setting != own || own->busy != 0 || own->switchable == 0 || index >= language_table_->count) return 0;
  own->current = index;
  return 1;
}

// ---- frames

void Game::advance_frame() {
  ++frame_;
  for (auto it = streaming_left_.begin(); it != streaming_left_.end();) {
    if (streaming_frames_ < 0) break;  // never streams in
    if (--it->second <= 0) {
      // The outfit may no longer be available under this number, in which case the countdown
      // simply ends.
      if (g::OutfitRecord* r = outfit(it->first)) r->stream_state = 2;
      // erase returns the next position, so the iterator is advanced in one of the two branches
      // only.
      it = streaming_left_.erase(it);
    } else {
      ++it;
    }
  }
  for (PedSlot& s : slots_) {
    if (!s.used || !s.pending_clothes) continue;
    // The count was set to 1 when the outfit was applied, so the first frame afterwards changes
    // the clothes.
    if (--s.pending_frames <= 0) {
      s.clothes = *s.pending_clothes;
      s.pending_clothes.reset();
    }
  }
  disabled_last_ = std::move(disabled_now_);
  // A moved-from set has no guaranteed contents, so it is emptied before the new frame collects
  // into it.
  disabled_now_.clear();
  if (language_delay_ > 0 && --language_delay_ == 0)
    *at<g::GameLanguageTable*>(g::globals::kLanguageTable) = language_table_;
  if (language_busy_ > 0 && --language_busy_ == 0) at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->busy = 0;
  // Keys changed since the last frame become visible to readers here, unless publish_keys was
  // called directly before.
  publish_keys();
}

bool Game::is_neckwear(std::uint32_t item) {
  for (std::uint32_t id : kNeckwear)
    if (id == item) return true;
  return false;
}

}  // namespace sim
