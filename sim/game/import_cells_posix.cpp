// Linux stand-ins for the platform functions in the game's import cells: the file functions work
// on the game's sandbox, the memory functions on this process's address space (the same
// VirtualAlloc stand-in the system modules export).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/game/address_space.h"
#include "sim/game/game.h"
#include "sim/game/import_cells.h"
#include "sim/host/sandbox_fs.h"

namespace sim {

namespace {

constexpr std::uint32_t kMemPrivate = 0x20000, kMemImage = 0x1000000;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

SandboxFs* fs() { return Game::active() != nullptr ? Game::active()->fs() : nullptr; }

std::uint32_t get_file_attributes(const char16_t* path) {
  return fs() != nullptr ? fs()->file_attributes(path) : kInvalidAttributes;
}
std::int32_t create_directory(const char16_t* path, void*) { return fs() != nullptr && fs()->create_directory(path); }
std::int32_t delete_file(const char16_t* path) { return fs() != nullptr && fs()->delete_file(path); }
std::int32_t move_file(const char16_t* from, const char16_t* to, std::uint32_t flags) {
  return fs() != nullptr && fs()->move_file(from, to, flags);
}
void* find_first(const char16_t* pattern, void* data) {
  return fs() != nullptr ? fs()->find_first(pattern, data) : reinterpret_cast<void*>(~std::uintptr_t{0});
}
std::int32_t find_next(void* find, void* data) { return fs() != nullptr && fs()->find_next(find, data); }
std::int32_t find_close(void* find) { return fs() != nullptr && fs()->find_close(find); }

// MEMORY_BASIC_INFORMATION, 48 bytes.
struct MemoryInfo {
  void* base;
  void* allocation_base;
  std::uint32_t allocation_protect;
  std::uint16_t partition;
  std::uint16_t pad;
  std::size_t region_size;
  std::uint32_t state;
  std::uint32_t protect;
  std::uint32_t type;
  std::uint32_t pad2;
};
static_assert(sizeof(MemoryInfo) == 48);

// Memory this stand-in did not hand out (the program's own code and data, its heap, loaded
// shared objects) is described from the kernel's map of the process, as the platform would:
// committed with the mapping's protection, or free where nothing is mapped.
bool describe_from_kernel_map(std::uintptr_t a, MemoryInfo& m) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  bool found = false;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long begin = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) != 3) continue;
    if (a < begin || a >= end) continue;
    const bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    std::uint32_t protect = 0x01;  // no access
    if (x)
      protect = w ? 0x40 : r ? 0x20 : 0x10;
    else if (w)
      protect = 0x04;
    else if (r)
      protect = 0x02;
    m.allocation_base = reinterpret_cast<void*>(begin);
    m.allocation_protect = protect;
    m.region_size = end - a;
    m.state = kMemCommit;
    m.protect = protect;
    m.type = kMemPrivate;
    found = true;
    break;
  }
  std::fclose(maps);
  return found;
}

std::size_t virtual_query_ex(void*, const void* address, void* info, std::size_t size) {
  if (size < sizeof(MemoryInfo) || info == nullptr) return 0;
  MemoryInfo m{};
  const auto a = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t{0xFFF};
  m.base = reinterpret_cast<void*>(a);
  Game* game = Game::active();
  if (game != nullptr && a >= game->base() && a < game->base() + game->size()) {
    m.allocation_base = reinterpret_cast<void*>(game->base());
    m.allocation_protect = m.protect = 0x40;
    m.region_size = game->base() + game->size() - a;
    m.state = kMemCommit;
    m.type = kMemImage;
  } else {
    m.state = kMemFree;
    m.region_size = 0x10000;
    if (auto region = allocated_region(a)) {
      m.allocation_base = reinterpret_cast<void*>(region->base);
      m.region_size = region->base + region->size - a;
      m.state = region->committed ? kMemCommit : kMemReserve;
      m.protect = region->committed ? 0x04 : 0;
      m.type = kMemPrivate;
    }
    if (m.state == kMemFree) describe_from_kernel_map(a, m);
  }
  std::memcpy(info, &m, sizeof m);
  return sizeof m;
}

void* current_process() { return reinterpret_cast<void*>(~std::uintptr_t{0}); }
// No library loads into the simulated process by name.
void* load_library_w(const char16_t*, void*, std::uint32_t) { return nullptr; }
void* load_library_a(const char*, void*, std::uint32_t) { return nullptr; }

}  // namespace

void fill_import_cells(Game&, void* f[12]) {
  f[0] = reinterpret_cast<void*>(&get_file_attributes);
  f[1] = reinterpret_cast<void*>(&create_directory);
  f[2] = reinterpret_cast<void*>(&delete_file);
  f[3] = reinterpret_cast<void*>(&move_file);
  f[4] = reinterpret_cast<void*>(&find_first);
  f[5] = reinterpret_cast<void*>(&find_next);
  f[6] = reinterpret_cast<void*>(&find_close);
  f[7] = reinterpret_cast<void*>(&virtual_alloc);
  f[8] = reinterpret_cast<void*>(&virtual_query_ex);
  f[9] = reinterpret_cast<void*>(&current_process);
  f[10] = reinterpret_cast<void*>(&load_library_w);
  f[11] = reinterpret_cast<void*>(&load_library_a);
}

}  // namespace sim
