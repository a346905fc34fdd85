// Functions the runtime takes from the game's own import slots (no import table of our own).
//
// Twelve slots, in this fixed order; each is an offset from the game base to one of the
// game's import cells. The offsets come from an accepted game table or, for the measured build
// only, from the built-in copy. Lookups are cached, failures included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework-rt/src/host/win32_files.h"

namespace korvex {

enum class ImportSlot : std::uint8_t {
  GetFileAttributesW = 0,
  CreateDirectoryW,
  DeleteFileW,
  MoveFileExW,
  FindFirstFileW,
  FindNextFileW,
  FindClose,
  VirtualAlloc,
  VirtualQueryEx,
  GetCurrentProcess,
  LoadLibraryExW,
  LoadLibraryExA,
};
inline constexpr int kImportSlotCount = 12;

// The platform's signatures (the Windows x64 convention in the DLL); the file functions' are in
// framework-rt/src/host/win32_files.h.
using VirtualAllocFn = void* (*)(void* address, std::size_t size, std::uint32_t type, std::uint32_t protect);
using VirtualQueryExFn = std::size_t (*)(void* process, const void* address, void* info, std::size_t size);
using GetCurrentProcessFn = void* (*)();
using LoadLibraryExWFn = void* (*)(const char16_t* name, void* file, std::uint32_t flags);
using LoadLibraryExAFn = void* (*)(const char* name, void* file, std::uint32_t flags);

// The function in `slot`, or null when absent (invalid link, no accepted table and another
// game build, or an empty slot).
void* import_function(ImportSlot slot);

template <class Fn>
Fn import_as(ImportSlot slot) {
  return reinterpret_cast<Fn>(import_function(slot));
}

}  // namespace korvex
