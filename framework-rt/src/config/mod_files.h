// Files in a mod's own folder: "<game folder>mods\<package>\...".
//
// Reading takes at most 16 MiB of a file (longer files are cut). Writing goes to "<target>.tmp"
// (create always, write, flush, close) which is then moved over the target with MoveFileExW
// flags 9 (replace existing, write through). When the ".tmp" file cannot be written or the move
// fails, the ".tmp" file is deleted and the target is left as it was ("can't write the file").
// Only when there is no move function at all is the target written directly; its old bytes are
// read first and put back if the direct write fails, so the target holds either its old bytes or
// the complete new ones. Errors are `Io` with the texts
// "can't create the mod's folder", "can't create a folder in the mod's folder" and "can't write
// the file". File contents go through the host link table's file services; folder creation,
// deletion, moves and the existence test through `ModFileOps`, whose null members mean the
// function is unavailable.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/host/win32_files.h"
#include "framework-rt/src/log/error.h"

namespace korvex {

// Windows functions the writer needs besides the link table's file services.
struct ModFileOps {
  CreateDirectoryWFn create_directory = nullptr;
  DeleteFileWFn delete_file = nullptr;
  MoveFileExWFn move_file = nullptr;
  // Tells an existing folder from one that could not be created (CreateDirectoryW fails on
  // both). Without it a failed creation is taken as "already there" and a missing folder shows
  // up as a failed file write.
  GetFileAttributesWFn file_attributes = nullptr;
};

inline constexpr std::uint32_t kMoveReplaceExisting = 1;
inline constexpr std::uint32_t kMoveWriteThrough = 8;
inline constexpr std::size_t kModFileReadLimit = std::size_t{16} << 20;

inline constexpr std::string_view kCantCreateModFolder = "can't create the mod's folder";
inline constexpr std::string_view kCantCreateSubfolder = "can't create a folder in the mod's folder";
inline constexpr std::string_view kCantWriteFile = "can't write the file";
inline constexpr std::string_view kCantReadFile = "can't read the file";
inline constexpr std::string_view kKeptAsItIs = "it could not be read whole at start, so it is kept as it is";
inline constexpr std::string_view kBadModFilePath = "a file path inside the mod's folder";

class ModFiles {
 public:
  ModFiles() = default;
  // `game_folder`: the game executable's folder including its final separator, or empty for
  // the current folder. `package`: the mod's package name ("korvex-neckties").
  ModFiles(U16String game_folder, String package, ModFileOps ops)
      : game_folder_(static_cast<U16String&&>(game_folder)), package_(static_cast<String&&>(package)), ops_(ops) {}

  const U16String& game_folder() const { return game_folder_; }
  const String& package() const { return package_; }
  const ModFileOps& ops() const { return ops_; }

  // "<game folder>mods\<package>" and "<game folder>mods\<package>\<relative>" (UTF-16).
  U16String folder_path() const;
  U16String path(std::string_view relative) const;

  // The file's bytes, at most 16 MiB; none when it cannot be opened or read.
  std::optional<String> read(std::string_view name) const;
  // The same, telling a missing file (none) from one that is there but cannot be read (`Io`
  // "can't read the file"; an open that fails counts as missing when `file_attributes` is
  // unavailable). A file longer than the limit sets `*cut` and gives its bytes up to the last
  // LF within the limit, so that no torn line is read.
  ErrorOr<std::optional<String>> read_existing(std::string_view name, bool* cut = nullptr) const;

  // Keeps `name` as it is for the rest of the session: its writes fail with `Io`
  // (`kKeptAsItIs`). For a file that was there at start but could not be read whole, whose
  // bytes a write would lose.
  void keep_as_it_is(std::string_view name);

  // Writes `bytes` as `relative` (folders separated by backslashes) inside the mod folder,
  // creating the mod folder and the named folders first. A path with an empty part, a "." or
  // ".." part, a slash, a colon or a NUL is refused with `InvalidArgument` and touches nothing.
  Status write(std::string_view relative, std::string_view bytes) const;

 private:
  U16String game_folder_;
  String package_;
  ModFileOps ops_;
  Vec<String> kept_;
};

}  // namespace korvex
