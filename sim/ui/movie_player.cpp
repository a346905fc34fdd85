/*
 * Plays the part of the game's movie system inside the simulated image: it puts records, globals
 * and functions at the game's addresses and reads SWF files from memory. A movie passes through
 * load, a store slot, an instance and a scene; once its scene is registered, a user-interface
 * thread advances the instance, and after enough advances a view appears through which methods can
 * be invoked. Plain functions forward the game's calls to the one live player. The records are
 * guarded by mu_ and the frame handshake by frame_mu_; where critical_ and mu_ are both needed,
 * critical_ comes first.
 */
#include "sim/ui/movie_player.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/game/game.h"
#include "sim/ui/code_pages.h"

namespace sim {

namespace g = korvex::game;
namespace gm = korvex::game::movie;

namespace {

// The functions placed in the image are plain pointers that carry no player with them, so they
// find it here. The constructor sets it and the destructor clears it.
MoviePlayer* g_player = nullptr;

// The player's records live in a part of the image's data that the rest of the game leaves alone.
constexpr std::uint32_t kUiArena = 0xA900000;
constexpr std::uint32_t kUiArenaSize = 0x10000;
constexpr std::uint32_t kSlotCount = 32;
constexpr std::size_t kSlotRecordSize = 32;
// Past the 0x80 bytes of the advance function, yet inside the 0x1000 bytes that write_advance_code
// makes writable, so one protection change serves both.
constexpr std::uint32_t kForeignStub = gm::kAdvanceMovie + 0x200;
constexpr std::size_t kAdvanceCodeBytes = 0x80;
constexpr char kPathPrefix[] = "memory://";

// Dereferences without a check, so the forwarding functions below may run only while a player
// exists.
MoviePlayer& player() { return *MoviePlayer::active(); }

// ---- the game's functions (the platform's convention), reaching the one live player
void* t_find_scene(gm::UiRoot* root, std::uint32_t n) { return player().find_scene(root, n); }
void t_make_path(char* out, const void* data, std::uint64_t size, const char* name) {
  player().make_path(out, data, size, name);
}
std::int32_t t_load(void* loader, const char* path) { return player().load(loader, path); }
// Folds only A to Z and adds each byte as unsigned, so bytes from 0x80 up count as 128 to 255.
// Both "a" and "A" give 0xCA2E9442; a null or empty name gives 0.
std::uint32_t t_hash(const char* name) {
  std::uint32_t h = 0;  // the game's one-at-a-time hash of the lower-cased name
  for (const char* p = name; p != nullptr && *p != 0; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h += static_cast<std::uint8_t>(c);
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}
std::int32_t t_take_slot(gm::MovieStore* s, std::uint32_t hash, const char* path) {
  return player().take_slot(s, hash, path);
}
void* t_slot_record(gm::MovieStore* s, std::int32_t slot) { return player().slot_record(s, slot); }
void t_release_slot(gm::MovieStore* s, std::int32_t slot) { player().release_slot(s, slot); }
void* t_allocate(gm::Allocator*, std::uint64_t size, std::uint64_t align) { return player().allocate(size, align); }
void t_free(gm::Allocator*, void* p) { player().free(p); }
gm::Allocator* g_allocator = nullptr;
gm::Allocator* t_allocator() { return g_allocator; }
std::int32_t t_init_instance(gm::MovieInstance* i, const gm::MovieRecord* r, void* slot, std::uint32_t w,
                             std::uint32_t h) {
  return player().init_instance(i, r, slot, w, h);
}
void t_init_scene(void* scene, std::uint32_t number, std::uint32_t depth) { player().init_scene(scene, number, depth); }
void t_attach(void* scene, gm::MovieInstance* i) { player().attach(scene, i); }
std::int32_t t_register(gm::UiRoot* root, void* scene) { return player().register_scene(root, scene); }
void t_construct_display(void* e, gm::MovieInstance* i, const void* d) { player().construct_display(e, i, d); }
void t_activate(void* e) { player().set_display_active(e, true); }
void t_deactivate(void* e) { player().set_display_active(e, false); }
void t_enter(gm::MovieInstance* i) { player().enter(i); }
void t_leave(gm::MovieInstance* i) { player().leave(i); }
void t_release_value(gm::GameValue* v) { player().release_value(v); }
void t_advance(gm::MovieInstance* i) { player().advance(i); }
std::int32_t t_invoke(gm::MovieView* v, const char* path, gm::GameValue* result, const gm::GameValue* args,
                      std::uint32_t count) {
  return player().invoke(v, path, result, args, count);
}
std::int32_t t_get_variable(gm::MovieView* v, gm::GameValue* out, const char* path) {
  return player().get_variable(v, out, path);
}
// The answers of a view that is not ActionScript 3: zero for failure, with the result left
// unwritten.
std::int32_t t_refuse_invoke(gm::MovieView*, const char*, gm::GameValue*, const gm::GameValue*, std::uint32_t) {
  return 0;
}
std::int32_t t_refuse_get(gm::MovieView*, gm::GameValue*, const char*) { return 0; }

// The addresses are handed over as untyped pointers, so the compiler would not notice a signature
// that differs from the one callers cast to. These checks stop the build instead.
static_assert(std::is_same_v<decltype(&t_find_scene), gm::FindSceneFn>);
static_assert(std::is_same_v<decltype(&t_make_path), gm::MakeMemoryFilePathFn>);
static_assert(std::is_same_v<decltype(&t_load), gm::LoadMovieFn>);
static_assert(std::is_same_v<decltype(&t_hash), gm::HashMovieNameFn>);
static_assert(std::is_same_v<decltype(&t_take_slot), gm::TakeStoreSlotFn>);
static_assert(std::is_same_v<decltype(&t_slot_record), gm::StoreSlotRecordFn>);
static_assert(std::is_same_v<decltype(&t_allocator), gm::AllocatorFn>);
static_assert(std::is_same_v<decltype(&t_init_instance), gm::InitMovieInstanceFn>);
static_assert(std::is_same_v<decltype(&t_init_scene), gm::InitSceneFn>);
static_assert(std::is_same_v<decltype(&t_attach), gm::AttachMovieFn>);
static_assert(std::is_same_v<decltype(&t_register), gm::RegisterSceneFn>);
static_assert(std::is_same_v<decltype(&t_construct_display), gm::ConstructDisplayEntryFn>);
static_assert(std::is_same_v<decltype(&t_activate), gm::DisplayEntryFn>);
static_assert(std::is_same_v<decltype(&t_enter), gm::CriticalFn>);
static_assert(std::is_same_v<decltype(&t_release_value), gm::ReleaseValueFn>);
static_assert(std::is_same_v<decltype(&t_advance), gm::AdvanceMovieFn>);

void put(std::vector<std::uint8_t>& c, std::initializer_list<std::uint8_t> bytes) { c.insert(c.end(), bytes); }
// Lowest byte first, as x86 expects its immediates and offsets: put32 turns 0x12345678 into 78 56
// 34 12.
void put64(std::vector<std::uint8_t>& c, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put32(std::vector<std::uint8_t>& c, std::int32_t v) {
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

// The advance function after its prologue: call the player, restore, return.
void advance_body(std::vector<std::uint8_t>& c) {
  // The full 64-bit address is loaded because t_advance may lie further from the image than a
  // 32-bit call offset reaches. r11 is a scratch register that carries no argument, so the
  // instance pointer passes through untouched.
  put(c, {0x49, 0xBB});  // mov r11, imm64
  put64(c, reinterpret_cast<std::uintptr_t>(&t_advance));
  put(c, {0x41, 0xFF, 0xD3});              // call r11
  // The restores mirror the prologue: rbx and rdi saved at these offsets in a frame of 0x30 bytes,
  // below a pushed rsi. A prologue with another layout would need another tail.
  put(c, {0x48, 0x8B, 0x5C, 0x24, 0x20});  // mov rbx, [rsp+0x20]
  put(c, {0x48, 0x8B, 0x7C, 0x24, 0x28});  // mov rdi, [rsp+0x28]
  put(c, {0x48, 0x83, 0xC4, 0x30});        // add rsp, 0x30
  put(c, {0x5E, 0xC3});                    // pop rsi; ret
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Null when no player exists.
MoviePlayer* MoviePlayer::active() { return g_player; }

// Refuses a second player before touching the image, since both would write the same addresses.
// The arena is cleared before anything is taken from it, which is why the records below need only
// their non-zero fields set. The game must outlive the player.
MoviePlayer::MoviePlayer(Game& game) : game_(game) {
  if (g_player != nullptr) throw std::logic_error("sim::MoviePlayer: only one at a time");
  g_player = this;
  arena_used_ = 0;
  std::memset(game_.at<std::uint8_t>(kUiArena), 0, kUiArenaSize);

  // The store, where the measured build keeps it, and its global.
  auto* store_vtable = reinterpret_cast<gm::MovieStoreVtable*>(ui_arena(sizeof(gm::MovieStoreVtable)));
  store_vtable->release_slot = &t_release_slot;
  store_ = game_.at<gm::MovieStore>(gm::kStoreExpected);
  store_->vtable = store_vtable;
  store_->slot_count = kSlotCount;
  slots_.resize(kSlotCount);
  // Chains the free list: slot 0 leads to slot 1 and so on up to slot 31, whose -1 ends it.
  for (std::uint32_t i = 0; i < kSlotCount; ++i)
    slots_[i].next_free = i + 1 < kSlotCount ? static_cast<std::int32_t>(i + 1) : -1;
  slot_records_ = ui_arena(kSlotRecordSize * kSlotCount);
  set_store_misplaced(false);
  update_free_head();

  // The user-interface root with its views, the loader, the allocator.
  root_ = reinterpret_cast<gm::UiRoot*>(ui_arena(0x100));
  // Room for 512 views, the same bound to which set_views cuts a longer list.
  view_rects_ = reinterpret_cast<gm::ViewRect*>(ui_arena(sizeof(gm::ViewRect) * 512));
  root_->views = view_rects_;
  set_views({{1920, 1080, 0, 0}, {1280, 720, 0, 0}});
  set_ui_up(true);
  loader_ = ui_arena(64);
  set_loader_up(true);
  auto* allocator_vtable = reinterpret_cast<gm::AllocatorVtable*>(ui_arena(sizeof(gm::AllocatorVtable)));
  allocator_vtable->allocate = &t_allocate;
  allocator_vtable->free = &t_free;
  allocator_ = reinterpret_cast<gm::Allocator*>(ui_arena(sizeof(gm::Allocator)));
  allocator_->vtable = allocator_vtable;
  g_allocator = allocator_;

  // View kinds: the ActionScript 3 view where the profile says, another kind elsewhere.
  auto* as3 = game_.at<gm::MovieViewVtable>(gm::kViewType);
  as3->invoke = &t_invoke;
  as3->get_variable = &t_get_variable;
  as3_vtable_ = as3;
  // The advance method picks one of these two tables when it makes a view, by whether the movie
  // was read as ActionScript 3.
  auto* other = reinterpret_cast<gm::MovieViewVtable*>(ui_arena(sizeof(gm::MovieViewVtable)));
  other->invoke = &t_refuse_invoke;
  other->get_variable = &t_refuse_get;
  other_vtable_ = other;
  // Kept in the image because the stub addresses it by a 32-bit offset from its own code; an
  // ordinary member could be out of reach.
  foreign_counter_ = reinterpret_cast<std::uint32_t*>(ui_arena(16));

  game_.add_function(gm::kFindScene, reinterpret_cast<const void*>(&t_find_scene));
  game_.add_function(gm::kMakeMemoryFilePath, reinterpret_cast<const void*>(&t_make_path));
  game_.add_function(gm::kLoadMovie, reinterpret_cast<const void*>(&t_load));
  game_.add_function(gm::kHashMovieName, reinterpret_cast<const void*>(&t_hash));
  game_.add_function(gm::kTakeStoreSlot, reinterpret_cast<const void*>(&t_take_slot));
  game_.add_function(gm::kStoreSlotRecord, reinterpret_cast<const void*>(&t_slot_record));
  game_.add_function(gm::kAllocate, reinterpret_cast<const void*>(&t_allocator));
  game_.add_function(gm::kInitMovieInstance, reinterpret_cast<const void*>(&t_init_instance));
  game_.add_function(gm::kInitScene, reinterpret_cast<const void*>(&t_init_scene));
  game_.add_function(gm::kAttachMovie, reinterpret_cast<const void*>(&t_attach));
  game_.add_function(gm::kRegisterScene, reinterpret_cast<const void*>(&t_register));
  game_.add_function(gm::kConstructDisplayEntry, reinterpret_cast<const void*>(&t_construct_display));
  game_.add_function(gm::kActivateDisplayEntry, reinterpret_cast<const void*>(&t_activate));
  game_.add_function(gm::kDeactivateDisplayEntry, reinterpret_cast<const void*>(&t_deactivate));
  game_.add_function(gm::kEnterCritical, reinterpret_cast<const void*>(&t_enter));
  game_.add_function(gm::kLeaveCritical, reinterpret_cast<const void*>(&t_leave));
  game_.add_function(gm::kReleaseValue, reinterpret_cast<const void*>(&t_release_value));
  // Unlike the functions above, this one has real code bytes in the image, written by
  // write_advance_code, so that its prologue can be inspected or hooked. It is entered as a range
  // from start to end, and so is the stub.
  game_.add_table_entry(gm::kAdvanceMovie, gm::kAdvanceMovie + kAdvanceCodeBytes);
  game_.add_table_entry(kForeignStub, kForeignStub + 32);
  write_advance_code(AdvancePrologue::Expected);
}

// The thread is stopped and joined first, because it runs the advance code and reads the members
// that go away here.
MoviePlayer::~MoviePlayer() {
  {
    std::lock_guard<std::mutex> lock(frame_mu_);
    stop_ = true;
  }
  frame_cv_.notify_all();
  if (ui_.joinable()) ui_.join();
  set_code_pages(game_.at<std::uint8_t>(gm::kAdvanceMovie), kAdvanceCodeBytes, true);
  // Releases what the caller never gave back. It uses std::free directly, since the player's own
  // free would erase entries from the map during this walk.
  for (auto& [p, size] : allocations_) std::free(p);
  if (g_player == this) g_player = nullptr;
  g_allocator = nullptr;
}

// Hands out arena memory in order and takes none back. Starts are rounded up to 16 bytes: with 20
// bytes used, the next piece begins at 32. Throws when a piece would pass the end of the arena.
std::uint8_t* MoviePlayer::ui_arena(std::size_t bytes) {
  arena_used_ = (arena_used_ + 15) & ~std::size_t{15};
  if (arena_used_ + bytes > kUiArenaSize) throw std::runtime_error("sim::MoviePlayer: arena full");
  std::uint8_t* p = game_.at<std::uint8_t>(kUiArena + static_cast<std::uint32_t>(arena_used_));
  arena_used_ += bytes;
  return p;
}

// Builds the function in a buffer first: one of three prologues, the shared body, then int3
// padding up to 0x80 bytes. Only the finished bytes are copied into the image.
void MoviePlayer::write_advance_code(AdvancePrologue kind) {
  std::uint8_t* target = game_.at<std::uint8_t>(gm::kAdvanceMovie);
  std::vector<std::uint8_t> c;
  std::vector<std::uint8_t> stub;
  if (kind == AdvancePrologue::Expected) {
    c.assign(gm::kAdvancePrologue, gm::kAdvancePrologue + sizeof gm::kAdvancePrologue);
  } else if (kind == AdvancePrologue::ForeignJump) {
    // The other program's jump, then the untouched tail.
    c.push_back(0xE9);
    // A near jump counts from the end of its own five bytes, so the distance is 0x200 - 5 = 0x1FB.
    put32(c, static_cast<std::int32_t>(kForeignStub - (gm::kAdvanceMovie + 5)));
    c.insert(c.end(), gm::kAdvancePrologue + gm::kAdvanceMovedBytes,
             gm::kAdvancePrologue + sizeof gm::kAdvancePrologue);
    // Its hook: count the run, replay the five moved bytes, jump back behind them.
    put(stub, {0xF0, 0xFF, 0x05});  // lock inc dword [rip+rel32]
    // The offset counts from the end of the instruction, which is three opcode bytes and four
    // offset bytes long, hence the 7.
    const std::int64_t counter =
        reinterpret_cast<std::uint8_t*>(foreign_counter_) - game_.at<std::uint8_t>(kForeignStub + 7);
    put32(stub, static_cast<std::int32_t>(counter));
    stub.insert(stub.end(), gm::kAdvancePrologue, gm::kAdvancePrologue + gm::kAdvanceMovedBytes);
    stub.push_back(0xE9);
    // Measured from the end of this jump. With five moved bytes the stub holds 3 + 4 + 5 + 1 = 13
    // bytes here and the jump ends at 17, so the offset is 5 - 0x200 - 17 = -524.
    put32(stub, static_cast<std::int32_t>((gm::kAdvanceMovie + 5) - (kForeignStub + stub.size() + 4)));
  } else {
    // Two bytes take the place of the prologue's first one, so all that follows sits one byte
    // later than in the expected code.
    put(c, {0x40, 0x56});  // push rsi with a REX prefix: another compiler's prologue
    c.insert(c.end(), gm::kAdvancePrologue + 1, gm::kAdvancePrologue + sizeof gm::kAdvancePrologue);
  }
  advance_body(c);
  while (c.size() < kAdvanceCodeBytes) c.push_back(0xCC);
  // The range is larger than the function so that it takes in the stub as well.
  set_code_pages(target, 0x1000, true);
  std::memcpy(target, c.data(), c.size());
  if (!stub.empty()) std::memcpy(game_.at<std::uint8_t>(kForeignStub), stub.data(), stub.size());
  // Back to execute-read only after both copies; a write after this point would fault.
  if (!set_code_pages(target, kAdvanceCodeBytes, false)) throw std::runtime_error("sim::MoviePlayer: code pages");
}

void MoviePlayer::set_advance_prologue(AdvancePrologue kind) {
  std::lock_guard<std::mutex> lock(mu_);
  write_advance_code(kind);
}

std::uintptr_t MoviePlayer::advance_address() const { return game_.base() + gm::kAdvanceMovie; }

// Read atomically, because the stub raises the counter with a locked increment on whichever thread
// runs the advance function.
std::uint64_t MoviePlayer::foreign_hook_runs() const {
  return std::atomic_ref<std::uint32_t>(*foreign_counter_).load();
}

// ---- switches

void MoviePlayer::set_store_misplaced(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  store_misplaced_ = on;
  // Only the global moves: it points 0x40 bytes past the store, while the store itself stays where
  // it was. A caller that checks the address can then see the mismatch.
  const std::uintptr_t at = game_.base() + gm::kStoreExpected + (on ? 0x40 : 0);
  std::memcpy(game_.at<void>(gm::kStoreGlobal), &at, 8);
}

void MoviePlayer::set_ui_up(bool up) {
  std::lock_guard<std::mutex> lock(mu_);
  // Down means a null global; the root and its views stay intact, so switching up again restores
  // them.
  gm::UiRoot* root = up ? root_ : nullptr;
  std::memcpy(game_.at<void>(gm::kUiRootGlobal), &root, 8);
}

void MoviePlayer::set_views(std::vector<gm::ViewRect> views) {
  std::lock_guard<std::mutex> lock(mu_);
  // The rectangles live in a fixed array of 512, so anything beyond that is dropped before the
  // copy.
  if (views.size() > 512) views.resize(512);
  std::copy(views.begin(), views.end(), view_rects_);
  root_->view_count = static_cast<std::uint32_t>(views.size());
}

void MoviePlayer::set_loader_up(bool up) {
  std::lock_guard<std::mutex> lock(mu_);
  void* loader = up ? loader_ : nullptr;
  std::memcpy(game_.at<void>(gm::kLoaderGlobal), &loader, 8);
}

void MoviePlayer::set_store_full(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  // The real free list is kept as it is and only the published head changes, so switching this off
  // brings the same free slots back.
  store_full_ = on;
  update_free_head();
}

void MoviePlayer::take_scene(std::uint32_t number) {
  std::lock_guard<std::mutex> lock(mu_);
  // Any non-null pointer marks the number as taken. The root is not in scene_objects_, so
  // run_ui_frame passes over such a scene.
  registered_[number] = root_;  // a scene of the game's own
}

void MoviePlayer::set_call_result(MovieArgValue value) {
  std::lock_guard<std::mutex> lock(mu_);
  call_result_ = std::move(value);
}

void MoviePlayer::set_variable(const std::string& path, MovieArgValue value) {
  std::lock_guard<std::mutex> lock(mu_);
  variables_[path] = std::move(value);
}

// Publishes the head of the free list where the game keeps it, or the full mark when the store is
// forced full or the list has ended. Call it after each change to free_head_ or store_full_, with
// mu_ held once other threads may be running.
void MoviePlayer::update_free_head() {
  const std::int32_t head = store_full_ || free_head_ < 0 ? gm::kStoreFull : free_head_;
  std::memcpy(game_.at<void>(gm::kStoreFreeHead), &head, 4);
}

// ---- the game's functions

void* MoviePlayer::find_scene(gm::UiRoot* root, std::uint32_t number) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = registered_.find(number);
  // An absent scene is not reported as null but as the root's address plus a fixed offset, and
  // callers have to compare against that. A root other than the player's finds nothing.
  if (it != registered_.end() && root == root_) return it->second;
  return reinterpret_cast<std::uint8_t*>(root) + gm::kSceneAbsent;
}

void MoviePlayer::make_path(char* out, const void* data, std::uint64_t size, const char* name) {
  std::snprintf(out, gm::kMemoryFilePathBytes, "%s%016" PRIxPTR "/%" PRIu64 "/%s", kPathPrefix,
                reinterpret_cast<std::uintptr_t>(data), size, name);
}

std::int32_t MoviePlayer::load(void* loader, const char* path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (loader != loader_ || path == nullptr || refuse_load_) return 0;
  // "memory://ADDRESS/SIZE/NAME"
  std::uintptr_t address = 0;
  std::uint64_t size = 0;
  int name_at = 0;
  if (std::sscanf(path, "memory://%16" SCNxPTR "/%" SCNu64 "/%n", &address, &size, &name_at) != 2 || name_at == 0)
    return 0;
  const std::string name = path + name_at;
  if (name.empty() || address == 0 || size == 0) return 0;
  std::string error;
  // Reads straight from the caller's memory, so the buffer must still be there when the path is
  // loaded, not just when it is made.
  auto movie = read_swf(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(address), size), error);
  if (!movie) return 0;
  // The loader keeps one file per path until a store slot takes it: a second load of the same
  // path replaces the first.
  files_[path] = std::make_unique<File>(File{name, std::move(*movie)});
  return 1;
}

// Takes the head of the free list for a file that load accepted under exactly this path. Returns
// -1, changing nothing, when the store is wrong or full, or when no such file is waiting. A file
// can be taken once; after that it must be loaded again.
std::int32_t MoviePlayer::take_slot(gm::MovieStore* store, std::uint32_t hash, const char* path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (store != store_ || no_slot_ || store_full_ || free_head_ < 0 || path == nullptr) return -1;
  auto file = files_.find(path);
  if (file == files_.end()) return -1;
  const std::int32_t slot = free_head_;
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  free_head_ = s.next_free;
  s.used = true;
  s.hash = hash;
  s.file = std::move(file->second);
  files_.erase(file);  // the slot holds the loaded file now
  // A reused slot may still hold its former record, so it is cleared before the hash goes into its
  // first four bytes.
  std::memset(slot_records_ + kSlotRecordSize * static_cast<std::size_t>(slot), 0, kSlotRecordSize);
  std::memcpy(slot_records_ + kSlotRecordSize * static_cast<std::size_t>(slot), &hash, 4);
  update_free_head();
  return slot;
}

// The address returned here is the one init_instance insists on for the same slot. Slots that are
// free or out of range give null.
void* MoviePlayer::slot_record(gm::MovieStore* store, std::int32_t slot) {
  std::lock_guard<std::mutex> lock(mu_);
  if (store != store_ || slot < 0 || slot >= static_cast<std::int32_t>(kSlotCount) || !slots_[slot].used)
    return nullptr;
  return slot_records_ + kSlotRecordSize * static_cast<std::size_t>(slot);
}

// The slot goes to the front of the list, so the last one released is the next one taken:
// releasing 3 while the head is 5 makes the order 3, 5. Releasing a free slot counts as a bad
// release.
void MoviePlayer::release_slot(gm::MovieStore* store, std::int32_t slot) {
  std::lock_guard<std::mutex> lock(mu_);
  if (store != store_ || slot < 0 || slot >= static_cast<std::int32_t>(kSlotCount) || !slots_[slot].used) {
    ++bad_releases_;
    return;
  }
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  // Destroys the loaded movie with the slot. Instances hold only a plain pointer to it, so they
  // must be finished with before their slot is released.
  s = Slot{};
  s.next_free = free_head_;
  free_head_ = slot;
  update_free_head();
}

void* MoviePlayer::allocate(std::uint64_t size, std::uint64_t align) {
  std::lock_guard<std::mutex> lock(mu_);
  if (out_of_memory_) return nullptr;
  // A countdown to a single failure: with 3, two allocations succeed, the third returns null and
  // later ones work again.
  if (fail_after_ > 0 && --fail_after_ == 0) return nullptr;
  if (align < 16) align = 16;
  // The size is rounded up to a multiple of the alignment, so 20 bytes at 16 take 32, and the
  // memory starts zeroed. The map keeps the size asked for, which construct_display checks.
  void* p = std::calloc(1, static_cast<std::size_t>((size + align - 1) / align * align));
  if (p != nullptr) allocations_[p] = static_cast<std::size_t>(size);
  return p;
}

// Accepts only pointers that allocate returned and that are still live; null, foreign and repeated
// ones are counted as bad releases and otherwise ignored.
void MoviePlayer::free(void* p) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = allocations_.find(p);
  if (it == allocations_.end()) {
    ++bad_releases_;
    return;
  }
  allocations_.erase(it);
  // The block may have been an instance, a scene or a display entry, so its pointer is dropped
  // from each map. A later allocation at the same address then does not inherit an old role.
  instances_.erase(static_cast<gm::MovieInstance*>(p));
  scene_objects_.erase(p);
  displays_.erase(p);
  std::free(p);
}

// Needs memory from allocate and a record that names a slot in use. Success returns 1 and copies
// the record into the instance; a refusal returns 0 before anything is written.
std::int32_t MoviePlayer::init_instance(gm::MovieInstance* instance, const gm::MovieRecord* record, void* slot_record,
                                        std::uint32_t width, std::uint32_t height) {
  std::lock_guard<std::mutex> lock(mu_);
  if (instance == nullptr || record == nullptr || allocations_.count(instance) == 0) return 0;
  if (record->slot < 0 || record->slot >= static_cast<std::int32_t>(kSlotCount)) return 0;
  Slot& slot = slots_[static_cast<std::size_t>(record->slot)];
  // The hash and the record address must both belong to the slot's present holder, so a record
  // kept from before the slot was released and taken under another name is refused.
  if (!slot.used || slot.hash != record->name_hash ||
      slot_record != slot_records_ + kSlotRecordSize * static_cast<std::size_t>(record->slot))
    return 0;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return 0;
  // This leaves the instance's view pointer null; it stays so until advance publishes a view.
  std::memset(instance, 0, sizeof *instance);
  instance->vtable = root_;
  instance->record = *record;
  instance->width = width;
  instance->height = height;
  Instance state;
  state.slot = record->slot;
  state.file = slot.file.get();
  instances_[instance] = std::move(state);
  return 1;
}

// The scene starts without an instance. It must get one through attach before register_scene will
// accept it, and memory that allocate did not return is ignored.
void MoviePlayer::init_scene(void* scene, std::uint32_t number, std::uint32_t depth) {
  std::lock_guard<std::mutex> lock(mu_);
  if (allocations_.count(scene) == 0) return;
  scene_objects_[scene] = Scene{number, depth, nullptr};
}

void MoviePlayer::attach(void* scene, gm::MovieInstance* instance) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = scene_objects_.find(scene);
  if (it != scene_objects_.end() && instances_.count(instance) != 0) it->second.instance = instance;
}

std::int32_t MoviePlayer::register_scene(gm::UiRoot* root, void* scene) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = scene_objects_.find(scene);
  if (root != root_ || it == scene_objects_.end() || it->second.instance == nullptr || refuse_scene_) return 0;
  // A number can be registered once, whether by the caller or by take_scene, and the depth must be
  // the one expected. A refusal leaves the scene unregistered but otherwise intact.
  if (it->second.depth != gm::kSceneDepth || registered_.count(it->second.number) != 0) return 0;
  registered_[it->second.number] = scene;
  load_order_.push_back(instances_[it->second.instance].file->name);
  return 1;
}

// Does nothing unless the entry was allocated with at least kDisplayEntrySize bytes and the
// instance is known. A new entry is inactive until it is activated.
void MoviePlayer::construct_display(void* entry, gm::MovieInstance* instance, const void*) {
  std::lock_guard<std::mutex> lock(mu_);
  if (allocations_.count(entry) == 0 || allocations_[entry] < gm::kDisplayEntrySize || instances_.count(instance) == 0)
    return;
  displays_[entry] = Display{instance, false};
}

void MoviePlayer::set_display_active(void* entry, bool active) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = displays_.find(entry);
  // An unknown entry counts as a bad release whether it was to be switched on or off.
  if (it == displays_.end()) {
    ++bad_releases_;
    return;
  }
  it->second.active = active;
}

