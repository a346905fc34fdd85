#include "framework/src/runtime/game_probe.h"

#include "framework/src/game/entities.h"

namespace korvex {

// The game has a player character once its local-player global points at a ped of the pool.
bool game_has_player() { return local_player().has_value(); }

}  // namespace korvex
