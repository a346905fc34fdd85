// Loading, showing and releasing movies.
#include <cmath>
#include <cstring>

#include "framework/src/game/natives.h"
#include "framework/src/ui/movie.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"

namespace korvex {

namespace gm = game::movie;

namespace {

// Copies the bytes out of the game's memory, so T must be trivially copyable: a number or a
// pointer.
template <class T>
T read_global(std::uint32_t offset) {
  T value;
  std::memcpy(&value, game_address<void>(offset), sizeof value);
  return value;
}

// The game answers an absent scene with a non-null address, so the result is compared with that
// address and not with null. The cast makes kSceneAbsent an offset in bytes.
bool scene_taken(gm::UiRoot* root, std::uint32_t scene) {
  auto find = game_function<gm::FindSceneFn>(gm::kFindScene);
  return find(root, scene) != reinterpret_cast<std::uint8_t*>(root) + gm::kSceneAbsent;
}

// What a load took from the game so far; given back when a later step fails.
struct Taken {
  gm::MovieStore* store = nullptr;
  // Negative means none taken; slot 0 is a real slot and is given back.
  std::int32_t slot = -1;
  gm::Allocator* allocator = nullptr;
  void* instance = nullptr;
  void* scene = nullptr;

  // Undoes the steps in reverse order and clears what it returned, so a second call does nothing.
  // There is no destructor: each failing return after the slot is taken has to call it, and a
  // successful load leaves everything with the game. `allocator` is set whenever `instance` or
  // `scene` is.
  void give_back() {
    if (scene != nullptr) allocator->vtable->free(allocator, scene);
    if (instance != nullptr) allocator->vtable->free(allocator, instance);
    if (slot >= 0) store->vtable->release_slot(store, slot);
    scene = instance = nullptr;
    slot = -1;
  }
};

Error load_error(std::string_view text) { return failed(text); }

}  // namespace

// Picks the valid view with the greatest area; of equal ones the first wins. Fractions are cut
// off: 1280 x 720 and 1920 x 1080.5 give 1920 x 1080. Neither side can become 0, as views with a
// side under 1 are skipped.
std::optional<UiSize> largest_view(const gm::UiRoot& root) {
  if (root.views == nullptr) return std::nullopt;
  const std::uint32_t n = root.view_count < gm::kMaxViewsExamined ? root.view_count : gm::kMaxViewsExamined;
  std::optional<UiSize> best;
  double best_area = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float w = root.views[i].width, h = root.views[i].height;
    // NaN fails both comparisons.
    if (!(w >= gm::kMinViewSide && w <= gm::kMaxViewSide && h >= gm::kMinViewSide && h <= gm::kMaxViewSide)) continue;
    const double area = static_cast<double>(w) * static_cast<double>(h);
    if (!best || area > best_area) {
      best = UiSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
      best_area = area;
    }
  }
  return best;
}

