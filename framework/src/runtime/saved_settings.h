// Saving the mod's settings file for a running mod: writes "settings.toml" from the saved
// settings (settings_writer.h) and logs the first failure of the session as
// "config: can't save settings.toml: {}", so that a player whose saves never reach the disk
// finds out once, without a line per change. Home thread only.
#pragma once

#include "framework-rt/src/log/error.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {

Status save_mod_settings(Runtime& rt);

}  // namespace korvex
