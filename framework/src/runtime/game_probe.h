// The runtime's own look at the game: whether a player character exists yet.
#pragma once

namespace korvex {

bool game_has_player();

}  // namespace korvex
