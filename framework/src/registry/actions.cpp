/*
 * Keeps the mod's actions and runs the requested ones each tick, trying again those that wait for
 * a model. An action's index is its position in actions_, and presses and retries refer to it by
 * that index, so the order must not change while any are pending. run_tick moves the waiting runs
 * aside, and run_one puts back the ones that must wait longer.
 */
#include "framework/src/registry/actions.h"

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/profile/profile.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

bool valid_action_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

void PressSet::add(std::uint32_t index) {
  if (!contains(index)) items_.push_back(index);
}

bool PressSet::contains(std::uint32_t index) const {
  for (std::uint32_t i : items_)
    if (i == index) return true;
  return false;
}

void ActionRegistry::add(std::string_view name, Vec<std::uint32_t> default_keys, ActionHandler handler,
                         Vec<String>& diagnostics) {
  if (!valid_action_name(name)) {
    diagnostics.push_back(format("action name `{}` is not lower-case letters, digits and `_`; not registered", name));
    return;  // the handler is released here
  }
  if (find(name) >= 0) {
    diagnostics.push_back(format("action `{}` registered twice; keeping the first", name));
    return;
  }
  Action a;
  a.name = to_string(name);
  a.default_keys = std::move(default_keys);
  a.handler = std::move(handler);
  actions_.push_back(std::move(a));
}

int ActionRegistry::find(std::string_view name) const {
  for (std::size_t i = 0; i < actions_.size(); ++i)
    if (std::string_view(actions_[i].name) == name) return static_cast<int>(i);
  return -1;
}

// Both lists need the room because run_tick swaps their buffers. One entry per action is enough: a
// press set holds no duplicates, and a press already waiting is skipped.
void ActionRegistry::prepare_steady_state() {
  retry_.reserve(actions_.size());
  retry_taken_.reserve(actions_.size());
}

void ActionRegistry::run_one(RunContext& ctx, std::uint32_t index, std::uint64_t first_ms, const ActionTiming& timing) {
  Action& action = actions_[index];
  const std::uint64_t t = ctx.now_ms;
  Status result;
  if (timing.profile_actions) {
    const std::uint64_t start = now_us(link_table());
    result = action.handler(ctx);
    const std::uint64_t end = now_us(link_table());
    String scope = format("action:{}", action.name);
    ctx.runtime.profile.record(scope, end > start ? end - start : 0);
  } else {
    result = action.handler(ctx);
  }
  if (!result.is_error()) {
    // Only a retried run has waited; one that succeeds at its first attempt logs nothing.
    if (first_ms != t) log("action `{}` done after waiting {} ms", action.name, t > first_ms ? t - first_ms : 0);
    return;
  }
  if (result.error().kind() == ErrorKind::ModelStreaming) {
    const std::uint64_t waited = t > first_ms ? t - first_ms : 0;
    // With a first attempt at 1000 ms and a limit of 5000 ms, a failure at 5999 ms is retried and
    // one at 6000 ms is reported as ModelNotLoaded.
    if (waited < timing.model_wait_ms) {
      retry_.push_back(Retry{index, first_ms});
      if (first_ms == t) log("action `{}`: waiting for a model to stream in", action.name);
      return;
    }
    log("action `{}` failed: {}", action.name, Error(ErrorKind::ModelNotLoaded).display());
    return;
  }
  log("action `{}` failed: {}", action.name, result.error().display());
}

void ActionRegistry::run_tick(RunContext& ctx, const PressSet& presses, const ActionTiming& timing) {
  if (retry_.empty() && presses.empty()) return;
  retry_taken_.clear();
  // run_one appends to retry_, so the loop below must walk a separate list.
  retry_taken_.swap(retry_);
  for (const Retry& r : retry_taken_) run_one(ctx, r.index, r.first_ms, timing);
  for (std::uint32_t index : presses.items()) {
    bool waiting = false;
    // retry_taken_ still holds what was retried in this tick, so a press of the same action does
    // not run it a second time, even when the retry has just finished.
    for (const Retry& r : retry_taken_)
      if (r.index == index) waiting = true;
    if (!waiting) run_one(ctx, index, ctx.now_ms, timing);
  }
  retry_taken_.clear();
}

}  // namespace korvex
