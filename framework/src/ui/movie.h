// Movies in the game's own movie player: loading an in-memory movie file as a new scene,
// putting it on screen, and calling functions and reading variables of the running movie.
//
// Every step is a call of a game function or a read of a game global at the profile's offsets
// (movie_game.h lays out their records). Movie operations are not safe on the thread that runs
// the tick, so once the detour on the game's per-movie advance function is in place
// (movie_detour.h), calls and reads are queued and carried out by the detour on the game's
// user-interface thread; without the detour they are made directly under the movie's critical
// section.
//
// Load, show, release, call and read run on the home thread. Failures come back as the fixed
// texts below (an `Error` of kind `Failed` with a static text); nothing here logs or retries.
// A load that fails leaves nothing allocated: not in the host allocator, not in the game.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/ui/movie_game.h"

namespace korvex {

// ---- argument values (a tagged value; the tag order is fixed)

struct MovieArg {
  enum Tag : std::uint8_t { Null = 0, Str = 1, Int = 2, UInt = 3, Num = 4, Bool = 5 };
  Tag tag = Null;
  std::string_view text;  // Str: sent as a NUL-terminated copy; a text holding a NUL goes as ""
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double num = 0;
  bool flag = false;

  static MovieArg null() { return {}; }
  static MovieArg str(std::string_view t) {
    MovieArg a;
    a.tag = Str;
    a.text = t;
    return a;
  }
  static MovieArg integer(std::int32_t v) {
    MovieArg a;
    a.tag = Int;
    a.i32 = v;
    return a;
  }
  static MovieArg uinteger(std::uint32_t v) {
    MovieArg a;
    a.tag = UInt;
    a.u32 = v;
    return a;
  }
  static MovieArg number(double v) {
    MovieArg a;
    a.tag = Num;
    a.num = v;
    return a;
  }
  static MovieArg boolean(bool v) {
    MovieArg a;
    a.tag = Bool;
    a.flag = v;
    return a;
  }
};

// The game's value type number for an argument tag (Null 1, Str 6, Int 3, UInt 4, Num 5, Bool 2).
std::uint32_t game_value_type(MovieArg::Tag tag);

// ---- result values read back from the movie

enum class MovieValueKind : std::uint8_t { Undefined, Null, Bool, Int, UInt, Num, Str, Other };
// "Undefined", "Null", "Bool", "Int", "UInt", "Num", "Str", "Other".
std::string_view movie_value_kind_name(MovieValueKind kind);

inline constexpr std::size_t kMovieTextLimit = 4096;

struct MovieValue {
  MovieValueKind kind = MovieValueKind::Undefined;
  bool flag = false;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double num = 0;
  String text;                   // Str: at most 4096 bytes, valid UTF-8
  std::uint32_t other_type = 0;  // Other: the game's type number
};

// The game value for `arg` (two reserved words all ones, a zero word, the type, the payload);
// `text` is the NUL-terminated copy a Str argument points at.
game::movie::GameValue to_game_value(const MovieArg& arg, const char* text);
// The framework's value for a game result: a string is read up to its first NUL but at most
// 4096 bytes, invalid UTF-8 replaced; a null string pointer gives "". Does not release it.
MovieValue from_game_value(const game::movie::GameValue& value);

// ---- loaded movies

struct MovieHandle {
  enum State : std::uint8_t { None = 0, Loaded = 1, LoadFailed = 2 };
  State state = None;
  std::uint32_t scene = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  game::movie::MovieRecord record{};
  game::movie::MovieInstance* instance = nullptr;
  game::movie::UiRoot* root = nullptr;
  void* display = nullptr;  // created when shown
  std::uint32_t scene_again = 0;
  bool shown = false;
};

// Load errors, in the order they are checked.
namespace movie_error {
inline constexpr std::string_view kStoreMisplaced = "the movie store isn't where this build keeps it";
inline constexpr std::string_view kNoUi = "the game's UI isn't up yet";
inline constexpr std::string_view kSceneExists = "the movie's scene already exists";
inline constexpr std::string_view kStoreFull = "the game's movie store is full";
inline constexpr std::string_view kNoView = "the game has no movie view to take the UI size from yet";
inline constexpr std::string_view kNoLoader = "the game's movie loader isn't up yet";
inline constexpr std::string_view kBadName = "bad movie name";
inline constexpr std::string_view kLoadRefused = "the game couldn't load the movie";
inline constexpr std::string_view kNoSlot = "the movie store had no free slot";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kSceneRefused = "the game refused the scene";
inline constexpr std::string_view kNotReady = "the movie isn't ready yet";
inline constexpr std::string_view kNotAs3 = "the movie isn't an ActionScript 3 movie";
inline constexpr std::string_view kPathNul = "path with a NUL";
inline constexpr std::string_view kNoSuchMember = "the movie has no such function or variable";
}  // namespace movie_error

// The user-interface size: the largest of the root's movie views (at most 256 examined; a view
// counts when width and height are both numbers from 1 to 16384); none when no view counts.
struct UiSize {
  std::uint32_t width, height;
};
std::optional<UiSize> largest_view(const game::movie::UiRoot& root);

// Loads `data` (kept by the caller for the movie's life) as the movie `name` in a new scene
// `scene`; on success the detour and the movie's call-queue entry are set up. `Failed` errors
// carry the texts above.
ErrorOr<MovieHandle> load_movie(std::string_view name, std::span<const std::uint8_t> data, std::uint32_t scene);
// True when the game has the movie's view (the movie can be shown and called).
bool movie_ready(const MovieHandle& movie);
// Puts the movie on screen (creates and activates its 208-byte display entry); success at once
// when already shown. Errors: kNotReady, kOutOfMemory.
Status show_movie(MovieHandle& movie);
// Removes the movie's call-queue entry with its waiting operations and, when shown, deactivates
// its display entry. The handle is left empty.
void release_movie(MovieHandle& movie);

struct MovieCall {
  enum Outcome : std::uint8_t { NotReady, Failed, Done };
  Outcome outcome = NotReady;
  std::string_view error;            // Failed: one of the texts above
  std::optional<MovieValue> result;  // Done directly (no detour): the function's result
};
// Calls the function at `path` ("root.korvex_set"). Queued while the detour is in place (done
// when queued; a path whose previous queued call the movie refused answers Failed once).
MovieCall call_movie(MovieHandle& movie, std::string_view path, std::span<const MovieArg> args);
// The value the last completed read of `path` produced, or nothing yet; with the detour each read
// also queues a fresh read unless one is waiting.
std::optional<MovieValue> read_movie_variable(MovieHandle& movie, std::string_view path);

}  // namespace korvex