// One lock serves all instances, and advance takes it too, so no movie moves on between enter and
// leave. It is not recursive: a thread that has entered must not enter again or advance a movie
// before it leaves.
void MoviePlayer::enter(gm::MovieInstance*) { critical_.lock(); }
void MoviePlayer::leave(gm::MovieInstance*) { critical_.unlock(); }

// Takes back a string that encode handed out. Clearing the pointer and the managed flag makes a
// second release of the same value count as bad instead of freeing twice.
void MoviePlayer::release_value(gm::GameValue* value) {
  std::lock_guard<std::mutex> lock(mu_);
  if (value == nullptr || (value->flags & gm::kValueManaged) == 0 || value->type != gm::kTypeString) {
    ++bad_releases_;
    return;
  }
  std::free(const_cast<char*>(value->payload.text));
  value->payload.text = nullptr;
  value->flags &= ~gm::kValueManaged;
  --managed_;
}

void MoviePlayer::advance(gm::MovieInstance* instance) {
  std::lock_guard<std::mutex> section(critical_);
  std::lock_guard<std::mutex> lock(mu_);
  // Counts every run of the function, even for an instance that is not known.
  advances_.fetch_add(1);
  auto it = instances_.find(instance);
  if (it == instances_.end()) return;
  Instance& state = it->second;
  // The view appears on the advance whose number reaches not_ready_frames_: with 3 the first two
  // leave it absent and the third makes it. Once made, it is kept.
  if (++state.frames >= not_ready_frames_.load() && state.view == nullptr) {
    state.view = std::make_unique<View>();
    state.view->head.vtable = state.file->movie.as3 ? as3_vtable_ : other_vtable_;
    state.view->instance = instance;
    // Published last and with release order, so a thread that loads the pointer with acquire order
    // sees the table and instance filled in.
    std::atomic_ref<gm::MovieView*>(instance->view).store(&state.view->head, std::memory_order_release);
  }
}

