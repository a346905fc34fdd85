/*
 * Builds a simulated game executable in a reserved address range and keeps its function table in
 * step with its code. The constructor carves pools and records out of an arena inside the image,
 * publishes their pointers at fixed global offsets, then places the native stubs, the import cells
 * and, last, the headers. Code goes in through write_code, which records the byte range in table_
 * and rebuilds the sorted table. A call to a native stub runs through native_trampoline into
 * Game::dispatch, carrying the entry pointer baked into the stub. One game can be live at a time,
 * held in g_active.
 */
#include "sim/game/game.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "sim/game/address_space.h"
#include "sim/game/game_layout.h"
#include "sim/game/page_access.h"
#include "sim/game/import_cells.h"
#include "sim/game/pe_image.h"
#include "sim/ui/movie_player.h"

namespace sim {

using namespace game_detail;

namespace {

// Set by the constructor and cleared by the destructor. Jump stubs carry no game pointer, so their
// targets find the game through Game::active().
Game* g_active = nullptr;

// The platform's convention, reaching the game that placed the native.
void native_trampoline(g::NativeContext* context, Game::NativeEntry* entry) { entry->game->dispatch(context, entry); }

// The native handler stub. The first argument (the context) is moved into rcx where the
// platform passes it elsewhere, so that the compare reads the context's argument count exactly
// as the game's handlers do; the entry goes in the second argument register.
std::vector<std::uint8_t> native_stub(std::uint64_t hash, const void* entry, const void* dispatch, StubShape shape) {
  // With a short jump the body starts at byte 9 and the sign path at 33. A negative count takes
  // the jump, loads the hash into rax and comes back to the body, so both paths end in the same
  // dispatch.
  std::vector<std::uint8_t> c;
  auto imm64 = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
#if defined(_WIN32)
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
    c.insert(c.end(), {0x78, 0x00});  // js rel8
  } else {
    c.insert(c.end(), {0x0F, 0x1F, 0x00});  // nop
    jump_at = c.size();
    c.insert(c.end(), {0x0F, 0x88, 0, 0, 0, 0});  // js rel32
  }
  const std::size_t body = c.size();
  c.insert(c.end(), {0x48, second_arg});
  // The entry's raw address is baked into the code, so the entry has to live as long as the stub
  // can be called.
  imm64(reinterpret_cast<std::uintptr_t>(entry));
  c.insert(c.end(), {0x49, 0xBB});  // mov r11, imm64
  imm64(reinterpret_cast<std::uintptr_t>(dispatch));
  // A jump, not a call: the return address stays the native's caller, and r11 is a scratch
  // register in both calling conventions.
  c.insert(c.end(), {0x41, 0xFF, 0xE3});  // jmp r11
  c.push_back(0xCC);
  const std::size_t sign_path = c.size();
  c.insert(c.end(), {0x48, 0xB8});  // mov rax, hash
  imm64(hash);
  c.push_back(0xEB);  // jmp body
  // The displacement counts from the end of the jump. In the short shape c holds 44 bytes here, so
  // it is 9 - 45 = -36.
  c.push_back(
      static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(body) - static_cast<int>(c.size() + 1))));
  // The sign path's place is known only now, so the zero displacement is patched. Short shape: 33
  // - (7 + 2) = 24; near shape: 40 - (10 + 6) = 24.
  if (shape == StubShape::ShortJump) {
    c[jump_at + 1] = static_cast<std::uint8_t>(sign_path - (jump_at + 2));
  } else {
    const auto disp = static_cast<std::int32_t>(sign_path - (jump_at + 6));
    std::memcpy(&c[jump_at + 2], &disp, 4);
  }
  while (c.size() < 80) c.push_back(0xCC);
  return c;
}

// Thirteen bytes of code padded to 16. The argument registers are left alone, so the target
// receives the caller's arguments unchanged.
std::vector<std::uint8_t> jump_stub(const void* target) {
  std::vector<std::uint8_t> c = {0x49, 0xBB};
  for (int i = 0; i < 8; ++i)
    c.push_back(static_cast<std::uint8_t>(reinterpret_cast<std::uintptr_t>(target) >> (8 * i)));
  c.insert(c.end(), {0x41, 0xFF, 0xE3});
  while (c.size() < 16) c.push_back(0xCC);
  return c;
}
}  // namespace

