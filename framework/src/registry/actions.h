// The action registry: named commands of a mod, run on the home thread inside a tick.
//
// Names are 1 or more of `a`-`z`, `0`-`9`, `_`; a bad or repeated name is not registered and
// leaves a diagnostic. A run that fails with `ModelStreaming` is retried on later ticks until
// `model_wait_ms` has passed since its first attempt. The press set collects the action
// indices to run this tick, without duplicates, in the order they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

using ActionHandler = std::function<Status(RunContext&)>;

struct Action {
  String name;
  Vec<std::uint32_t> default_keys;
  Vec<std::uint32_t> keys;  // bound chords after the [keys] section was applied
  ActionHandler handler;
};

bool valid_action_name(std::string_view name);

class PressSet {
 public:
  void add(std::uint32_t index);
  bool contains(std::uint32_t index) const;
  const Vec<std::uint32_t>& items() const { return items_; }
  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }
  void reserve(std::size_t n) { items_.reserve(n); }

 private:
  Vec<std::uint32_t> items_;
};

struct ActionTiming {
  bool profile_actions = false;
  std::uint64_t model_wait_ms = 5000;
};

class ActionRegistry {
 public:
  // Registers during initialisation; diagnostics are appended to `diagnostics`.
  void add(std::string_view name, Vec<std::uint32_t> default_keys, ActionHandler handler, Vec<String>& diagnostics);

  // Index of the action with exactly this name (case-sensitive), or -1.
  int find(std::string_view name) const;
  std::size_t size() const { return actions_.size(); }
  Action& operator[](std::size_t i) { return actions_[i]; }
  const Action& operator[](std::size_t i) const { return actions_[i]; }
  Vec<Action>& all() { return actions_; }
  const Vec<Action>& all() const { return actions_; }

  // Tick step: first the retry list, then every press not already waiting.
  void run_tick(RunContext& ctx, const PressSet& presses, const ActionTiming& timing);

  std::size_t waiting() const { return retry_.size(); }
  void prepare_steady_state();

 private:
  struct Retry {
    std::uint32_t index;
    std::uint64_t first_ms;
  };
  void run_one(RunContext& ctx, std::uint32_t index, std::uint64_t first_ms, const ActionTiming& timing);

  Vec<Action> actions_;
  Vec<Retry> retry_;
  Vec<Retry> retry_taken_;
};

}  // namespace korvex
