// Where this copy keeps the input facts that every framework mod in the game shares: the press
// counters, the held-back time and the key claims. Until the copy joins the bus they live in its
// own memory (and key claims are not kept); once joined, in the bus block, where every copy
// updates them atomically: two mods then never both act on one press, and neither lets a key
// that another's menu consumed through to the game.
#pragma once

#include <cstdint>

#include "framework-rt/src/engine/bus_layout.h"

namespace korvex {

// Set by the bus join (with this copy's slot) and cleared when the copy leaves the bus. The
// held-back time this copy raised before is carried over into the block.
void share_input_in(bus::Block* block, int slot);
bus::Block* shared_input_block();
int shared_input_slot();

}  // namespace korvex