bool MoviePlayer::decode(const gm::GameValue& v, MovieArgValue& out) const {
  // Both reserved fields must be all ones and the zero field 0, the same pattern encode writes. A
  // value that was not fully initialised is turned down here.
  if (v.reserved0 != ~0ull || v.reserved1 != ~0ull || v.zero != 0) return false;
  out = MovieArgValue{};
  switch (v.type) {
    case gm::kTypeUndefined:
      break;
    case gm::kTypeNull:
      out.kind = MovieArgValue::Null;
      break;
    case gm::kTypeBool:
      out.kind = MovieArgValue::Bool;
      out.flag = v.payload.flag != 0;
      break;
    case gm::kTypeInt:
      out.kind = MovieArgValue::Int;
      out.i32 = v.payload.i32;
      break;
    case gm::kTypeUInt:
      out.kind = MovieArgValue::UInt;
      out.u32 = v.payload.u32;
      break;
    case gm::kTypeNumber:
      out.kind = MovieArgValue::Num;
      out.num = v.payload.number;
      break;
    case gm::kTypeString:
      if (v.payload.text == nullptr) return false;
      out.kind = MovieArgValue::Str;
      out.text = v.payload.text;
      break;
    default:
      return false;
  }
  return true;
}

// The reverse of decode. Numbers and flags are stored in the value itself; a string gets its own
// copy, which the receiver must hand to release_value.
void MoviePlayer::encode(const MovieArgValue& v, gm::GameValue& out) {
  out.reserved0 = out.reserved1 = ~0ull;
  out.zero = 0;
  out.flags = 0;
  out.payload.bits = 0;
  switch (v.kind) {
    case MovieArgValue::Undefined:
      out.type = gm::kTypeUndefined;
      break;
    case MovieArgValue::Null:
      out.type = gm::kTypeNull;
      break;
    case MovieArgValue::Bool:
      out.type = gm::kTypeBool;
      out.payload.flag = v.flag ? 1 : 0;
      break;
    case MovieArgValue::Int:
      out.type = gm::kTypeInt;
      out.payload.i32 = v.i32;
      break;
    case MovieArgValue::UInt:
      out.type = gm::kTypeUInt;
      out.payload.u32 = v.u32;
      break;
    case MovieArgValue::Num:
      out.type = gm::kTypeNumber;
      out.payload.number = v.num;
      break;
    case MovieArgValue::Str: {
      out.type = gm::kTypeString;
      // Includes the terminator, so "abc" takes 4 bytes. The memory comes from malloc because
      // release_value returns it with std::free.
      char* copy = static_cast<char*>(std::malloc(v.text.size() + 1));
      std::memcpy(copy, v.text.c_str(), v.text.size() + 1);
      out.payload.text = copy;
      out.flags = gm::kValueManaged;
      ++managed_;
      break;
    }
    case MovieArgValue::Other:
      // Passes on a type number chosen by the caller with an empty payload, so a result of some
      // further type can be handed out.
      out.type = v.type;
      break;
  }
}

