// In-process builds only: the simulated process's loaded-module list.
//
// On Windows the module walk reads the process environment block. In the Linux host build there
// is none, so the simulated platform enters the modules it maps (system module stand-ins, the
// scene service, images under test) here, in load order, and the walk reads this list instead.
// Names are base names ("kernel32.dll"); at most 64 modules. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvex::simulated_process {

inline constexpr int kMaxModules = 64;
inline constexpr std::size_t kMaxNameLength = 63;

// Appends a module; false when the list is full, the name is empty or too long, or the base is
// already listed.
bool add_module(std::string_view base_name, const void* base, std::size_t size);
// Removes the module at `base`; false when it is not listed.
bool remove_module(const void* base);
void clear_modules();
int module_count();

// Memory the simulated platform mapped for the process (the game's image, module images): the
// in-process guarded copy reads inside these ranges directly and asks the kernel elsewhere.
// At most 64 ranges; false when full or the range is empty.
bool add_mapped_range(const void* base, std::size_t size);
bool remove_mapped_range(const void* base);

// The addresses the bus block is looked for at, when the simulated process has its own (at most
// 8; empty: the four fixed ones). One list for every framework copy in the process, the copies
// loaded as shared objects included, so that all of them meet at the same block.
void set_bus_candidates(std::span<const std::uint64_t> candidates);
std::span<const std::uint64_t> bus_candidates();

}  // namespace korvex::simulated_process
