// The menus' movie: once per frame each menu's top page becomes the ten view values, and the
// movie is called only when one of them changed.
//
// Per menu (tick step 13, after the menu's input): no view (menu closed, opened unseen, or a
// custom page on top) hides the movie once; a view loads the movie on first need ("menu: movie
// loaded"), puts it on screen once the game reports it ready ("menu: on screen"), compares the
// view with the last one the movie accepted and calls "root.korvex_set" only when they differ.
// Not ready: the same view is tried again next frame. Failures are logged as "menu: can't be
// shown: {}" or "menu: the movie didn't take the update"; the menu is then marked unsupported
// and closed, except that the three load failures that say "yet" only close it (the next
// opening tries again), and a refused update after an accepted one keeps the menu open.
// A frame with the menu open and nothing changed makes no movie call and allocates nothing.
// Reopening a menu reuses its loaded movie. Once every movie is quiet (its menu not seen, and
// the movie not loaded or on screen with nothing shown) the stage returns at once until a menu
// opens (menu/settled.h).
//
// Movie names and scene numbers: "korvex_menu" when this copy is the game's only framework mod,
// else "korvex_menu_" and the mod's index; a mod's second and later menus add "_m" and the
// menu number. The scene number is "KRVX" read big-endian, plus the mod's index, plus 0x2000
// times the menu number (at most 7), in the low 16 bits; a taken number is retried 0x10000
// further with "_r" and the attempt number added to the name, up to 64 times.
//
// Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "framework-rt/src/host/memory.h"
#include "framework/src/menu/view.h"
#include "framework/src/runtime/run_context.h"
#include "framework/src/ui/movie.h"

namespace korvex {

struct Runtime;
struct Menu;

inline constexpr std::uint32_t kMenuSceneBase = 0x4B525658;  // "KRVX"
inline constexpr std::uint32_t kMenuSceneRetry = 0x10000;
inline constexpr int kMenuSceneAttempts = 64;
inline constexpr std::uint32_t kMaxMenuNumber = 7;
inline constexpr std::string_view kMenuMovie = "korvex_menu";

// The movie name and scene number of a menu (`attempt` 0 first, then 1 to 64 for taken numbers).
struct MenuMovieName {
  String name;
  std::uint32_t scene;
};
MenuMovieName menu_movie_name(std::uint32_t mod_index, std::uint32_t mod_count, std::uint32_t menu_number, int attempt);

// One menu's movie, kept for the game's life.
struct MenuMovie {
  MovieHandle movie;
  bool loaded = false;
  bool visible = false;              // a view was accepted and not hidden since
  bool accepted_since_load = false;  // a view was accepted since the movie loaded
  std::optional<MenuView> last;      // the last view the movie accepted
  MenuView scratch;                  // this frame's view, built in place
  ViewBuilder builder;
  MovieArg args[10];
  std::uint64_t set_calls = 0;  // "root.korvex_set" calls made (all outcomes)
  std::uint64_t hide_calls = 0;
};

// The ten values of `view` as movie arguments (texts point into `view`).
void view_arguments(const MenuView& view, std::span<MovieArg, 10> out);

// Tick step 13: every menu's movie.
void menu_movie_stage(RunContext& ctx);
// Unload: every menu's movie released, then the detour taken out.
void release_menu_movies(Runtime& runtime);

}  // namespace korvex