// Checks the view, path, method, argument count and each argument before recording anything, so a
// refused call returns 0 and leaves no trace in the call list.
std::int32_t MoviePlayer::invoke(gm::MovieView* view, const char* path, gm::GameValue* result,
                                 const gm::GameValue* args, std::uint32_t count) {
  std::lock_guard<std::mutex> lock(mu_);
  if (view == nullptr || path == nullptr || result == nullptr || (count != 0 && args == nullptr)) return 0;
  // The view handed out is the head of the player's own record, and the cast back relies on head
  // standing at its start.
  auto* v = reinterpret_cast<View*>(view);
  auto it = instances_.find(v->instance);
  if (it == instances_.end() || it->second.view.get() != v || call_fails_) return 0;
  const std::string full = path;
  if (!starts_with(full, "root.")) return 0;
  const std::string name = full.substr(5);
  const SwfMovie& movie = it->second.file->movie;
  const SwfMethod* method = nullptr;
  for (const SwfMethod& m : movie.methods)
    if (m.name == name) method = &m;
  // Optional parameters may be left out: a method with 5 parameters, 2 of them optional, takes 3
  // to 5 arguments.
  if (method == nullptr || count > method->params || count < method->params - method->optional) return 0;
  RootCall call{it->second.file->name, full, {}};
  for (std::uint32_t i = 0; i < count; ++i) {
    MovieArgValue value;
    if (!decode(args[i], value)) return 0;
    call.values.push_back(std::move(value));
  }
  // Such a call still goes through; it is only counted, for calls_off_ui_thread to report.
  if (std::this_thread::get_id() != ui_id_) ++off_ui_calls_;
  // Fetched and filled before the call is moved into the list, since the move empties its name and
  // values.
  Shown& shown = shown_[call.movie];
  if (name == "korvex_set") {
    shown.last_set = call.values;
    shown.hidden = false;
  } else if (name == "korvex_hide") {
    shown.hidden = true;
  }
  calls_.push_back(std::move(call));
  // Each call encodes the preset result afresh, so a string result is a new copy to release every
  // time.
  encode(call_result_, *result);
  return 1;
}

