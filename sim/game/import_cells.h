// The platform functions the simulated game's import cells hold, in the order of the import
// slots (GetFileAttributesW ... LoadLibraryExA). On Linux they are stand-ins working on the
// game's sandbox; on Windows the real functions.
#pragma once

namespace sim {

class Game;
void fill_import_cells(Game& game, void* functions[12]);

}  // namespace sim
