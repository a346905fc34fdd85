/*
 * Checks that ModFiles reads and writes files inside a mod's folder without ever leaving a damaged
 * one, using a simulated disk in place of the real one. ModFiles reaches the disk through a
 * ModFileOps table, so a test can take functions away to force its fallback paths. The fixture's
 * `disk` holds folders, files and a trace of every call. The fault tests first do a clean write to
 * learn its calls, then reset the disk and repeat the write with a fault at a chosen index of that
 * trace. Resetting before each run matters, because the trace and the faults live in the same
 * object as the files.
 */
#include "framework-rt/src/config/mod_files.h"

#include <gtest/gtest.h>

#include "tests/support/fault_fs.h"

namespace {

using fault_fs::Disk;
using fault_fs::Op;
using fault_fs::WriteFault;
using korvex::ModFileOps;
using korvex::ModFiles;

using fault_fs::kModDir;
constexpr char16_t kModsDir[] = u"C:\\game\\mods";

// Which entries of the function table are missing, to choose the path a write or read must take.
enum class Ops { All, NoMove, NoDelete, NoAttributes, NoFolderFunctions };

ModFileOps make_ops(Ops which) {
  ModFileOps ops = fault_fs::all_ops();
  switch (which) {
    case Ops::All:
      break;
    case Ops::NoMove:
      ops.move_file = nullptr;
      break;
    case Ops::NoDelete:
      ops.delete_file = nullptr;
      break;
    case Ops::NoAttributes:
      ops.file_attributes = nullptr;
      break;
    case Ops::NoFolderFunctions:
      // Swaps the whole table for a default one, unlike the other cases, which clear a single
      // entry.
      ops = ModFileOps{};
      break;
  }
  return ops;
}

ModFiles mod_files(Ops which) {
  return ModFiles(korvex::U16String(fault_fs::kGame), "korvex-neckties", make_ops(which));
}

class ModFilesTest : public fault_fs::FaultFsTest {
 protected:
  // Replaces the whole disk, so the trace, faults and capacity set by an earlier run are gone too.
  // `old` is the target's earlier content: none means the file is absent, while an empty string
  // means it exists with no bytes.
  void fresh_disk(bool mod_folder, std::optional<std::string> old, const std::u16string& target) {
    disk = Disk();
    disk.folders = {u"C:", fault_fs::kGameDir};
    if (mod_folder) disk.folders.insert({kModsDir, kModDir});
    if (old) {
      // Adds the folders between the target and the mod folder, so an old file never sits in a
      // missing folder. For ties\x.txt it adds the ties folder and stops, since the next parent is
      // no longer than the mod folder's path.
      for (std::u16string p = Disk::parent(target); p.size() > std::u16string(kModDir).size(); p = Disk::parent(p))
        disk.folders.insert(p);
      disk.files[target] = *old;
    }
  }
};

TEST_F(ModFilesTest, PathsAreBuiltFromTheGameFolderAndPackage) {
  const ModFiles files = mod_files(Ops::All);
  EXPECT_EQ(std::u16string(files.folder_path()), u"C:\\game\\mods\\korvex-neckties");
  EXPECT_EQ(std::u16string(files.path("ties\\a.png")), u"C:\\game\\mods\\korvex-neckties\\ties\\a.png");
  // An empty game folder gives a relative path, and the two UTF-8 bytes C3 A9 become the single
  // UTF-16 unit 00E9.
  const ModFiles relative(korvex::U16String(), "p\xC3\xA9", ModFileOps{});
  EXPECT_EQ(std::u16string(relative.path("x")), u"mods\\p\u00E9\\x");
}

TEST_F(ModFilesTest, FirstWriteCreatesTheFoldersAndMovesTheTmpFileWithReplaceAndWriteThrough) {
  const ModFiles files = mod_files(Ops::All);
  ASSERT_FALSE(files.write("ties\\cache\\x.txt", "hello").is_error());
  EXPECT_TRUE(disk.folders.count(kModsDir));
  EXPECT_TRUE(disk.folders.count(kModDir));
  EXPECT_TRUE(disk.folders.count(std::u16string(kModDir) + u"\\ties"));
  EXPECT_TRUE(disk.folders.count(std::u16string(kModDir) + u"\\ties\\cache"));
  EXPECT_EQ(disk.file(std::u16string(kModDir) + u"\\ties\\cache\\x.txt"), "hello");
  // The temporary file is renamed, not copied, so nothing may remain under its name.
  EXPECT_FALSE(disk.file(std::u16string(kModDir) + u"\\ties\\cache\\x.txt.tmp"));
  // 9 is 1 (replace an existing file) plus 8 (write through): the move must overwrite the target
  // and return only once it has reached the disk.
  EXPECT_EQ(disk.last_move_flags, 9u);
  bool moved = false;
  // Looks for a move that starts from the temporary name, which shows that the bytes did not go
  // straight to the target.
  for (const auto& c : disk.trace)
    moved |= c.op == Op::Move && c.path == std::u16string(kModDir) + u"\\ties\\cache\\x.txt.tmp";
  EXPECT_TRUE(moved);
  EXPECT_EQ(disk.open_handles(), 0);
}

TEST_F(ModFilesTest, PathsLeavingTheModFolderAreRefusedWithoutTouchingTheDisk) {
  const ModFiles files = mod_files(Ops::All);
  // Covers an empty path, parent and current-folder parts, a doubled, leading or trailing
  // backslash, a forward slash and a drive letter. The path a\..\..\x starts with a valid folder,
  // so checking only the first part would let it through.
  for (const char* bad : {"", "..\\korvex.toml", "a\\..\\..\\x", "a\\\\b", "a/b", "C:x", ".\\x", "a\\", "\\x"}) {
    // Cleared for each path, so an empty trace below shows that this very call was refused before
    // any disk access.
    disk.trace.clear();
    const korvex::Status s = files.write(bad, "x");
    ASSERT_TRUE(s.is_error()) << bad;
    EXPECT_EQ(s.error().kind(), korvex::ErrorKind::InvalidArgument) << bad;
    EXPECT_EQ(s.error().text(), korvex::kBadModFilePath);
    EXPECT_TRUE(disk.trace.empty()) << bad;
  }
  EXPECT_FALSE(files.read("..\\korvex.toml"));
}

TEST_F(ModFilesTest, ReadGivesTheBytesOrNoneAndCutsAt16MiB) {
  const ModFiles files = mod_files(Ops::All);
  EXPECT_FALSE(files.read("settings.toml"));
  disk.folders.insert({kModsDir, kModDir});
  disk.files[std::u16string(kModDir) + u"\\settings.toml"] = "a = 1\n";
  EXPECT_EQ(files.read("settings.toml"), std::optional<korvex::String>("a = 1\n"));
  // Ten bytes over the limit: the read still succeeds but gives only the first kModFileReadLimit
  // bytes. The file of exactly that size below must come back whole.
  disk.files[std::u16string(kModDir) + u"\\big.bin"] = std::string(korvex::kModFileReadLimit + 10, 'x');
  const auto big = files.read("big.bin");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), korvex::kModFileReadLimit);
  disk.files[std::u16string(kModDir) + u"\\exact.bin"] = std::string(korvex::kModFileReadLimit, 'y');
  EXPECT_EQ(files.read("exact.bin")->size(), korvex::kModFileReadLimit);
  EXPECT_EQ(disk.open_handles(), 0);
}

