// The folder functions come from the game's import slots; kept apart so that code using
// `ModFiles` with functions of its own does not pull in the import-slot lookup.
#include "framework-rt/src/config/mod_files.h"

namespace korvex {

ModFileOps mod_file_ops_from_imports() {
  ModFileOps ops;
  ops.create_directory = import_as<CreateDirectoryWFn>(ImportSlot::CreateDirectoryW);
  ops.delete_file = import_as<DeleteFileWFn>(ImportSlot::DeleteFileW);
  ops.move_file = import_as<MoveFileExWFn>(ImportSlot::MoveFileExW);
  ops.file_attributes = import_as<GetFileAttributesWFn>(ImportSlot::GetFileAttributesW);
  return ops;
}

}  // namespace korvex
