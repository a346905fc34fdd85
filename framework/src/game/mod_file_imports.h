// The folder and file functions a mod's files need, taken from the game's import slots; kept
// apart so that code using `ModFiles` with functions of its own does not pull in the import-slot
// lookup.
#pragma once

#include "framework-rt/src/config/mod_files.h"

namespace korvex {

// The four functions from the game's import slots (null where a slot is absent).
ModFileOps mod_file_ops_from_imports();

}  // namespace korvex
