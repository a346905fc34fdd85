// The platform's file functions as the runtime calls them (the Windows x64 convention in the
// DLL), and the records they fill. Only types: where the functions come from is the caller's
// business (the game's import slots, or a test's own).
#pragma once

#include <cstdint>

namespace korvex {

using GetFileAttributesWFn = std::uint32_t (*)(const char16_t* path);
using CreateDirectoryWFn = std::int32_t (*)(const char16_t* path, void* security);
using DeleteFileWFn = std::int32_t (*)(const char16_t* path);
using MoveFileExWFn = std::int32_t (*)(const char16_t* from, const char16_t* to, std::uint32_t flags);
using FindFirstFileWFn = void* (*)(const char16_t* pattern, void* find_data);
using FindNextFileWFn = std::int32_t (*)(void* find, void* find_data);
using FindCloseFn = std::int32_t (*)(void* find);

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

}  // namespace korvex