// The read buffer grows as the file fills it: every size around its steps reads back whole, also
// from a disk that gives less than asked for in one call.
TEST_F(ModFilesTest, EverySizeReadsBackWholeInPiecesOrAtOnce) {
  const ModFiles files = mod_files(Ops::All);
  disk.folders.insert({kModsDir, kModDir});
  const std::u16string path = std::u16string(kModDir) + u"\\store.txt";
  for (std::uint32_t piece : {0u, 1000u, 4096u}) {
    // Limits how much one read call may give, so a reader that took a short read for the end of
    // the file would lose bytes here.
    disk.read_piece = piece;
    // Sizes sit on and just past multiples of 4096 and 1 MiB, where an off-by-one in growing the
    // buffer would show.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                             std::size_t{8193}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                             std::size_t{3} << 20}) {
      std::string bytes(size, 'x');
      // The i / 4096 term makes neighbouring 4096-byte blocks differ, so a block repeated or put
      // in the wrong place can't pass. Offset 0 holds 'a', while offset 4096 gives (28672 + 1) %
      // 26 = 21, which is 'v'.
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
      if (size > 0) bytes.back() = '\n';
      disk.files[path] = bytes;
      const auto read = files.read("store.txt");
      ASSERT_TRUE(read) << size << " in pieces of " << piece;
      EXPECT_TRUE(std::string_view(*read) == bytes) << size << " in pieces of " << piece;
      // Starts as true so that the check below passes only if the call itself sets it to false.
      bool cut = true;
      const auto existing = files.read_existing("store.txt", &cut);
      ASSERT_FALSE(existing.is_error());
      EXPECT_TRUE(existing.value() && std::string_view(*existing.value()) == bytes) << size;
      EXPECT_FALSE(cut) << size;
    }
  }
  EXPECT_EQ(disk.open_handles(), 0);
}