// Looks the path up exactly as set_variable stored it, without taking off a "root." prefix. An
// unknown path returns 0 and leaves the output untouched.
std::int32_t MoviePlayer::get_variable(gm::MovieView* view, gm::GameValue* out, const char* path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (view == nullptr || out == nullptr || path == nullptr || call_fails_) return 0;
  auto* v = reinterpret_cast<View*>(view);
  auto inst = instances_.find(v->instance);
  if (inst == instances_.end() || inst->second.view.get() != v) return 0;
  auto it = variables_.find(path);
  if (it == variables_.end()) return 0;
  encode(it->second, *out);
  return 1;
}

// ---- frames and the user-interface thread

void MoviePlayer::start_ui_thread() {
  if (ui_.joinable()) return;
  ui_ = std::thread([this] { ui_thread_main(); });
  std::unique_lock<std::mutex> lock(frame_mu_);
  // Waits until the thread has published its id, because invoke compares callers against it. Later
  // calls return at once, since the thread is already joinable.
  frame_cv_.wait(lock, [this] { return ui_id_ != std::thread::id(); });
}

// Asks for one pass over the movies and waits for it to end, so the caller sees its effects on
// return. In free-running mode it returns without waiting.
void MoviePlayer::frame() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (instances_.empty() && !ui_.joinable()) return;  // nothing to advance yet
  }
  start_ui_thread();
  std::unique_lock<std::mutex> lock(frame_mu_);
  ++requested_;
  frame_cv_.notify_all();
  // Do not call this with mu_ or critical_ held: the pass needs both and the wait would not end.
  if (!free_running_) frame_cv_.wait(lock, [this] { return done_ >= requested_ || stop_; });
}

