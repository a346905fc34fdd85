/*
 * Builds the table of file operations for mods by looking up each function in the game's import
 * slots.
 */
#include "framework/src/game/mod_file_imports.h"

#include "framework/src/game/imports.h"

namespace korvex {

// The Fn type must match its slot, because import_as casts without checking; a null lookup is
// stored as it is.
ModFileOps mod_file_ops_from_imports() {
  ModFileOps ops;
  ops.create_directory = import_as<CreateDirectoryWFn>(ImportSlot::CreateDirectoryW);
  ops.delete_file = import_as<DeleteFileWFn>(ImportSlot::DeleteFileW);
  ops.move_file = import_as<MoveFileExWFn>(ImportSlot::MoveFileExW);
  ops.file_attributes = import_as<GetFileAttributesWFn>(ImportSlot::GetFileAttributesW);
  return ops;
}

}  // namespace korvex