// A caller that took an unreadable file for a missing one might save over it, so the two results
// must differ: an error for unreadable, a success without a value for missing. Without the
// attributes function a failed open can't be told from a missing file, and the last case expects
// the latter.
TEST_F(ModFilesTest, ReadExistingTellsAMissingFileFromAnUnreadableOne) {
  const std::u16string target = std::u16string(kModDir) + u"\\store.txt";
  const struct {
    const char* name;
    Ops ops;
    bool present;
    std::optional<Op> fault;  // on the first call of this kind
    bool error;
  } cases[] = {
      {"missing", Ops::All, false, std::nullopt, false},
      {"present", Ops::All, true, std::nullopt, false},
      {"read fails", Ops::All, true, Op::Read, true},
      {"open fails", Ops::All, true, Op::OpenRead, true},
      {"open fails, no attributes", Ops::NoAttributes, true, Op::OpenRead, false},
  };
  for (const auto& c : cases) {
    fresh_disk(true, c.present ? std::optional<std::string>("a\tb\n") : std::nullopt, target);
    // fault_at is an index into the trace: the open is call 0 and the first read is call 1.
    if (c.fault) disk.fault_at = *c.fault == Op::Read ? 1 : 0;
    const auto r = mod_files(c.ops).read_existing("store.txt");
    // Guards the indices above: if the order of calls changed, the fault would hit another kind of
    // call and the case would prove nothing.
    if (c.fault) ASSERT_EQ(disk.trace.at(*disk.fault_at).op, *c.fault) << c.name;
    ASSERT_EQ(r.is_error(), c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(r.error().display(), "file error: can't read the file") << c.name;
    } else {
      EXPECT_EQ(r.value().has_value(), c.present && !c.fault) << c.name;
    }
    EXPECT_EQ(disk.open_handles(), 0) << c.name;
  }
}

TEST_F(ModFilesTest, MissingModFolderThatCannotBeCreatedWritesNothing) {
  ModFileOps ops = fault_fs::all_ops();
  // Returns 0, which means failure, for every folder.
  ops.create_directory = [](const char16_t*, void*) -> std::int32_t { return 0; };
  const ModFiles no_create(korvex::U16String(fault_fs::kGame), "korvex-neckties", ops);
  disk.folders.insert(kModsDir);
  const korvex::Status s = no_create.write("settings.toml", "x");
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().kind(), korvex::ErrorKind::Io);
  EXPECT_EQ(s.error().text(), "can't create the mod's folder");
  EXPECT_EQ(s.error().display(), "file error: can't create the mod's folder");
  EXPECT_TRUE(disk.files.empty());

  // With the mod folder present, only the subfolder is left to create, so the same failure must
  // now give the other message.
  disk.folders.insert(kModDir);
  const korvex::Status sub = no_create.write("ties\\x.txt", "x");
  ASSERT_TRUE(sub.is_error());
  EXPECT_EQ(sub.error().text(), "can't create a folder in the mod's folder");
  EXPECT_TRUE(disk.files.empty());
}

// With no way to create folders or move files, the write goes straight to the target. It can't
// tell that the folder is missing, so the caller gets the general write error instead of the one
// about folders.
TEST_F(ModFilesTest, WithoutFolderFunctionsTheTargetIsWrittenInPlace) {
  const ModFiles files = mod_files(Ops::NoFolderFunctions);
  // The folder is missing and cannot be made: a clean file error, nothing written.
  const korvex::Status missing = files.write("settings.toml", "new");
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().text(), "can't write the file");
  EXPECT_TRUE(disk.files.empty());

  disk.folders.insert({kModsDir, kModDir});
  disk.files[std::u16string(kModDir) + u"\\settings.toml"] = "old";
  ASSERT_FALSE(files.write("settings.toml", "new").is_error());
  EXPECT_EQ(disk.file(std::u16string(kModDir) + u"\\settings.toml"), "new");
  // No call may even name a temporary file, since nothing could move it into place.
  for (const auto& c : disk.trace) EXPECT_NE(c.path, std::u16string(kModDir) + u"\\settings.toml.tmp");
}

