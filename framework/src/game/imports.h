// Functions the runtime takes from the game's own import slots (no import table of our own).
//
// Twelve slots, in this fixed order; each is an offset from the game base to one of the
// game's import cells. The offsets come from an accepted game table or, for the measured build
// only, from the built-in copy. Lookups are cached, failures included.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The platform's signatures (the Windows x64 convention in the DLL).
using GetFileAttributesWFn = std::uint32_t (*)(const char16_t* path);
using CreateDirectoryWFn = std::int32_t (*)(const char16_t* path, void* security);
using DeleteFileWFn = std::int32_t (*)(const char16_t* path);
using MoveFileExWFn = std::int32_t (*)(const char16_t* from, const char16_t* to, std::uint32_t flags);
using FindFirstFileWFn = void* (*)(const char16_t* pattern, void* find_data);
using FindNextFileWFn = std::int32_t (*)(void* find, void* find_data);
using FindCloseFn = std::int32_t (*)(void* find);
using VirtualAllocFn = void* (*)(void* address, std::size_t size, std::uint32_t type, std::uint32_t protect);
using VirtualQueryExFn = std::size_t (*)(void* process, const void* address, void* info, std::size_t size);
using GetCurrentProcessFn = void* (*)();
using LoadLibraryExWFn = void* (*)(const char16_t* name, void* file, std::uint32_t flags);
using LoadLibraryExAFn = void* (*)(const char* name, void* file, std::uint32_t flags);

// WIN32_FIND_DATAW as the platform lays it out (592 bytes).
struct FindDataW {
  std::uint32_t attributes;
  std::uint32_t creation_time[2];
  std::uint32_t access_time[2];
  std::uint32_t write_time[2];
  std::uint32_t size_high;
  std::uint32_t size_low;
  std::uint32_t reserved0;
  std::uint32_t reserved1;
  char16_t file_name[260];
  char16_t alternate_name[14];
};
static_assert(sizeof(FindDataW) == 592);
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// The function in `slot`, or null when absent (invalid link, no accepted table and another
// game build, or an empty slot).
void* import_function(ImportSlot slot);

template <class Fn>
Fn import_as(ImportSlot slot) {
  return reinterpret_cast<Fn>(import_function(slot));
}

}  // namespace korvex
