// A value looked up once and remembered, the failure included: the platform functions the
// runtime finds in loaded modules (memory, window, exception-handler and file-end groups, XInput,
// the scene service's exports), the game's import cells and the game folder.
//
// A cell is untried, present (with its value) or absent. `get` answers a settled cell with one
// acquire load and no lock; the first caller of an untried cell claims it and runs the resolver
// (outside any lock), every other caller waits the few instructions until that answer is
// published, so the resolver runs once per process and every caller sees the same answer.
// Resolvers return std::optional<T>: nothing for "absent". They must not use the same cell.
// `get_when` first asks `ready` whether an answer can be had yet (the link table filled, say):
// while it says no, the cell answers nothing and keeps nothing, so the first caller once it says
// yes resolves it. Constant-initialised (constinit); `reset_for_tests` forgets the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace korvex {

template <class T>
class LookupCell {
 public:
  constexpr LookupCell() = default;

  template <class Resolve>
  const T* get(Resolve&& resolve) {
    std::uint8_t s = state_.load(std::memory_order_acquire);
    if (s == kPresent) return &value_;
    if (s == kAbsent) return nullptr;
    std::uint8_t expected = kUntried;
    if (s == kUntried && state_.compare_exchange_strong(expected, kResolving, std::memory_order_acq_rel)) {
      std::optional<T> found = std::forward<Resolve>(resolve)();
      if (found) value_ = *found;
      state_.store(found ? kPresent : kAbsent, std::memory_order_release);
      return found ? &value_ : nullptr;
    }
    while ((s = state_.load(std::memory_order_acquire)) == kResolving) __builtin_ia32_pause();
    return s == kPresent ? &value_ : nullptr;
  }

  template <class Ready, class Resolve>
  const T* get_when(Ready&& ready, Resolve&& resolve) {
    const std::uint8_t s = state_.load(std::memory_order_acquire);
    if (s == kPresent) return &value_;
    if (s == kAbsent) return nullptr;
    if (!std::forward<Ready>(ready)()) return nullptr;
    return get(std::forward<Resolve>(resolve));
  }

  // Whether an answer is kept (present or absent).
  bool settled() const {
    const std::uint8_t s = state_.load(std::memory_order_acquire);
    return s == kPresent || s == kAbsent;
  }

  void reset_for_tests() {
    state_.store(kUntried, std::memory_order_release);
    value_ = T{};
  }

 private:
  enum : std::uint8_t { kUntried = 0, kResolving = 1, kPresent = 2, kAbsent = 3 };
  std::atomic<std::uint8_t> state_{kUntried};
  T value_{};
};

}  // namespace korvex
