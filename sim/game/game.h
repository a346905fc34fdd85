// The simulated game: one module image in a reserved address range, laid out by the game build
// profile (framework/src/game/profile.h), with the game's behaviour behind it.
//
// The image has PE headers (timestamp 0x6AF783D4), an executable .text section, a loader
// section ".krvex", data sections, and an exception directory listing every function the game
// places. Natives are generated machine code stubs at their offsets: each really carries the
// handler pattern (argument count compare, jump on sign, 64-bit hash load) and jumps into the
// simulation; internal functions are jump stubs with the profile's signatures. Globals and
// records (local player, ped pool, peds with sector-encoded positions, axes, models and
// skeletons, outfit pool, notification feed, key buffer, pad, control actions, language table
// and setting) live inside the image, so that every pointer the game hands out stays in range.
//
// The import cells hold stand-ins for the platform's file and memory functions; on Linux the file
// functions work on the sandbox given at construction (on Windows the real functions are used).
//
// Behaviour: outfits stream in after a number of frames (or never), a ped takes an outfit a
// frame after it is applied, the language table appears after some frames, keys set by tests
// are published into the key buffer on `advance_frame`, control disabling lasts one frame.
// Only one game may exist at a time (its functions reach it through a process-wide pointer).
// The game never calls the runtime. Not thread-safe, except that the outfit pool honours its lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/src/game/profile.h"

namespace sim {

class MoviePlayer;
class SandboxFs;

struct Vec3f {
  float x = 0, y = 0, z = 0;
};

enum class SkeletonKind : std::uint8_t {
  ThreeNeckBones,  // bones A, B and C
  NoSpareBone,     // A and B, no C
  None,            // no skeleton at all
};

// Where the handler's jump on sign sits: right after the compare (rel8), or after a 3-byte
// filler (rel32).
enum class StubShape : std::uint8_t { ShortJump, NearJump };

using PedId = std::uint32_t;  // pool index

struct PedOptions {
  std::uint64_t model = korvex::game::kJasonModel;
  Vec3f position;
  float heading = 0;  // radians, 0 faces +y
  SkeletonKind skeleton = SkeletonKind::ThreeNeckBones;
  bool has_script_handle = true;
  bool has_model_record = true;
  std::vector<korvex::game::OutfitItem> clothes;  // empty: a default set
};

class Game {
 public:
  explicit Game(SandboxFs* fs = nullptr);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  static Game* active();

  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(image_); }
  std::size_t size() const { return korvex::game::kImageSize; }
  std::uint32_t timestamp() const { return korvex::game::kMeasuredTimestamp; }
  template <class T>
  T* at(std::uint32_t offset) const {
    return reinterpret_cast<T*>(image_ + offset);
  }

  // ---- code
  struct NativeInfo {
    std::uint32_t offset;
    std::uint64_t hash;
  };
  using NativeFn = std::function<void(korvex::game::NativeContext&)>;
  // Every native the game serves.
  const std::vector<NativeInfo>& natives() const { return natives_; }
  // Places a native stub (listed in the exception directory); `shape` picks the jump form.
  void add_native(std::uint32_t offset, std::uint64_t hash, NativeFn fn, StubShape shape = StubShape::ShortJump);
  // Places a jump stub to `target` (a function with the platform's convention).
  void add_function(std::uint32_t offset, const void* target);
  // Lists a function in the exception directory without writing code (for odd table entries).
  void add_table_entry(std::uint32_t start, std::uint32_t end);
  // Offsets and sizes the exception directory and code range have now.
  std::uint32_t function_table_offset() const;
  std::uint32_t function_count() const { return static_cast<std::uint32_t>(table_.size()); }
  // A loader game table ("KRVXGTB1") describing this image: code range, function table, cells.
  std::vector<std::uint8_t> game_table() const;
  // Native calls made so far, by hash.
  int native_calls(std::uint64_t hash) const;
  // Faults: the native does nothing and answers zero from now on (or again normally); the ped
  // disappears from the pool right before that native's next call.
  void fail_native(std::uint64_t hash, bool fail = true);
  void remove_ped_before(std::uint64_t hash, PedId id);
  // A game update took the native out: its handler leaves the function table and its code
  // becomes breakpoints (a call there stops the process). Only before any native was called
  // (false afterwards, and nothing changes).
  bool remove_native(std::uint64_t hash);
  // The native's handler reads an unreadable page on every call from now on (an access
  // violation inside the game), or works again.
  void fault_native(std::uint64_t hash, bool fault = true);

