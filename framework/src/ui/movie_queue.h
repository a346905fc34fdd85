// The call queue: the movie operations waiting for the game's user-interface thread.
//
// One entry per loaded movie in a process-wide list guarded by a one-byte spin lock
// (compare-and-swap, with a pause while it is held). Each entry holds the movie's waiting
// operations in order, the results of the variable reads done for it, and the paths whose last
// performed call the movie refused. At most 256 operations wait per movie: when another one
// arrives, the first waiting read or replaceable call is dropped, else the oldest operation. A
// call of a replaceable path ("root.korvex_images", "root.korvex_show", "root.speech_frame")
// takes the place of a waiting call of the same path.
//
// The home thread adds, fills and removes entries; the detour's handler (`perform_waiting`)
// takes an entry's operations under the lock, performs them against the movie's view with the
// lock released, and stores the read results under the lock again. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/src/ui/movie.h"

namespace korvex::movie_queue {

inline constexpr std::size_t kMaxWaiting = 256;

bool replaceable_path(std::string_view path);

struct QueuedArg {
  MovieArg::Tag tag = MovieArg::Null;
  String text;  // Str: the text sent (empty when the original held a NUL)
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double num = 0;
  bool flag = false;
};

struct Operation {
  enum Kind : std::uint8_t { Call, Read };
  Kind kind = Call;
  String path;
  Vec<QueuedArg> args;
};

// Copies an argument for the queue.
QueuedArg queued(const MovieArg& arg);

// Adds the entry for `instance` (nothing when it has one).
void add_entry(game::movie::MovieInstance* instance);
// Removes the entry with its waiting operations and results.
void remove_entry(game::movie::MovieInstance* instance);
bool has_entry(game::movie::MovieInstance* instance);

enum class Pushed : std::uint8_t {
  Queued,      // appended
  Replaced,    // took the place of a waiting call of the same replaceable path
  DroppedOne,  // appended after dropping one waiting operation (the queue was full)
  NoEntry,     // the movie has no entry: nothing queued
};
Pushed push(game::movie::MovieInstance* instance, Operation operation);
// True (once) when the movie refused the last performed call of `path`; the mark is cleared.
bool take_refusal(game::movie::MovieInstance* instance, std::string_view path);
// The last read result of `path`; with `queue_fresh`, a fresh read is queued unless one waits.
std::optional<MovieValue> read_result(game::movie::MovieInstance* instance, std::string_view path, bool queue_fresh);

// Performs the waiting operations of `instance` against its view (the user-interface thread).
void perform_waiting(game::movie::MovieInstance* instance);

// Inspection for tests.
std::size_t waiting_count(game::movie::MovieInstance* instance);
Vec<Operation> waiting_copy(game::movie::MovieInstance* instance);
std::size_t entry_count();
// Tests: drop every entry (the game they belonged to is gone).
void reset_for_tests();

}  // namespace korvex::movie_queue
