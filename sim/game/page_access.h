// Page protection in the simulated process: how the platform makes parts of the game's range
// unreadable. A no-access page faults on every read; a guard page faults on the first access and
// then becomes readable (on Linux, where there is no such page, it stays no-access).
#pragma once

#include <cstddef>

namespace sim {

enum class PageAccess { ReadWrite, Code, NoAccess, Guard };  // Code: read, write and execute

// Changes the protection of the pages spanning [base, base + size); false on failure.
bool set_page_access(void* base, std::size_t size, PageAccess access);
// Reserves `size` bytes of zero-filled read-write memory (null on failure); release_pages frees it.
void* reserve_pages(std::size_t size);
void release_pages(void* base, std::size_t size);

}  // namespace sim
