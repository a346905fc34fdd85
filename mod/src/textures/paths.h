// The two texture folders.
#pragma once

#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace neckties {

// Relative to the game folder, in the order they are searched.
inline constexpr std::string_view kTextureFolders[2] = {"\\mods\\ties", "\\mods\\korvex-neckties\\ties"};

}  // namespace neckties