  // ---- peds
  PedId spawn_ped(const PedOptions& options);
  void remove_ped(PedId id);  // frees the slot; references to it go stale
  void move_ped(PedId id, Vec3f position);
  void turn_ped(PedId id, float heading);
  void set_bone(PedId id, std::uint32_t tag, Vec3f model_position);
  void remove_bone(PedId id, std::uint32_t tag);
  // The ped's skeleton record claims `bones` bones and tags (a count no skeleton has), or is
  // rebuilt from its bones again when `bones` is 0.
  void break_skeleton(PedId id, std::uint32_t bones);
  // The ped's bone transforms are moved to the end of a readable page followed by one without
  // access: bones 0 to 3 (in tag order: root, pelvis, head, neck A) stay readable, bones 4 and
  // up (neck B and C) cannot be read. Rebuilt in place by the next change to its bones.
  void bones_against_unreadable_page(PedId id);
  // The model-space position the game keeps for a bone (nothing when the ped has no such bone).
  std::optional<Vec3f> bone(PedId id, std::uint32_t tag) const;
  void set_local_player(std::optional<PedId> id);
  korvex::game::PedRecord* ped(PedId id) const;
  Vec3f ped_position(PedId id) const;
  std::vector<korvex::game::OutfitItem> ped_clothes(PedId id) const;
  korvex::game::ScriptHandle handle_of(PedId id) const;  // what the game answers
  std::uint32_t spawn_building(Vec3f position);

  // ---- outfits
  void add_catalogue_item(std::uint32_t item, std::uint32_t variants);
  // Whether `item` is one of the game's neckwear pieces (for drawing what a ped wears).
  static bool is_neckwear(std::uint32_t item);
  void set_outfit_capacity(std::uint32_t n);  // at most 64
  void set_streaming_frames(int frames);      // < 0: never streams in
  void set_refuse_streaming(bool refuse) { refuse_streaming_ = refuse; }
  void set_ped_refuses_outfits(bool refuse) { ped_refuses_ = refuse; }
  // The pool's lock word reads as held for good (the game itself goes on without it).
  void set_outfit_lock_stuck(bool stuck);
  // The pool record's list of outfit records points at a page no one can read (the game itself
  // keeps its own pointer and goes on), or back at the records.
  void set_outfit_records_unreadable(bool unreadable);
  int free_outfits() const;
  int after_removal_calls() const { return after_removal_calls_; }

  // ---- camera, clock
  void set_camera(Vec3f position, Vec3f rotation, float fov);
  void set_clock(int hour, int minute);

  // ---- notifications
  void set_notifications_ready(bool ready);
  const std::vector<std::string>& notifications() const { return notifications_; }

  // ---- input
  void set_key(std::uint8_t vk, bool down);  // published by the next advance_frame
  void publish_keys();                       // publish now (flips the buffer)
  void set_pad(const korvex::game::PadState& pad);
  // The control actions disabled in this frame and in the last one, by hash (the game keeps one
  // flag per action, so recording a frame allocates nothing).
  std::set<std::uint32_t> disabled_controls() const { return disabled_set(disabled_now_); }
  std::set<std::uint32_t> disabled_last_frame() const { return disabled_set(disabled_last_); }
  std::uint32_t control_hash(int i) const;

  // ---- language
  struct Language {
    std::string code;
    bool offered = true;
  };
  void set_languages(std::vector<Language> list, std::uint32_t current);
  void set_language_table_delay(int frames);  // < 0: never shows up
  void set_language_busy_frames(int frames);
  void set_language_switchable(bool on);
  void break_language_code();  // the bytes the switch relies on differ
  std::uint32_t game_language() const;

  // ---- the movie player (sim/ui/movie_player.h)
  MoviePlayer& ui() { return *ui_; }

  // ---- frames
  void advance_frame();
  std::uint64_t frame() const { return frame_; }

  // The sandbox the import cells' file functions use (may be null).
  SandboxFs* fs() const { return fs_; }

  // Implementation hooks for the stubs (public for the trampolines; not for tests).
  struct NativeEntry {
    Game* game;
    std::uint64_t hash;
    NativeFn fn;
    int calls = 0;  // counted here, so that a call costs no lookup
  };
  void dispatch(korvex::game::NativeContext* context, NativeEntry* entry);
  void entity_to_handle(const korvex::game::EntityRecord* entity, korvex::game::ScriptHandle* out) const;
  korvex::game::EntityRecord* handle_to_entity(const korvex::game::ScriptHandle* handle) const;
  const korvex::game::Skeleton* skeleton_of(const korvex::game::EntityRecord* entity) const;
  bool request_streaming(std::uint32_t outfit, std::uint32_t priority);
  void show_notification(korvex::game::NotificationFeed* feed, const char* text);
  std::int32_t set_language(korvex::game::GameLanguageSetting* setting, std::uint32_t index);

