/*
 * Passes each call on to the runtime behind the context, so a mod needs only the RunContext its
 * callback received. References and the folder view handed out here point into that runtime and
 * must not outlive it.
 */
#include "framework/src/runtime/mod_access.h"

#include "framework-rt/src/config/settings_writer.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/runtime/saved_settings.h"

namespace korvex {

std::uint64_t schedule(RunContext& ctx, std::uint64_t due_ms, ScheduledCallback callback) {
  return ctx.runtime.scheduler.schedule(due_ms, std::move(callback));
}

std::uint64_t wait_until(RunContext& ctx, std::uint64_t deadline_ms, std::uint64_t interval_ms, WaitCondition condition,
                         Error timeout_error, WaitContinuation continuation) {
  return ctx.runtime.scheduler.wait_until(ctx.now_ms, deadline_ms, interval_ms, std::move(condition),
                                          std::move(timeout_error), std::move(continuation));
}

void run_every_frame(RunContext& ctx, std::function<void(RunContext&)> callback) {
  ctx.runtime.scheduler.schedule(ctx.now_ms + kFrameIntervalMs, [cb = std::move(callback)](RunContext& frame) {
    cb(frame);
    // Counts from the tick that ran, not from the previous due time, so a slow frame causes no
    // catch-up calls: a run at 1000 asks for 1001, and a next tick at 1016 runs it once and asks
    // for 1017.
    return Keep::at(frame.now_ms + kFrameIntervalMs);
  });
}

const ConfigEntries& mod_config(const RunContext& ctx) { return ctx.runtime.live_config; }

Status set_mod_setting(RunContext& ctx, std::string_view key, std::string_view value) {
  return set_setting(ctx.runtime.live_config, ctx.runtime.saved_settings, key, value);
}

Status save_mod_settings(RunContext& ctx) { return save_mod_settings(ctx.runtime); }

std::u16string_view game_folder(const RunContext& ctx) { return ctx.runtime.game_folder; }

Store& mod_store(RunContext& ctx) { return ctx.runtime.store; }

}  // namespace korvex
