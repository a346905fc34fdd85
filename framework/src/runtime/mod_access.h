// What a mod reaches of its running copy through the run context every callback receives: the
// scheduler, the framework's per-frame callback, its settings and folder, and its key-value
// store. The runtime state itself stays the framework's. Home thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework-rt/src/config/toml.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/run_context.h"
#include "framework/src/schedule/scheduler.h"
#include "framework/src/storage/store.h"

namespace korvex {

// ---- Scheduling (see scheduler.h for the order callbacks run in)

// Runs `callback` on the first tick at or after `due_ms`, and again at the time it asks for.
std::uint64_t schedule(RunContext& ctx, std::uint64_t due_ms, ScheduledCallback callback);
// Polls `condition` from the next tick on, every `interval_ms`, until it holds or `deadline_ms`
// has passed; then calls `continuation` once with ok or `timeout_error`.
std::uint64_t wait_until(RunContext& ctx, std::uint64_t deadline_ms, std::uint64_t interval_ms, WaitCondition condition,
                         Error timeout_error, WaitContinuation continuation);
// The framework's per-frame callback: first runs 1 ms from now, then every 1 ms (every frame),
// until the runtime stops.
inline constexpr std::uint64_t kFrameIntervalMs = 1;
void run_every_frame(RunContext& ctx, std::function<void(RunContext&)> callback);

// ---- Settings and files

// Every configuration layer, later entries winning ("settings.toml" last; changes made through
// set_mod_setting included).
const ConfigEntries& mod_config(const RunContext& ctx);
// Sets `key` (a `[mod]` key, dotted for `[mod.*]`) in the live configuration and in the list
// that belongs in the mod's "settings.toml"; the file is written by save_mod_settings.
Status set_mod_setting(RunContext& ctx, std::string_view key, std::string_view value);
// Writes the mod's "settings.toml" from the saved list (see saved_settings.h: the first failure
// of the session is logged).
Status save_mod_settings(RunContext& ctx);
// The game folder (UTF-16, with its trailing separator), or empty.
std::u16string_view game_folder(const RunContext& ctx);

// ---- Store

// The mod's key-value store ("store.txt" in the mod's folder).
Store& mod_store(RunContext& ctx);

}  // namespace korvex
