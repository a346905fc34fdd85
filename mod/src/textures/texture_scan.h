// Listing the custom fabric files of the two texture folders.
//
// Both folders under the game folder are read in order ("\mods\ties", then
// "\mods\korvex-neckties\ties") with the platform's directory search; at most 4096 entries
// (besides "." and "..") are examined per folder. Kept: files (not directories) whose name,
// ASCII-lowercased, ends in .png, .jpg, .jpeg, .bmp or .tga and is longer than 3 bytes, as
// UTF-8 (unpaired surrogates become U+FFFD) with their case unchanged. A name found twice is
// listed once. The list is sorted by bytes. Nothing is opened or decoded; nothing is reported:
// a missing folder or missing search functions give a shorter or empty list.
#pragma once

#include <cstddef>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework/include/korvex/mod.h"

namespace neckties {

// The three directory-search functions; any of them null means no folder can be read.
struct FolderSearch {
  korvex::FindFirstFileWFn find_first = nullptr;
  korvex::FindNextFileWFn find_next = nullptr;
  korvex::FindCloseFn find_close = nullptr;
};

// The game's own FindFirstFileW, FindNextFileW and FindClose from its import slots.
FolderSearch folder_search_from_imports();

// Most entries examined per folder.
inline constexpr std::size_t kMaxFolderEntries = 4096;

// Replaces `list` with the texture names found under `game_folder` (UTF-8) and returns its
// length. An empty game folder gives an empty list.
std::size_t scan_texture_folders(std::string_view game_folder, const FolderSearch& search,
                                 korvex::Vec<korvex::String>& list);

// The same with the game's import slots.
std::size_t scan_texture_folders(std::string_view game_folder, korvex::Vec<korvex::String>& list);

// True when `name` ends, in ASCII lowercase, in one of the five image extensions and is longer
// than 3 bytes (".png" alone counts).
bool has_texture_extension(std::string_view name);

}  // namespace neckties