// A disk that cannot hold the new bytes next to the old ones: the ".tmp" file and the in-place
// write both run out of room; the in-place write must give the old bytes back.
TEST_F(ModFilesTest, FullDiskKeepsTheOldFile) {
  const std::u16string target = std::u16string(kModDir) + u"\\settings.toml";
  const std::string old = "old settings, 30 bytes long..";
  const std::string fresh(200, 'n');
  // The full table and the one without attributes go through the temporary file; NoMove is the
  // case that writes over the target and has to restore it.
  for (Ops ops : {Ops::All, Ops::NoMove, Ops::NoAttributes}) {
    fresh_disk(true, old, target);
    // The limit is the old bytes plus 50. The 200 new bytes exceed it even on their own, so
    // neither way of writing can succeed.
    disk.capacity = old.size() + 50;
    const korvex::Status s = mod_files(ops).write("settings.toml", fresh);
    ASSERT_TRUE(s.is_error());
    EXPECT_EQ(s.error().text(), "can't write the file");
    EXPECT_EQ(disk.file(target), old);
    EXPECT_FALSE(disk.file(target + u".tmp"));
    EXPECT_EQ(disk.open_handles(), 0);
  }
}

// One starting state of the disk and one set of functions for the fault test below; `old` is the
// target's content before the write, none if it doesn't exist.
struct Scenario {
  const char* name;
  Ops ops;
  bool mod_folder;
  std::optional<std::string> old;
  const char* relative;
};

// One fault on every single call the write makes, in every scenario: the target holds either
// its old bytes (and the write reports the file error) or the complete new bytes (and the
// write succeeds); never a mix, never a shorter file.
TEST_F(ModFilesTest, AFaultAtAnyStepLeavesTheOldOrTheCompleteNewBytes) {
  // Longer than every old content used below, so a partial overwrite or a cut file equals neither
  // the old nor the new bytes.
  const std::string fresh = "# new\n[mod]\nwidth = \"1.20\"\n" + std::string(300, 'z') + "\n";
  const Scenario scenarios[] = {
      {"replace", Ops::All, true, "# old\n[mod]\nwidth = \"1.00\"\n", "settings.toml"},
      {"create", Ops::All, true, std::nullopt, "settings.toml"},
      {"first write", Ops::All, false, std::nullopt, "settings.toml"},
      {"subfolder", Ops::All, false, std::nullopt, "ties\\deep\\x.txt"},
      {"replace in subfolder", Ops::All, true, "old", "ties\\x.txt"},
      {"no move", Ops::NoMove, true, "old bytes", "store.txt"},
      {"no delete", Ops::NoDelete, true, "old bytes", "store.txt"},
      {"no attributes", Ops::NoAttributes, true, "old bytes", "store.txt"},
      {"no attributes, create", Ops::NoAttributes, false, std::nullopt, "store.txt"},
      {"no folder functions", Ops::NoFolderFunctions, true, "old bytes", "store.txt"},
      {"empty old file", Ops::All, true, "", "store.txt"},
  };
  int runs = 0;
  for (const Scenario& sc : scenarios) {
    const ModFiles files = mod_files(sc.ops);
    const std::u16string target = std::u16string(files.path(sc.relative));

    fresh_disk(sc.mod_folder, sc.old, target);
    ASSERT_FALSE(files.write(sc.relative, fresh).is_error()) << sc.name;
    ASSERT_EQ(disk.file(target), fresh) << sc.name;
    // The calls of a faultless write. The same start gives the same calls up to the fault, so
    // index `at` names the call that will fail and can be used to work out the expected error.
    const std::vector<fault_fs::Call> clean = disk.trace;

    for (std::size_t at = 0; at < clean.size(); ++at) {
      for (WriteFault wf : {WriteFault::FailHalfway, WriteFault::Short, WriteFault::NoProgress}) {
        // The kinds of write fault differ only for write calls; any other call is tried once, with
        // FailHalfway.
        if (wf != WriteFault::FailHalfway && clean[at].op != Op::Write) continue;
        fresh_disk(sc.mod_folder, sc.old, target);
        disk.fault_at = at;
        disk.write_fault = wf;
        const korvex::Status s = files.write(sc.relative, fresh);
        ++runs;
        const std::string where = std::string(sc.name) + ", fault on call " + std::to_string(at) + " (" +
                                  fault_fs::op_name(clean[at].op) + " " + fault_fs::narrow(clean[at].path) +
                                  ", write fault " + std::to_string(static_cast<int>(wf)) + ")";
        // Without this check, a fault that never happened would count as a passed run.
        ASSERT_TRUE(disk.fault_fired) << where;
        EXPECT_EQ(disk.open_handles(), 0) << where;
        // A fault need not make the write fail, as some calls can be recovered from; success is
        // accepted only with the complete new bytes in place.
        if (!s.is_error()) {
          EXPECT_EQ(disk.file(target), fresh) << where;
        } else {
          // When there was no old file, this demands that the target is still absent.
          EXPECT_EQ(disk.file(target), sc.old) << where;
          EXPECT_EQ(s.error().kind(), korvex::ErrorKind::Io) << where;
          const std::string_view text = s.error().text();
          // The message depends on which call failed: creating or querying a folder names the
          // folder, anything else is the general write error. Without the attributes function a
          // failed folder call isn't reported as such, so the general error is expected there too.
          const bool folder_call = clean[at].op == Op::CreateDir || clean[at].op == Op::Attributes;
          if (!folder_call || sc.ops == Ops::NoAttributes) {
            EXPECT_EQ(text, "can't write the file") << where;
          } else if (clean[at].path == kModsDir || clean[at].path == kModDir) {
            EXPECT_EQ(text, "can't create the mod's folder") << where;
          } else {
            EXPECT_EQ(text, "can't create a folder in the mod's folder") << where;
          }
        }
        // The temporary file must be gone except where it can't be removed: the delete itself was
        // the faulted call, or the table has no delete function.
        bool delete_faulted = clean[at].op == Op::Delete;
        if (!delete_faulted && sc.ops != Ops::NoDelete && sc.ops != Ops::NoFolderFunctions)
          EXPECT_FALSE(disk.file(target + u".tmp")) << where;
      }
    }
  }
  // Fails if the loops above covered too little, for example because the trace came back empty.
  EXPECT_GT(runs, 100);
}