void MoviePlayer::set_free_running(bool on) {
  // Comes before the lock below because it takes frame_mu_ itself.
  start_ui_thread();
  std::lock_guard<std::mutex> lock(frame_mu_);
  free_running_ = on;
  // Settles all outstanding requests, so a waiting frame call returns and no backlog is run once
  // free running ends.
  done_ = requested_;
  frame_cv_.notify_all();
}

void MoviePlayer::ui_thread_main() {
  {
    std::lock_guard<std::mutex> lock(frame_mu_);
    ui_id_ = std::this_thread::get_id();
  }
  frame_cv_.notify_all();
  for (;;) {
    bool free;
    {
      std::unique_lock<std::mutex> lock(frame_mu_);
      frame_cv_.wait(lock, [this] { return stop_ || free_running_ || requested_ > done_; });
      if (stop_) return;
      // The mode is read once per pass, so a switch made during the pass does not change how that
      // pass is settled.
      free = free_running_;
    }
    run_ui_frame();
    {
      std::lock_guard<std::mutex> lock(frame_mu_);
      // Settles everything asked for so far: requests that arrive while a pass runs are finished
      // together with it.
      if (!free) done_ = requested_;
    }
    frame_cv_.notify_all();
    // A short pause keeps the free-running loop from taking a whole core.
    if (free) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void MoviePlayer::run_ui_frame() {
  std::vector<gm::MovieInstance*>& movies = ui_movies_;  // kept: a steady frame allocates nothing
  movies.clear();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [number, scene] : registered_) {
      // Scenes claimed by take_scene and scenes whose memory was freed have no entry here and are
      // passed over.
      auto it = scene_objects_.find(scene);
      if (it != scene_objects_.end() && it->second.instance != nullptr) movies.push_back(it->second.instance);
    }
  }
  // Calls the bytes in the image rather than t_advance, so a hook placed on the function takes
  // effect. By now mu_ is released, as advance locks it again; advance ignores an instance freed
  // in between.
  const auto advance_fn = reinterpret_cast<gm::AdvanceMovieFn>(advance_address());
  for (gm::MovieInstance* m : movies) advance_fn(m);
}

