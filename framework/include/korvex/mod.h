// The korvex framework as a mod sees it: the one header a mod includes from the framework.
//
// A mod defines `korvex::mod_package()` and `korvex::register_mod(ModBuilder&)`; everything it
// registers (actions, start, unload and per-frame callbacks, menus) belongs to the runtime and
// is released with it. Every callback receives a `RunContext` (the tick's time and this copy's
// runtime) and runs on the home thread; errors are `Status`/`ErrorOr` values, never exceptions.
// The runtime support below the framework (memory, log, errors, configuration text, UTF
// conversions) is framework-rt's and may be included directly.
#pragma once

// ---- Registration: identity, actions, start and unload hooks, per-frame callbacks
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/run_context.h"

// ---- Scheduling, settings and files, store (through the run context)
#include "framework/src/runtime/mod_access.h"

// ---- Game calls: entities, natives, guarded reads of game memory, the game's import slots
// and the exports of loaded modules
#include "framework/src/game/entities.h"
#include "framework/src/game/game_read.h"
#include "framework/src/game/imports.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/win32.h"

// ---- Notifications
#include "framework/src/game/notification.h"

// ---- Menus: the menu model (rows, pages, events, the handler) and opening, closing and
// rebuilding a mod's menu; the text prompt
#include "framework/src/menu/menu.h"
#include "framework/src/menu/model.h"
#include "framework/src/menu/prompt.h"

// ---- The inter-mod bus: exports other mods call and event handlers (registered through the
// builder: `bus_export`, `on_event`), posting events, calling another mod's export, queueing
// another mod's action, and the values they carry
#include "framework-rt/src/engine/bus_values.h"
#include "framework/src/events/bus_handlers.h"
#include "framework/src/runtime/bus_runtime.h"
