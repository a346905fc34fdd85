// The protection of the simulated game's code pages: execute-read as in the game's image, or
// writable while the simulator itself rewrites them.
#pragma once

#include <cstddef>

namespace sim {

// The pages spanning [base, base + size) become execute-read (or execute-read-write); false on
// failure.
bool set_code_pages(void* base, std::size_t size, bool writable);

}  // namespace sim