// ---- what happened

std::vector<RootCall> MoviePlayer::calls() const {
  // Returns a copy, so the caller can read it while further calls are recorded.
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

// Compares the full path, such as "root.korvex_set", and adds up the calls of all movies.
int MoviePlayer::call_count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [&](const RootCall& c) { return c.path == path; }));
}

// The arguments of the movie's latest accepted korvex_set, kept through a later hide; empty when
// there was none.
std::vector<MovieArgValue> MoviePlayer::last_set(const std::string& movie) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = shown_.find(movie);
  return it == shown_.end() ? std::vector<MovieArgValue>{} : it->second.last_set;
}

// A movie with no accepted call yet counts as hidden; after that, the latest korvex_set or
// korvex_hide decides.
bool MoviePlayer::hidden(const std::string& movie) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = shown_.find(movie);
  return it == shown_.end() || it->second.hidden;
}

// Names in the order their scenes were registered; a file that was loaded but never reached a
// scene is not listed.
std::vector<std::string> MoviePlayer::loaded_movies() const {
  std::lock_guard<std::mutex> lock(mu_);
  return load_order_;
}

int MoviePlayer::live_allocations() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(allocations_.size());
}

int MoviePlayer::slots_in_use() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.used; }));
}

int MoviePlayer::live_instances() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(instances_.size());
}

// Includes the numbers claimed through take_scene.
std::set<std::uint32_t> MoviePlayer::scenes() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::set<std::uint32_t> out;
  for (const auto& [n, s] : registered_) out.insert(n);
  return out;
}

int MoviePlayer::active_display_entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(
      std::count_if(displays_.begin(), displays_.end(), [](const auto& d) { return d.second.active; }));
}

int MoviePlayer::display_entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(displays_.size());
}

// Strings handed out by encode and not yet released; back at 0 when the caller has returned them
// all.
int MoviePlayer::managed_values() const {
  std::lock_guard<std::mutex> lock(mu_);
  return managed_;
}

// Adds up refused releases of slots, memory and values, along with switches of unknown display
// entries.
int MoviePlayer::bad_releases() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bad_releases_;
}

int MoviePlayer::calls_off_ui_thread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return off_ui_calls_;
}

}  // namespace sim
