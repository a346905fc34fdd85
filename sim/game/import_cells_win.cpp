// Windows: the game's import cells hold the real platform functions.
#include <windows.h>

#include "sim/game/game.h"
#include "sim/game/import_cells.h"

namespace sim {

// Looks each function up by name, so the names must keep the slot order: f[7] receives
// VirtualAlloc.
void fill_import_cells(Game&, void* f[12]) {
  HMODULE k = GetModuleHandleW(L"kernel32.dll");
  static const char* const names[12] = {"GetFileAttributesW", "CreateDirectoryW",  "DeleteFileW",    "MoveFileExW",
                                        "FindFirstFileW",     "FindNextFileW",     "FindClose",      "VirtualAlloc",
                                        "VirtualQueryEx",     "GetCurrentProcess", "LoadLibraryExW", "LoadLibraryExA"};
  // GetProcAddress gives null for a name the module does not export, leaving that cell null too.
  for (int i = 0; i < 12; ++i) f[i] = k != nullptr ? reinterpret_cast<void*>(GetProcAddress(k, names[i])) : nullptr;
}

}  // namespace sim
