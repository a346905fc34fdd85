#include "framework/src/runtime/tick.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/natives.h"
#include "framework/src/input/hotkeys.h"
#include "framework/src/menu_driver/menu_input.h"
#include "framework/src/menu_driver/menus_tick.h"
#include "framework/src/registry/action_queue.h"
#include "framework/src/runtime/game_probe.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// Stage 7, a call from a thread other than the home one. Returns false when the call came from a
// foreign thread and the tick ends here; true when the home moved to it.
[[gnu::noinline]] bool other_thread(Runtime& rt, std::uint64_t now, std::uint32_t thread) {
  HomeThread& home = rt.home;
  // No home yet (an early start): the first caller takes it whatever the clock says.
  if (home.thread != 0 && since(now, home.last_call_ms) <= kHomeSilenceMs) {
    for (std::uint32_t index : rt.presses.items()) {
      bool pending = false;
      for (const PendingPress& p : home.pending)
        if (p.action == index) pending = true;
      if (!pending) home.pending.push_back(PendingPress{index, now});
    }
    bool reported = false;
    for (std::uint32_t t : home.reported)
      if (t == thread) reported = true;
    if (!reported) {
      home.reported.push_back(thread);
      log("the cheat-input handler also ran on thread {}; presses seen there are queued for the home thread", thread);
    }
    return false;
  }
  home.thread = thread;
  home.changes += 1;
  return true;
}

// Stage 7, on the home thread: the presses queued on another thread, then the line about a home
// that moved.
[[gnu::noinline]] void home_thread_news(Runtime& rt, std::uint64_t now, std::uint32_t thread, bool changed) {
  HomeThread& home = rt.home;
  if (!home.pending.empty()) {
    std::uint64_t dropped = 0;
    for (const PendingPress& p : home.pending) {
      if (since(now, p.seen_ms) > kPendingPressMs)
        ++dropped;
      else
        rt.presses.add(p.action);
    }
    home.pending.clear();
    if (dropped > 0)
      log("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped, kPendingPressMs);
  }
  if (changed && home.changes <= kLoggedHomeChanges)
    log("actions now run on thread {} (the previous one stopped calling)", thread);
}

// Stage 7. Returns false when this call came from a foreign thread and the tick ends here. Inline
// up to the home thread's steady case (the same thread, nothing queued on another).
inline bool thread_check(Runtime& rt, std::uint64_t now) {
  const LinkTable& link = KORVEX_LINK;
  const std::uint32_t thread = link.thread_id != nullptr ? (*link.thread_id)() : 0;
  HomeThread& home = rt.home;
  bool changed = false;
  if (thread != home.thread) [[unlikely]] {
    if (!other_thread(rt, now, thread)) return false;
    changed = true;
  }
  home.last_call_ms = now;
  if (changed || !home.pending.empty()) [[unlikely]]
    home_thread_news(rt, now, thread, changed);
  return true;
}

[[gnu::noinline]] void run_start_hooks(Runtime& rt, RunContext& ctx) {
  if (!game_has_player()) return;
  Vec<Hook> hooks;
  hooks.swap(rt.start_hooks);
  for (Hook& hook : hooks) {
    Status s = hook(ctx);
    if (s.is_error()) log("start hook failed: {}", s.error().display());
  }
}

}  // namespace

void tick(Runtime& rt, std::uint64_t now) {
  // The link and the game table are checked once here; every stage asks the answers kept.
  const GameFactsForTick game_facts;
  RunContext ctx{rt, now};
  rt.presses.clear();
  // 1. Bus heartbeat.
  bus_heartbeat(rt.bus, now);
  // 2. Keyboard snapshot.
  read_keyboard_stage(rt.input, rt.keyboard_source_shown);
  // 3. Global hotkeys.
  dispatch_hotkeys_stage(rt.input, rt.actions, now, rt.presses);
  // 4. Controller (only when controller bindings exist).
  read_controller_stage(rt.input);
  if (bus_pad_stage_due(rt.bus, rt.input.controller_bindings)) bus_pad_stage(rt, now);
  // 5. Cross-thread queue.
  queue_drain(rt.actions, rt.presses);
  // 6. Menu input.
  menu_input_stage(rt, now);
  // 7. Thread check.
  if (!thread_check(rt, now)) return;
  // 8. Key-value store: written once it has been quiet for a second.
  if (rt.store.dirty()) rt.store.tick(now);
  // 9. Language: follow the game's language and apply `game_language`.
  if (rt.game_language && !rt.game_language->finished())
    rt.game_language->tick_and_log(measured_build_language_port());
  // 10-11. Start hooks, scheduler, bus events and the speech board, timed together.
  const bool profiling = rt.settings.korvex.profile_actions;
  const std::uint64_t timers_start = profiling ? now_us(link_table()) : 0;
  if (!rt.start_hooks.empty()) [[unlikely]]
    run_start_hooks(rt, ctx);
  if (rt.scheduler.size() != 0) rt.scheduler.run(ctx);
  if (bus_events_due(rt.bus, now)) bus_events_step(rt, ctx);
  if (profiling) rt.profile.record("timers", since(now_us(link_table()), timers_start));
  // 12. Actions.
  if (rt.actions.waiting() != 0 || !rt.presses.empty())
    rt.actions.run_tick(ctx, rt.presses,
                        ActionTiming{rt.settings.korvex.profile_actions, rt.settings.korvex.model_wait_ms});
  // 13. Menus.
  menus_tick(ctx, rt, now);
  // 14. Profiling report.
  rt.profile.report_if_due(now, rt.settings.korvex.profile_ms);
}

}  // namespace korvex