 private:
  struct PedSlot {
    bool used = false;
    bool has_handle = true;
    SkeletonKind skeleton_kind = SkeletonKind::None;
    std::vector<korvex::game::OutfitItem> clothes;
    std::optional<std::vector<korvex::game::OutfitItem>> pending_clothes;
    int pending_frames = 0;
    std::map<std::uint32_t, Vec3f> bones;  // tag -> model position
  };
  std::uint8_t* arena(std::size_t bytes, std::size_t align = 16);
  void write_code(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
  void rebuild_function_table();
  void install_natives();
  void install_import_cells();
  void rebuild_skeleton(PedId id);
  korvex::game::ModelRecord* model_record(std::uint64_t model);
  std::optional<PedId> ped_of_handle(std::uint64_t lo, std::uint64_t hi) const;
  korvex::game::OutfitRecord* outfit(std::uint32_t number) const;
  void lock_outfits() const;
  void unlock_outfits() const;
  void apply_languages();
  void write_headers();

  SandboxFs* fs_;
  std::uint8_t* image_ = nullptr;
  std::unique_ptr<MoviePlayer> ui_;
  std::size_t arena_used_ = 0;
  std::vector<NativeInfo> natives_;
  std::vector<NativeEntry*> entries_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> table_;
  std::set<std::uint64_t> failing_natives_;
  std::set<std::uint64_t> faulting_natives_;
  void* unreadable();  // the no-access page, made on first use
  std::map<std::uint64_t, PedId> vanish_before_;
  std::uint64_t frame_ = 0;

  korvex::game::PoolRecord* ped_pool_ = nullptr;
  korvex::game::EntityRecord** ped_entries_ = nullptr;
  std::uint8_t* ped_flags_ = nullptr;
  korvex::game::PedRecord* peds_ = nullptr;
  korvex::game::Skeleton* skeletons_ = nullptr;
  korvex::game::BoneTag* bone_tags_ = nullptr;
  korvex::game::BoneTransform* bone_transforms_ = nullptr;
  std::vector<PedSlot> slots_;
  korvex::game::PoolRecord* building_pool_ = nullptr;
  korvex::game::EntityRecord** building_entries_ = nullptr;
  std::uint8_t* building_flags_ = nullptr;
  korvex::game::EntityRecord* buildings_ = nullptr;
  std::uint32_t building_count_ = 0;
  std::map<std::uint64_t, korvex::game::ModelRecord*> models_;

  korvex::game::OutfitPool* outfit_pool_ = nullptr;
  korvex::game::OutfitRecord* outfit_records_ = nullptr;  // what the game itself uses
  static constexpr std::size_t kUnreadablePageSize = 4096;
  void* unreadable_page_ = nullptr;  // outside the image, no access
  void* bone_pages_ = nullptr;        // outside the image: a readable page, then one without access
  std::map<std::uint32_t, std::uint32_t> catalogue_;
  std::map<std::uint32_t, int> streaming_left_;
  int streaming_frames_ = 3;
  bool refuse_streaming_ = false;
  bool ped_refuses_ = false;
  bool lock_stuck_ = false;
  int after_removal_calls_ = 0;

  Vec3f camera_position_, camera_rotation_;
  float camera_fov_ = 50.0f;
  int hour_ = 12, minute_ = 0;

  korvex::game::NotificationFeed* feed_ = nullptr;
  std::vector<std::string> notifications_;

  std::uint8_t keys_[256] = {};
  using ControlFlags = std::array<bool, korvex::game::kControlActionCount>;
  std::set<std::uint32_t> disabled_set(const ControlFlags& flags) const;
  void disable_control(std::uint32_t hash);
  ControlFlags disabled_now_{}, disabled_last_{};
  // Hash to action: open addressing over 256 cells (hash 0 marks a free cell; every control
  // hash has its low bit set), made on the first disable.
  std::array<std::pair<std::uint32_t, std::uint16_t>, 256> control_index_{};
  bool control_index_made_ = false;

  korvex::game::GameLanguageTable* language_table_ = nullptr;
  std::vector<Language> languages_;
  int language_delay_ = 0;
  int language_busy_ = 0;
};

}  // namespace sim
