// The game's movie player, simulated: the movie store, the loader, the user-interface root with
// its movie views and scenes, display entries, the game's allocator and the per-movie advance
// function, laid out in the simulated game's image at the offsets of the game build profile
// (framework/src/game/profile.h) with the records of framework/src/ui/movie_game.h.
//
// Loading reads the movie's bytes (swf_reader.h): a movie the player cannot read is refused, and
// a root function call ("root.NAME") is answered "no such function" unless the movie's document
// class defines NAME with that many parameters. Every call the movie takes is recorded with its
// decoded values (root_calls.h); korvex-sim writes them to menu.txt.
//
// The advance function is real machine code with the measured build's prologue (or, on a switch,
// a foreign program's jump in front of it, or another prologue). Every frame of the game the
// player's own user-interface thread runs it for each movie in a registered scene; the game's
// frame waits for it (so both builds see the same frames), or, free-running, the thread advances
// on its own. A movie's view exists once it has advanced `not_ready_frames` times (default 1).
//
// Failures on a switch: store misplaced, no UI root, no movie view, no loader, load refused, no
// slot, store full, game allocations failing, scene refused, a scene number taken, calls failing.
// The player never calls the runtime. Its methods are safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/src/ui/movie_game.h"
#include "sim/ui/root_calls.h"
#include "sim/ui/swf_reader.h"

namespace sim {

class Game;

enum class AdvancePrologue : std::uint8_t {
  Expected,     // the measured build's 18 bytes
  ForeignJump,  // another program's jump (0xE9) over the first five, the tail as expected
  Other,        // a prologue the framework does not know
};

class MoviePlayer {
 public:
  explicit MoviePlayer(Game& game);
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  static MoviePlayer* active();

  // ---- switches
  void set_store_misplaced(bool on);
  void set_ui_up(bool up);
  void set_views(std::vector<korvex::game::movie::ViewRect> views);  // default 1920x1080 and 1280x720
  void set_loader_up(bool up);
  void set_refuse_load(bool on) { refuse_load_ = on; }
  void set_no_slot(bool on) { no_slot_ = on; }
  void set_store_full(bool on);
  // The n-th game allocation from now fails (1 = the next); 0: none. `set_out_of_memory` fails all.
  void fail_allocation_after(int n) { fail_after_ = n; }
  void set_out_of_memory(bool on) { out_of_memory_ = on; }
  void set_refuse_scene(bool on) { refuse_scene_ = on; }
  void take_scene(std::uint32_t number);  // another screen of the game holds this scene number
  void set_call_fails(bool on) { call_fails_ = on; }
  void set_not_ready_frames(int frames) { not_ready_frames_ = frames; }
  void set_advance_prologue(AdvancePrologue kind);
  // What the next calls answer (default undefined); a Str result is a managed value.
  void set_call_result(MovieArgValue value);
  // A variable of every loaded movie, read through the view's get-variable operation.
  void set_variable(const std::string& path, MovieArgValue value);

  // ---- frames
  // One frame of the user-interface thread: every movie in a registered scene advances once.
  void frame();
  // The thread advances on its own, without waiting for frames (for tests of the queue's lock).
  void set_free_running(bool on);

  // ---- what happened
  std::vector<RootCall> calls() const;
  int call_count(const std::string& path) const;
  std::string menu_txt() const { return format_menu_txt(calls()); }
  // The values of the last "root.korvex_set" the movie `movie` took, and whether a
  // "root.korvex_hide" came after it (true before any set).
  std::vector<MovieArgValue> last_set(const std::string& movie) const;
  bool hidden(const std::string& movie) const;
  std::vector<std::string> loaded_movies() const;  // names, in load order
  int live_allocations() const;                    // game allocations not freed
  int slots_in_use() const;
  int live_instances() const;
  std::set<std::uint32_t> scenes() const;  // registered scene numbers (taken ones included)
  int active_display_entries() const;
  int display_entries() const;  // constructed
  int managed_values() const;   // handed out and not released
  int bad_releases() const;
  std::uint64_t advances() const { return advances_.load(); }
  std::uint64_t foreign_hook_runs() const;
  // Calls made on a thread other than the user-interface thread.
  int calls_off_ui_thread() const;
  std::uintptr_t advance_address() const;