Game* Game::active() { return g_active; }

Game::Game(SandboxFs* fs) : fs_(fs) {
  if (g_active != nullptr) throw std::logic_error("sim::Game: only one simulated game at a time");
  image_ = static_cast<std::uint8_t*>(reserve_executable(g::kImageSize));
  if (image_ == nullptr) throw std::runtime_error("sim::Game: cannot reserve the game's address range");
  g_active = this;
  // An offset from the image base, not a byte count; arena() compares it with kArenaEnd directly.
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
  // Indexed by ped number, like the arena arrays above.
  slots_.resize(kPedCapacity);

  building_pool_ = reinterpret_cast<g::PoolRecord*>(arena(sizeof(g::PoolRecord)));
  building_entries_ = reinterpret_cast<g::EntityRecord**>(arena(sizeof(void*) * kBuildingCapacity));
  building_flags_ = arena(kBuildingCapacity);
  buildings_ = reinterpret_cast<g::EntityRecord*>(arena(sizeof(g::EntityRecord) * kBuildingCapacity));
  std::memset(building_flags_, g::kPoolSlotFree, kBuildingCapacity);
  *building_pool_ = g::PoolRecord{building_entries_, building_flags_, kBuildingCapacity, 0};

  outfit_pool_ = reinterpret_cast<g::OutfitPool*>(arena(sizeof(g::OutfitPool)));
  auto* records = reinterpret_cast<g::OutfitRecord*>(arena(sizeof(g::OutfitRecord) * kOutfitMax));
  *outfit_pool_ = g::OutfitPool{0, 32, records};
  outfit_records_ = records;

  feed_ = reinterpret_cast<g::NotificationFeed*>(arena(sizeof(g::NotificationFeed)));
  language_table_ = reinterpret_cast<g::GameLanguageTable*>(arena(sizeof(g::GameLanguageTable)));

  *at<g::PoolRecord*>(g::globals::kPedPool) = ped_pool_;
  *at<g::PoolRecord*>(g::globals::kBuildingPool) = building_pool_;
  *at<g::OutfitPool*>(g::globals::kOutfitPool) = outfit_pool_;
  *at<g::NotificationFeed*>(g::globals::kNotificationFeed) = feed_;
  auto* controls = at<g::ControlActionTable>(g::globals::kControlActions);
  for (int i = 0; i < g::kControlActionCount; ++i) controls->hashes[i] = control_hash(i);

  for (const g::OutfitItem& item : default_clothes()) add_catalogue_item(item.item, 4);
  for (std::uint32_t id : kNeckwear) add_catalogue_item(id, 4);

  std::memcpy(at<std::uint8_t>(g::kLanguageCodeCheck), g::kLanguageCodeBytes, sizeof g::kLanguageCodeBytes);
  set_languages(
      {{"en"}, {"fr"}, {"it"}, {"de"}, {"es"}, {"pt-BR"}, {"pl"}, {"ru", false}, {"ko"}, {"zh-TW"}, {"ja"}, {"zh-CN"}},
      0);
  at<g::GameLanguageSetting>(g::globals::kLanguageSetting)->switchable = 1;

  install_natives();
  install_import_cells();
  ui_ = std::make_unique<MoviePlayer>(*this);
  // Comes after the stubs so that the exception directory's size covers them. From here on
  // rebuild_function_table refreshes the headers itself.
  write_headers();
}

Game::~Game() {
  // The player holds a reference to this game, so it goes while the image and the entries still
  // exist.
  ui_.reset();
  for (NativeEntry* e : entries_) delete e;
  release_range(image_, g::kImageSize);
  if (unreadable_page_ != nullptr) release_pages(unreadable_page_, kUnreadablePageSize);
  if (bone_pages_ != nullptr) release_pages(bone_pages_, 2 * kUnreadablePageSize);
  if (g_active == this) g_active = nullptr;
}

