// What the runtime finds at the game base after a game update moved everything: a range as
// large as the game's image whose globals, records and code sit elsewhere, so that every offset
// this build reads holds something else.
//
// The globals area holds junk: a mix of pointers back into the area, pointers into a no-access
// page inside it, small counts and non-canonical addresses, so that a reader that follows the
// build's layout finds pools of absurd or plausible size over readable and unreadable memory.
// The pages at the build's function and native offsets hold `ret` instructions, so that a call
// made on a guess returns instead of running nothing sensible. Any number may exist at a time
// (it does not register itself as the active game).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/game/page_access.h"

namespace sim {

class ForeignImage {
 public:
  ForeignImage();
  ~ForeignImage();
  ForeignImage(const ForeignImage&) = delete;
  ForeignImage& operator=(const ForeignImage&) = delete;

  bool ok() const { return base_ != nullptr; }
  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(base_); }
  std::size_t size() const;
  // The no-access page inside the junk area, and a guard page beside it.
  std::uintptr_t unreadable_page() const;
  std::uintptr_t guard_page() const;
  // Points every global of the build at the no-access page (each read through it faults), or
  // at the guard page (the first read faults, later ones read junk).
  void point_globals_at_unreadable();
  void point_globals_at_guard();
  // Turns the guard page back into one (it becomes readable once it has been touched).
  void rearm_guard();

 private:
  std::uint8_t* base_ = nullptr;
};

}  // namespace sim