  // Implementation (public for the game's function stubs; not for tests).
  void* find_scene(korvex::game::movie::UiRoot* root, std::uint32_t number);
  void make_path(char* out, const void* data, std::uint64_t size, const char* name);
  std::int32_t load(void* loader, const char* path);
  std::int32_t take_slot(korvex::game::movie::MovieStore* store, std::uint32_t hash, const char* path);
  void* slot_record(korvex::game::movie::MovieStore* store, std::int32_t slot);
  void release_slot(korvex::game::movie::MovieStore* store, std::int32_t slot);
  void* allocate(std::uint64_t size, std::uint64_t align);
  void free(void* p);
  std::int32_t init_instance(korvex::game::movie::MovieInstance* instance,
                             const korvex::game::movie::MovieRecord* record, void* slot_record, std::uint32_t width,
                             std::uint32_t height);
  void init_scene(void* scene, std::uint32_t number, std::uint32_t depth);
  void attach(void* scene, korvex::game::movie::MovieInstance* instance);
  std::int32_t register_scene(korvex::game::movie::UiRoot* root, void* scene);
  void construct_display(void* entry, korvex::game::movie::MovieInstance* instance, const void* defaults);
  void set_display_active(void* entry, bool active);
  void enter(korvex::game::movie::MovieInstance* instance);
  void leave(korvex::game::movie::MovieInstance* instance);
  void release_value(korvex::game::movie::GameValue* value);
  void advance(korvex::game::movie::MovieInstance* instance);
  std::int32_t invoke(korvex::game::movie::MovieView* view, const char* path, korvex::game::movie::GameValue* result,
                      const korvex::game::movie::GameValue* args, std::uint32_t count);
  std::int32_t get_variable(korvex::game::movie::MovieView* view, korvex::game::movie::GameValue* out,
                            const char* path);

 private:
  struct File {
    std::string name;
    SwfMovie movie;
  };
  struct Slot {
    bool used = false;
    std::uint32_t hash = 0;
    std::unique_ptr<File> file;
    std::int32_t next_free = -1;
  };
  struct View {
    korvex::game::movie::MovieView head;  // first: the game's view record
    korvex::game::movie::MovieInstance* instance = nullptr;
  };
  struct Instance {
    std::int32_t slot = -1;
    const File* file = nullptr;
    int frames = 0;
    std::unique_ptr<View> view;
  };
  struct Scene {
    std::uint32_t number = 0;
    std::uint32_t depth = 0;
    korvex::game::movie::MovieInstance* instance = nullptr;
  };
  struct Display {
    korvex::game::movie::MovieInstance* instance = nullptr;
    bool active = false;
  };
  struct Shown {
    std::vector<MovieArgValue> last_set;
    bool hidden = true;
  };

  void write_advance_code(AdvancePrologue kind);
  void update_free_head();
  std::uint8_t* ui_arena(std::size_t bytes);
  bool decode(const korvex::game::movie::GameValue& v, MovieArgValue& out) const;
  void encode(const MovieArgValue& v, korvex::game::movie::GameValue& out);
  void ui_thread_main();
  void run_ui_frame();
  void start_ui_thread();

  Game& game_;
  std::size_t arena_used_ = 0;
  mutable std::mutex mu_;
  std::mutex critical_;  // the movies' critical section

  // Records in the image.
  korvex::game::movie::MovieStore* store_ = nullptr;
  korvex::game::movie::UiRoot* root_ = nullptr;
  korvex::game::movie::ViewRect* view_rects_ = nullptr;
  void* loader_ = nullptr;
  korvex::game::movie::Allocator* allocator_ = nullptr;
  std::uint8_t* slot_records_ = nullptr;
  const korvex::game::movie::MovieViewVtable* as3_vtable_ = nullptr;
  const korvex::game::movie::MovieViewVtable* other_vtable_ = nullptr;
  std::uint32_t* foreign_counter_ = nullptr;

  // Loaded and not yet in a slot, by in-memory path (a slot then owns its file).
  std::map<std::string, std::unique_ptr<File>> files_;
  std::vector<Slot> slots_;
  std::int32_t free_head_ = 0;
  std::map<void*, std::size_t> allocations_;
  std::map<korvex::game::movie::MovieInstance*, Instance> instances_;
  std::map<void*, Scene> scene_objects_;
  std::map<std::uint32_t, void*> registered_;
  std::map<void*, Display> displays_;
  std::map<std::string, MovieArgValue> variables_;
  std::map<std::string, Shown> shown_;
  std::vector<std::string> load_order_;
  std::vector<RootCall> calls_;
  MovieArgValue call_result_;
  int managed_ = 0, bad_releases_ = 0, off_ui_calls_ = 0;

  bool store_misplaced_ = false, store_full_ = false;
  std::atomic<bool> refuse_load_{false}, no_slot_{false}, out_of_memory_{false}, refuse_scene_{false},
      call_fails_{false};
  std::atomic<int> fail_after_{0}, not_ready_frames_{1};
  std::atomic<std::uint64_t> advances_{0};

  // The user-interface thread.
  std::thread ui_;
  std::thread::id ui_id_;
  std::mutex frame_mu_;
  std::condition_variable frame_cv_;
  std::uint64_t requested_ = 0, done_ = 0;
  bool stop_ = false, free_running_ = false;
  std::vector<korvex::game::movie::MovieInstance*> ui_movies_;  // the user-interface thread's own
};

}  // namespace sim
