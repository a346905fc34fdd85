// The runtime state: everything one running copy of the mod keeps between ticks. It exists
// only while the lifecycle status is running and is touched only by the busy flag's holder.
#pragma once

#include <cstdint>
#include <optional>

#include "framework-rt/src/config/mod_files.h"
#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/host/memory.h"
#include "framework/src/events/bus_handlers.h"
#include "framework/src/i18n/game_language.h"
#include "framework/src/input/hotkeys.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/menus_stage.h"
#include "framework/src/menu_driver/menu_input.h"
#include "framework/src/menu_driver/movie_driver.h"
#include "framework/src/profile/profile.h"
#include "framework/src/registry/actions.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/schedule/scheduler.h"
#include "framework/src/settings/framework_settings.h"
#include "framework/src/storage/store.h"

namespace korvex {

struct PendingPress {
  std::uint32_t action;
  std::uint64_t seen_ms;
};

struct HomeThread {
  std::uint32_t thread = 0;
  std::uint32_t changes = 0;
  std::uint64_t last_call_ms = 0;
  Vec<PendingPress> pending;
  Vec<std::uint32_t> reported;
};

inline constexpr std::uint64_t kHomeSilenceMs = 500;    // a longer gap hands the home over
inline constexpr std::uint64_t kPendingPressMs = 2000;  // presses queued longer are dropped
inline constexpr std::uint32_t kLoggedHomeChanges = 5;

struct Runtime {
  ModIdentity identity;
  ActionRegistry actions;
  Vec<Hook> start_hooks;
  Vec<Hook> unload_hooks;
  Scheduler scheduler;
  Profile profile;
  HomeThread home;
  PressSet presses;
  std::uint8_t keyboard_source_shown = 0;
  RuntimeInput input;  // keyboard and controller snapshots, hotkey table
  bool unloading = false;
  U16String game_folder;                      // with its trailing separator, or empty
  FrameworkSettings settings;                 // [korvex] and [speech], read at start
  ConfigEntries live_config;                  // every layer, later entries winning; mod settings appended
  Vec<ConfigEntry> saved_settings;            // what belongs in the mod's settings.toml
  bool settings_save_failure_logged = false;  // a failed save is logged once per session
  ModFiles files;                             // the mod's folder
  Store store;                                // store.txt in the mod's folder
  bool read_guard_ours = false;
  std::optional<GameLanguageSwitch> game_language;  // follows `korvex.game_language`
  BusHandlers bus_handlers;                         // the exports and event handlers the mod registered
  BusState bus;                                     // this copy on the inter-mod bus
  // Menus: every menu the mod added, and what outlives their openings.
  Vec<Menu> menus;
  bool menu_experimental_unlocked = false;  // experimental options stay on until the game restarts
  MenuInput menu_input;  // the open menu's input driver, the pad chord, the game's controls held back
  MenusProgress menu_progress;
  Vec<MenuMovie> menu_movies;  // each menu's movie, by menu index (menu_driver/movie_driver.h)
};

}  // namespace korvex