// Bump allocator: pieces are never given back singly. The align value must be a power of two for
// the mask to work; with align 16, an offset ending in 0x09 moves up to 0x10.
std::uint8_t* Game::arena(std::size_t bytes, std::size_t align) {
  arena_used_ = (arena_used_ + align - 1) & ~(align - 1);
  if (arena_used_ + bytes > kArenaEnd) throw std::runtime_error("sim::Game: arena full");
  std::uint8_t* p = image_ + arena_used_;
  arena_used_ += bytes;
  return p;
}

void Game::write_headers() {
  pe::ImageSpec spec;
  spec.timestamp = g::kMeasuredTimestamp;
  spec.size_of_image = g::kImageSize;
  spec.exception_rva = kPdata;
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

void Game::write_code(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  if (offset + bytes.size() > g::kImageSize) throw std::out_of_range("sim::Game: code outside the image");
  std::memcpy(image_ + offset, bytes.data(), bytes.size());
  // The end is exclusive and includes the stub's padding, so a native stub covers 80 bytes.
  table_.emplace_back(offset, static_cast<std::uint32_t>(offset + bytes.size()));
  rebuild_function_table();
}

// Registers a range without writing its bytes; the end is exclusive, as in write_code.
void Game::add_table_entry(std::uint32_t start, std::uint32_t end) {
  table_.emplace_back(start, end);
  rebuild_function_table();
}

void Game::rebuild_function_table() {
  // 0x30000 bytes hold 16384 rows of 12 bytes.
  if (table_.size() * 12 > kPdataSize) throw std::runtime_error("sim::Game: function table full");
  // A copy is sorted, so table_ keeps its insertion order. Windows looks functions up by binary
  // search, which needs rows in ascending start order.
  auto sorted = table_;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::uint8_t* t = image_ + kPdata;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::memcpy(t + i * 12, &sorted[i].first, 4);
    std::memcpy(t + i * 12 + 4, &sorted[i].second, 4);
    // The third field of a row, where unwind data would be referenced, stays zero.
    std::memset(t + i * 12 + 8, 0, 4);
  }
  // The headers hold the table's size and must follow each change. Before the constructor has
  // written them the first byte is not yet 'M', and this step is skipped.
  if (image_[0] == 'M') write_headers();
}

std::uint32_t Game::function_table_offset() const { return kPdata; }

void Game::add_native(std::uint32_t offset, std::uint64_t hash, NativeFn fn, StubShape shape) {
  // Created before the stub, which embeds its address. entries_ owns it until the destructor, even
  // if remove_native takes the stub away.
  auto* entry = new NativeEntry{this, hash, std::move(fn)};
  entries_.push_back(entry);
  write_code(offset, native_stub(hash, entry, reinterpret_cast<const void*>(&native_trampoline), shape));
  natives_.push_back({offset, hash});
}

// No NativeEntry is made, so these calls bypass dispatch: they are not counted and cannot be made
// to fail or fault by hash.
void Game::add_function(std::uint32_t offset, const void* target) { write_code(offset, jump_stub(target)); }

// A snapshot: the count at byte 36 is that of table_ now, so code added later needs a new call.
// Bytes 12 to 23 and 40 to 227 stay zero.
std::vector<std::uint8_t> Game::game_table() const {
  std::vector<std::uint8_t> t(276, 0);
  std::memcpy(t.data(), "KRVXGTB1", 8);
  const std::uint32_t version = 1, start = kTextStart, end = kTextEnd, table = kPdata;
  const auto count = static_cast<std::uint32_t>(table_.size());
  std::memcpy(&t[8], &version, 4);
  std::memcpy(&t[24], &start, 4);
  std::memcpy(&t[28], &end, 4);
  std::memcpy(&t[32], &table, 4);
  std::memcpy(&t[36], &count, 4);
  std::memcpy(&t[228], g::kImportCells, sizeof g::kImportCells);
  return t;
}

void Game::install_import_cells() {
  void* functions[12] = {};
  // A slot that is not filled stays null and is written to its cell as zero.
  fill_import_cells(*this, functions);
  for (int i = 0; i < 12; ++i) put64(image_ + g::kImportCells[i], reinterpret_cast<std::uintptr_t>(functions[i]));
}

}  // namespace sim