// Steps 1 to 7 only look, so they can return at once; from the store slot on, failures go through
// `Taken`. The handle stores the pointer and size of `data`, not a copy.
ErrorOr<MovieHandle> load_movie(std::string_view name, std::span<const std::uint8_t> data, std::uint32_t scene) {
  namespace e = movie_error;
  const std::uintptr_t base = known_game_base();
  if (base == 0) return load_error(e::kStoreMisplaced);
  // 1. The movie store.
  const auto store_address = read_global<std::uintptr_t>(gm::kStoreGlobal);
  // The store must lie exactly where the profile expects it; otherwise the load ends before any
  // function at a profile offset is called.
  if (store_address != base + gm::kStoreExpected) return load_error(e::kStoreMisplaced);
  auto* store = reinterpret_cast<gm::MovieStore*>(store_address);
  // 2. The user-interface root.
  auto* root = read_global<gm::UiRoot*>(gm::kUiRootGlobal);
  if (root == nullptr) return load_error(e::kNoUi);
  // 3. The scene number.
  if (scene_taken(root, scene)) return load_error(e::kSceneExists);
  // 4. A free store slot.
  if (read_global<std::int32_t>(gm::kStoreFreeHead) == gm::kStoreFull) return load_error(e::kStoreFull);
  // 5. The user-interface size.
  const std::optional<UiSize> size = largest_view(*root);
  if (!size) return load_error(e::kNoView);
  // 6. The loader.
  void* loader = read_global<void*>(gm::kLoaderGlobal);
  if (loader == nullptr) return load_error(e::kNoLoader);
  // 7. The name.
  if (name.find('\0') != std::string_view::npos) return load_error(e::kBadName);
  const String cname = to_string(name);
  // 8. The data as an in-memory file under the movie name.
  char path[gm::kMemoryFilePathBytes] = {};
  game_function<gm::MakeMemoryFilePathFn>(gm::kMakeMemoryFilePath)(path, data.data(), data.size(), cname.c_str());
  // Forces an end inside the buffer, since `path` is next read as a C string by the loader and the
  // store.
  path[sizeof path - 1] = '\0';
  if (game_function<gm::LoadMovieFn>(gm::kLoadMovie)(loader, path) == 0) return load_error(e::kLoadRefused);
  // 9. A store slot.
  Taken taken;
  taken.store = store;
  MovieHandle movie;
  movie.record.name_hash = game_function<gm::HashMovieNameFn>(gm::kHashMovieName)(cname.c_str());
  taken.slot = game_function<gm::TakeStoreSlotFn>(gm::kTakeStoreSlot)(store, movie.record.name_hash, path);
  // No slot, memory or scene is held at this point, so there is nothing to give back.
  if (taken.slot < 0) return load_error(e::kNoSlot);
  movie.record.slot = taken.slot;
  void* slot_record = game_function<gm::StoreSlotRecordFn>(gm::kStoreSlotRecord)(store, taken.slot);
  // 10. The movie instance at the user-interface size.
  taken.allocator = game_function<gm::AllocatorFn>(gm::kAllocate)();
  if (taken.allocator == nullptr) {
    taken.give_back();
    return load_error(e::kOutOfMemory);
  }
  taken.instance = taken.allocator->vtable->allocate(taken.allocator, gm::kMovieInstanceSize, 16);
  auto* instance = static_cast<gm::MovieInstance*>(taken.instance);
  // The null test comes first so that initialisation never gets a null instance. Both failures
  // report out of memory, and give_back frees the instance if only the initialisation failed.
  if (instance == nullptr || game_function<gm::InitMovieInstanceFn>(gm::kInitMovieInstance)(
                                 instance, &movie.record, slot_record, size->width, size->height) == 0) {
    taken.give_back();
    return load_error(e::kOutOfMemory);
  }
  // 11. The scene, at depth 10, registered with the root.
  if (scene_taken(root, scene)) {
    // The number was free at step 3 but is looked up again after the game's loading functions have
    // run; by now the instance and the slot have to go back too.
    taken.give_back();
    return load_error(e::kSceneExists);
  }
  taken.scene = taken.allocator->vtable->allocate(taken.allocator, gm::kSceneSize, 16);
  if (taken.scene == nullptr) {
    taken.give_back();
    return load_error(e::kOutOfMemory);
  }
  // The scene is initialised and given its movie before it is registered, so the root never
  // receives a half-built one.
  game_function<gm::InitSceneFn>(gm::kInitScene)(taken.scene, scene, gm::kSceneDepth);
  game_function<gm::AttachMovieFn>(gm::kAttachMovie)(taken.scene, instance);
  if (game_function<gm::RegisterSceneFn>(gm::kRegisterScene)(root, taken.scene) == 0) {
    taken.give_back();
    return load_error(e::kSceneRefused);
  }
  // 12. The detour and the call-queue entry.
  if (install_movie_detour() == DetourState::Installed) movie_queue::add_entry(instance);
  // The load succeeds whether or not the detour went in; without a queue entry, calls and reads
  // for this movie go direct.
  movie.state = MovieHandle::Loaded;
  movie.scene = scene;
  movie.data = data.data();
  movie.size = data.size();
  movie.instance = instance;
  movie.root = root;
  movie.scene_again = scene;
  return movie;
}

// Loaded doesn't mean ready: load_movie can return before the view exists. The state and the
// instance are tested first because the view is read through the instance. The view is set on
// another thread, hence the atomic load.
bool movie_ready(const MovieHandle& movie) {
  // The game's user-interface thread sets the view.
  return movie.state == MovieHandle::Loaded && movie.instance != nullptr &&
         __atomic_load_n(&movie.instance->view, __ATOMIC_ACQUIRE) != nullptr;
}

// Needs a loaded movie but not its view, so it can be called before movie_ready is true. Showing a
// shown movie succeeds without making a second display entry.
Status show_movie(MovieHandle& movie) {
  if (movie.state != MovieHandle::Loaded || movie.instance == nullptr) return failed(movie_error::kNotReady);
  if (movie.shown) return {};
  gm::Allocator* allocator = game_function<gm::AllocatorFn>(gm::kAllocate)();
  void* entry = allocator != nullptr ? allocator->vtable->allocate(allocator, gm::kDisplayEntrySize, 16) : nullptr;
  if (entry == nullptr) return failed(movie_error::kOutOfMemory);
  game_function<gm::ConstructDisplayEntryFn>(gm::kConstructDisplayEntry)(entry, movie.instance, nullptr);
  game_function<gm::DisplayEntryFn>(gm::kActivateDisplayEntry)(entry);
  // Kept because release_movie needs this same entry to deactivate it.
  movie.display = entry;
  movie.shown = true;
  return {};
}

// The queue entry goes first, while the instance pointer that identifies it is still in the
// handle. With no known game base the deactivation is skipped, as its address is relative to that
// base. Resetting the handle makes a second release do nothing; it only forgets the pointers and
// frees no game memory.
void release_movie(MovieHandle& movie) {
  if (movie.instance != nullptr) movie_queue::remove_entry(movie.instance);
  if (movie.shown && movie.display != nullptr && known_game_base() != 0)
    game_function<gm::DisplayEntryFn>(gm::kDeactivateDisplayEntry)(movie.display);
  movie = MovieHandle{};
}

}  // namespace korvex
