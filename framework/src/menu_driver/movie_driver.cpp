#include "framework/src/menu_driver/movie_driver.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/format.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/i18n/languages.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/input/keys.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/view_style.h"
#include "framework/src/pad_menu/picker.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/ui/embedded_movies.h"
#include "framework/src/ui/movie_detour.h"

namespace korvex {

namespace {

constexpr std::string_view kTakenAll = "the menu scene already exists";

// The three load failures the game gets over by itself: the next opening tries again.
bool load_failure_says_yet(std::string_view text) {
  return text == movie_error::kNoUi || text == movie_error::kNoView || text == movie_error::kNoLoader;
}

struct ModPlace {
  std::uint32_t index, count;
};
ModPlace mod_place() {
  const std::uint32_t slot = link_table().mod_slot;
  const std::uint32_t count = slot >> 16;
  return {slot & 0xFFFF, count == 0 ? 1 : count};
}

// PlayStation names while a mod that asks for them runs on the bus: looked up on every frame a
// menu is drawn, for the controller picker at most once every 2000 ms.
ButtonStyle button_style(Runtime& rt, const Menu& menu, std::uint64_t now_ms) {
  return is_picker_menu(menu) ? picker_button_style(rt, now_ms) : bus_button_style(rt, now_ms);
}

void give_up(RunContext& ctx, Menu& menu, bool mark) {
  if (mark) menu.unsupported = true;
  if (menu.state.open()) close_menu(ctx, menu);
}

// Loads the menu's movie, retrying taken scene numbers; false when the menu was closed.
bool load(RunContext& ctx, Menu& menu, MenuMovie& mm) {
  const auto bytes = embedded_movie(kMenuMovie);
  const ModPlace place = mod_place();
  std::string_view error = movie_error::kLoadRefused;
  if (bytes && menu.number <= kMaxMenuNumber) {
    for (int attempt = 0; attempt <= kMenuSceneAttempts; ++attempt) {
      if (attempt == kMenuSceneAttempts) {
        error = kTakenAll;
        break;
      }
      const MenuMovieName name = menu_movie_name(place.index, place.count, menu.number, attempt);
      auto loaded = load_movie(name.name, *bytes, name.scene);
      if (!loaded.is_error()) {
        mm.movie = loaded.release_value();
        mm.loaded = true;
        mm.accepted_since_load = false;
        log("menu: movie loaded");
        return true;
      }
      error = loaded.error().text();
      if (error != movie_error::kSceneExists) break;
    }
  }
  log("menu: can't be shown: {}", error);
  give_up(ctx, menu, !load_failure_says_yet(error));
  return false;
}

String row_labels(const MenuView& view) {
  String out;
  for (std::size_t i = 0; i < view.visible.size(); ++i) {
    if (i > 0) out += " | ";
    out += view.visible[i].row.label;
  }
  return out;
}

void accepted(MenuMovie& mm) {
  const bool first = !mm.accepted_since_load;
  const bool new_title = !mm.last || mm.last->title != mm.scratch.title;
  if (first) log("menu: shown");
  if (new_title)
    log("menu: page \"{}\" [{}]: {}", mm.scratch.title, language(current_language()).code, row_labels(mm.scratch));
  if (mm.last)
    std::swap(*mm.last, mm.scratch);  // the old view's buffers become next frame's scratch
  else
    mm.last = mm.scratch;
  mm.accepted_since_load = true;
  mm.visible = true;
}

// A menu the player does not see whose movie is not loaded, or shown with nothing on it: driving
// it would do nothing.
bool quiet(const Menu& menu, const MenuMovie& mm) {
  const bool seen = menu.state.open() && !menu.unseen;
  return !seen && (!mm.loaded || (mm.movie.shown && !mm.visible));
}

[[gnu::noinline]] void drive(RunContext& ctx, Menu& menu, MenuMovie& mm) {
  Runtime& rt = ctx.runtime;
  const bool seen = menu.state.open() && !menu.unseen;
  const bool has_view = seen && mm.builder.build(menu, menu_view_style(rt, menu, button_style(rt, menu, ctx.now_ms)),
                                                 StringTable::current(), mm.scratch);
  if (has_view && !mm.loaded && !menu.unsupported) {
    if (!load(ctx, menu, mm)) return;
  }
  if (!mm.loaded) return;
  if (!mm.movie.shown) {
    if (!movie_ready(mm.movie)) return;
    Status s = show_movie(mm.movie);
    if (s.is_error()) {
      log("menu: can't be shown: {}", s.error().text());
      give_up(ctx, menu, true);
      return;
    }
    log("menu: on screen");
  }
  if (!has_view || !menu.state.open()) {
    if (!mm.visible) return;
    const MovieCall c = call_movie(mm.movie, "root.korvex_hide", {});
    ++mm.hide_calls;
    if (c.outcome == MovieCall::NotReady) return;
    mm.visible = false;
    mm.last.reset();
    return;
  }
  if (mm.last && same_view(*mm.last, mm.scratch)) return;
  view_arguments(mm.scratch, mm.args);
  const MovieCall c = call_movie(mm.movie, "root.korvex_set", mm.args);
  ++mm.set_calls;
  switch (c.outcome) {
    case MovieCall::NotReady:
      return;
    case MovieCall::Done:
      accepted(mm);
      return;
    case MovieCall::Failed:
      log("menu: the movie didn't take the update");
      if (!mm.accepted_since_load) give_up(ctx, menu, true);
      return;
  }
}

[[gnu::noinline]] void drive_movies(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  if (rt.menu_movies.size() < rt.menus.size()) rt.menu_movies.resize(rt.menus.size());
  MenuMovie* mm = rt.menu_movies.data();
  bool all_quiet = true;
  for (Menu& menu : rt.menus) {
    if (!quiet(menu, *mm)) drive(ctx, menu, *mm);
    all_quiet = all_quiet && quiet(menu, *mm);
    ++mm;
  }
  // Quiet movies stay quiet until a menu opens: nothing else loads, shows or draws them.
  if (all_quiet) rt.menu_progress.settled.movies = true;
}

}  // namespace

MenuMovieName menu_movie_name(std::uint32_t mod_index, std::uint32_t mod_count, std::uint32_t menu_number,
                              int attempt) {
  MenuMovieName out;
  out.name = to_string(kMenuMovie);
  if (mod_count > 1) {
    format_to(out.name, "_{}", mod_index);
  }
  if (menu_number > 0) {
    format_to(out.name, "_m{}", menu_number);
  }
  // A scene registered with the game's user-interface root stays there for the rest of the game:
  // the game has no call that takes one back, and releasing a movie at unload removes only its
  // call-queue entry and its display entry. So a copy started again in the same game (a restart,
  // a hot reload) finds its earlier copy's scene number taken and loads "korvex_menu_r1" under
  // the next number; the 65th copy in one game finds all 64 numbers taken.
  const std::uint32_t low = (kMenuSceneBase + mod_index + 0x2000u * menu_number) & 0xFFFF;
  out.scene = (kMenuSceneBase & 0xFFFF0000u) + low + kMenuSceneRetry * static_cast<std::uint32_t>(attempt);
  if (attempt > 0) {
    format_to(out.name, "_r{}", attempt);
  }
  return out;
}

void view_arguments(const MenuView& v, std::span<MovieArg, 10> out) {
  out[0] = MovieArg::str(v.title);
  out[1] = v.search ? MovieArg::str(*v.search) : MovieArg::null();
  out[2] = MovieArg::str(v.position);
  out[3] = MovieArg::str(v.rows);
  out[4] = MovieArg::integer(v.highlight);
  out[5] = MovieArg::str(v.help);
  out[6] = MovieArg::str(v.search_label);
  out[7] = MovieArg::str(v.no_matches);
  out[8] = MovieArg::str(v.path);
  out[9] = MovieArg::str(v.hints);
}

void menu_movie_stage(RunContext& ctx) {
  // Every movie quiet at the last look, and no menu opened since (settled.h).
  if (ctx.runtime.menu_progress.settled.movies) return;
  drive_movies(ctx);
}

void release_menu_movies(Runtime& rt) {
  for (MenuMovie& mm : rt.menu_movies) {
    if (mm.loaded) release_movie(mm.movie);
    mm.loaded = false;
  }
  remove_movie_detour();
}

}  // namespace korvex