// Two faults in one save, on every pair of calls: with a move function the target is never
// written in place, so it holds its old bytes or the complete new ones whatever fails.
TEST_F(ModFilesTest, TwoFaultsInARowLeaveTheOldOrTheCompleteNewBytes) {
  const std::string fresh = "# new\n[mod]\nwidth = \"1.20\"\n" + std::string(300, 'z') + "\n";
  const std::string old = "# old\n[mod]\nwidth = \"1.00\"\n";
  const ModFiles files = mod_files(Ops::All);
  const std::u16string target = std::u16string(files.path("settings.toml"));
  fresh_disk(true, old, target);
  ASSERT_FALSE(files.write("settings.toml", fresh).is_error());
  const std::size_t calls = disk.trace.size();
  int failed = 0;
  // Runs 8 past the clean count, because handling the first fault can add calls, such as closing
  // and deleting the temporary file, and the second fault should reach those too. An index beyond
  // the last call simply never fires.
  for (std::size_t first = 0; first < calls + 8; ++first) {
    for (std::size_t second = first + 1; second < calls + 8; ++second) {
      fresh_disk(true, old, target);
      disk.fault_at = first;
      disk.more_faults = {second};
      const korvex::Status s = files.write("settings.toml", fresh);
      const std::string where = "faults on calls " + std::to_string(first) + " and " + std::to_string(second);
      // Leftover temporary files aren't checked here, since the second fault may hit the very call
      // that removes one.
      if (s.is_error()) {
        ++failed;
        EXPECT_EQ(disk.file(target), old) << where;
        EXPECT_EQ(s.error().kind(), korvex::ErrorKind::Io) << where;
      } else {
        EXPECT_EQ(disk.file(target), fresh) << where;
      }
      EXPECT_EQ(disk.open_handles(), 0) << where;
    }
  }
  // Makes sure some pairs really broke the save; otherwise only the success branch would have been
  // tested.
  EXPECT_GT(failed, 0);
}

// A failed move leaves the target alone: the new bytes are not forced in by writing it directly.
TEST_F(ModFilesTest, AFailedMoveLeavesTheTargetAsItWas) {
  const ModFiles files = mod_files(Ops::All);
  const std::u16string target = std::u16string(files.path("store.txt"));
  fresh_disk(true, std::string("old"), target);
  // A clean save made only to find the index of the move call in the trace; the disk is then reset
  // and the fault set on that index.
  ASSERT_FALSE(files.write("store.txt", "warm").is_error());
  std::size_t move = 0;
  for (std::size_t i = 0; i < disk.trace.size(); ++i)
    if (disk.trace[i].op == Op::Move) move = i;
  fresh_disk(true, std::string("old"), target);
  disk.fault_at = move;
  const korvex::Status s = files.write("store.txt", "new");
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().text(), "can't write the file");
  EXPECT_EQ(disk.file(target), "old");
  // Comparing the bytes isn't enough: the target could have been overwritten and then restored. It
  // must not have been opened for writing at all.
  for (const auto& c : disk.trace) EXPECT_FALSE(c.op == Op::OpenWrite && c.path == target);
}

}  // namespace
