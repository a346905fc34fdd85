/*
 * Runs the key/value store against a simulated disk and checks the file's bytes, the trace of file
 * operations and the log lines. Time is a millisecond number handed to set, remove and tick, so no
 * test sleeps: a change marks the store dirty, and a tick at least 1000 ms after the last change
 * writes it through a .tmp path beside the file. What a load could not read decides whether the
 * session may write at all. The last test repeats load, change and write with a fault on each file
 * call in turn.
 */
#include "framework/src/storage/store.h"

#include <gtest/gtest.h>

#include "tests/support/fault_fs.h"

namespace {

using fault_fs::Op;
using korvex::ModFiles;
using korvex::Store;

using fault_fs::kModDir;
// Disk contents and trace entries are matched by full path, so the temporary file is looked up as
// this path plus ".tmp".
const std::u16string kStorePath = std::u16string(kModDir) + u"\\store.txt";

class StoreTest : public fault_fs::FaultFsTest {
 protected:
  // The stores in the tests hold on to the address of files, which as a member outlives stores
  // local to a test body.
  void SetUp() override {
    FaultFsTest::SetUp();
    files = ModFiles(korvex::U16String(fault_fs::kGame), "korvex-neckties", fault_fs::all_ops());
  }
  // Puts the file straight into the disk's maps, so nothing is added to the trace and calls()
  // counts just what the store did.
  void put_file(const std::string& text) {
    disk.folders.insert({u"C:\\game\\mods", kModDir});
    disk.files[kStorePath] = text;
  }
  int calls(Op op, const std::u16string& path) const {
    int n = 0;
    for (const auto& c : disk.trace) n += c.op == op && c.path == path;
    return n;
  }
  std::vector<std::string> store_lines() const {
    std::vector<std::string> out;
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    for (const std::string& l : logged())
      if (l.rfind("store: ", 0) == 0) out.push_back(l);
    return out;
  }

  ModFiles files;
};

TEST_F(StoreTest, TabLfCrAndBackslashSurviveAWriteAndARead) {
  // Ends in a real backslash followed by the letter n: these must come back as two characters, not
  // as a line feed.
  const std::string value = "a\tb\nc\rd\\e\\n";
  const std::string key = "k\t\\\n\r";
  {
    Store store(&files);
    ASSERT_FALSE(store.set("remember.p1.width", "1.20", 0).is_error());
    ASSERT_FALSE(store.set(key, value, 0).is_error());
    ASSERT_TRUE(store.tick(1000));
  }
  EXPECT_EQ(disk.file(kStorePath),
            "# Korvex store 1\n"
            "remember.p1.width\t1.20\n"
            "k\\t\\\\\\n\\r\ta\\tb\\nc\\rd\\\\e\\\\n\n");
  // The first store is gone by now, so these values can come only from the disk.
  Store again(&files);
  EXPECT_EQ(again.get(key), std::optional<std::string_view>(value));
  EXPECT_EQ(again.get("remember.p1.width"), std::optional<std::string_view>("1.20"));
  EXPECT_EQ(again.unreadable_lines(), 0u);
  EXPECT_TRUE(store_lines().empty());
}

TEST_F(StoreTest, ThreeSets400msApartGiveOneWriteAfterAQuietSecond) {
  Store store(&files);
  std::vector<std::uint64_t> written_at;
  // Each change restarts the quiet second: the tick at 1000 is only 200 ms after the change at
  // 800, so the write comes at 800 + 1000 = 1800.
  for (std::uint64_t t = 0; t <= 4000; t += 100) {
    if (t == 0 || t == 400 || t == 800) ASSERT_FALSE(store.set("k", std::to_string(t), t).is_error());
    if (store.tick(t)) written_at.push_back(t);
  }
  EXPECT_EQ(written_at, std::vector<std::uint64_t>{1800});
  EXPECT_EQ(calls(Op::OpenWrite, kStorePath + u".tmp"), 1);
  EXPECT_EQ(disk.file(kStorePath), "# Korvex store 1\nk\t800\n");
  EXPECT_FALSE(store.dirty());
}

TEST_F(StoreTest, UnreadableLinesAreCountedAndLoggedOnceCommentsAreNot) {
  // Four lines count as unreadable: no tab, an unknown escape, an empty key, and a backslash with
  // nothing after it. Comments and blank lines, even one holding just a CR, are skipped without
  // being counted.
  put_file(
      "# Korvex store 1\n"
      "key without tab\n"
      "bad\\xescape\tvalue\n"
      "\tno key\n"
      "trailing\tbackslash\\\n"
      "# a comment\n"
      "\n"
      "\r\n"
      "good\tone\n"
      "crlf\tline\r\n"
      "good\ttwo\n"
      "last\tno newline");
  Store store(&files);
  // A repeated key keeps the place of its first line and takes the value of its last.
  EXPECT_EQ(store.keys(), (korvex::Vec<korvex::String>{"good", "crlf", "last"}));
  EXPECT_EQ(store.get("good"), std::optional<std::string_view>("two"));
  EXPECT_EQ(store.get("crlf"), std::optional<std::string_view>("line"));
  EXPECT_EQ(store.get("last"), std::optional<std::string_view>("no newline"));
  EXPECT_EQ(store.get("Good"), std::nullopt);
  EXPECT_EQ(store.unreadable_lines(), 4u);
  EXPECT_EQ(store_lines(), std::vector<std::string>{"store: 4 unreadable line(s) in store.txt ignored"});
  // Loaded once: later uses do not read the file again.
  store.get("x");
  (void)store.set("y", "1", 0);
  store.keys();
  EXPECT_EQ(calls(Op::OpenRead, kStorePath), 1);
  EXPECT_EQ(store_lines().size(), 1u);
}

TEST_F(StoreTest, BadUtf8IsReplacedWhenLoading) {
  // The literal is split before B because a hex escape takes every hex digit that follows. FF
  // becomes one U+FFFD, C3 A9 is valid and stays, and the cut-off sequence E2 82 becomes a single
  // U+FFFD.
  put_file(
      "# Korvex store 1\nk\tA\xFF"
      "B\xC3\xA9\xE2\x82\n");
  Store store(&files);
  EXPECT_EQ(store.get("k"), std::optional<std::string_view>("A\xEF\xBF\xBD"
                                                            "B\xC3\xA9\xEF\xBF\xBD"));
}

TEST_F(StoreTest, AFirstSetKeepsWhatTheFileHeld) {
  put_file("# Korvex store 1\nbind.1\tF5\nbind.2\tF6\n");
  Store store(&files);
  ASSERT_FALSE(store.set("bind.1", "F7", 10).is_error());
  ASSERT_FALSE(store.set("path.menu", "1/2", 10).is_error());
  // The removal is the last change, so the write is due at 20 + 1000 = 1020. A replaced key stays
  // in its place and a new one goes to the end.
  store.remove("bind.2", 20);
  ASSERT_TRUE(store.tick(1020));
  EXPECT_EQ(disk.file(kStorePath), "# Korvex store 1\nbind.1\tF7\npath.menu\t1/2\n");
}

TEST_F(StoreTest, RejectedKeysAndRemovingNothingChangeNothing) {
  put_file("# Korvex store 1\na\t1\n");
  Store store(&files);
  // A key starting with # would read back as a comment; C3 followed by a parenthesis and a lone FF
  // are not valid UTF-8.
  for (const char* key : {"", "#comment", "bad\xC3(", "\xFF"}) {
    const korvex::Status s = store.set(key, "v", 5);
    ASSERT_TRUE(s.is_error()) << key;
    EXPECT_EQ(s.error().kind(), korvex::ErrorKind::InvalidArgument);
  }
  EXPECT_EQ(store.set("", "v", 5).error().display(), "invalid argument: an empty store key");
  store.remove("missing", 5);
  EXPECT_FALSE(store.dirty());
  // Long past the quiet second, yet there is nothing to write, since neither a rejected set nor
  // removing an absent key makes the store dirty.
  EXPECT_FALSE(store.tick(5000));
  EXPECT_EQ(store.keys(), (korvex::Vec<korvex::String>{"a"}));
  EXPECT_EQ(calls(Op::OpenWrite, kStorePath + u".tmp"), 0);
}

TEST_F(StoreTest, AFailedWriteIsLoggedOnceAndRetriedOnlyAfterTheNextChange) {
  korvex::ModFileOps ops = fault_fs::all_ops();
  // Returning 0 reports failure, so the write stops before any file is opened.
  ops.create_directory = [](const char16_t*, void*) -> std::int32_t { return 0; };
  const ModFiles no_folder(korvex::U16String(fault_fs::kGame), "korvex-neckties", ops);
  Store store(&no_folder);
  ASSERT_FALSE(store.set("k", "v", 0).is_error());
  int attempts = 0;
  // tick returns true for an attempt, even a failed one. The attempt comes at 1000, and the later
  // ticks do not repeat it.
  for (std::uint64_t t = 0; t <= 5000; t += 100) attempts += store.tick(t);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(store_lines(), std::vector<std::string>{"store: file error: can't create the mod's folder"});
  EXPECT_EQ(store.get("k"), std::optional<std::string_view>("v"));  // kept in memory

  ASSERT_FALSE(store.set("k", "w", 6000).is_error());
  for (std::uint64_t t = 6000; t <= 9000; t += 100) attempts += store.tick(t);
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(store_lines().size(), 2u);
  EXPECT_TRUE(disk.files.empty());
}

TEST_F(StoreTest, AFileThatCannotBeReadIsNeverOverwritten) {
  put_file("# Korvex store 1\nremember.p1.width\t1.20\n");
  disk.fault_at = 1;  // the load's first ReadFile, right after its open
  Store store(&files);
  EXPECT_EQ(store.get("remember.p1.width"), std::nullopt);
  ASSERT_EQ(disk.trace.at(1).op, Op::Read);
  // The store still takes changes in memory, but writing them would replace entries it never
  // managed to read.
  ASSERT_FALSE(store.set("k", "v", 0).is_error());
  EXPECT_EQ(store.get("k"), std::optional<std::string_view>("v"));
  for (std::uint64_t t = 0; t <= 3000; t += 100) EXPECT_FALSE(store.tick(t));
  EXPECT_EQ(disk.file(kStorePath), "# Korvex store 1\nremember.p1.width\t1.20\n");
  EXPECT_EQ(calls(Op::OpenWrite, kStorePath + u".tmp"), 0);
  EXPECT_EQ(store_lines(), std::vector<std::string>{"store: file error: can't read the file"});
}

TEST_F(StoreTest, ClockGoingBackwardsCountsAsNoQuietTime) {
  Store store(&files);
  ASSERT_FALSE(store.set("k", "v", 5000).is_error());
  // An unsigned 100 - 5000 would wrap to a huge quiet time and write at once. The early tick does
  // not move the time of the change either: 5999 is still 1 ms short.
  EXPECT_FALSE(store.tick(100));
  EXPECT_FALSE(store.tick(5999));
  EXPECT_TRUE(store.tick(6000));
}

TEST_F(StoreTest, AFinalCrIsDroppedLikeOneBeforeAnLf) {
  put_file("# Korvex store 1\r\na\t1\r\nb\t2\r");
  Store store(&files);
  EXPECT_EQ(store.get("a"), std::optional<std::string_view>("1"));
  EXPECT_EQ(store.get("b"), std::optional<std::string_view>("2"));
}

// Longer than the read limit: the entries of its whole lines are there, the file is never
// written over (that would lose its tail), and the log says why.
TEST_F(StoreTest, A17MiBStoreIsReadUpToItsLimitAndNeverWrittenOver) {
  std::string text = "# Korvex store 1\nfirst\t1\n";
  // Each filler line is 100 bytes and 25 bytes come before the first, so the 16777216-byte limit
  // falls 91 bytes into one. That piece still has a key and a tab and would pass for a whole entry
  // with a shortened value.
  const std::string filler = "pad\t" + std::string(95, 'p') + "\n";
  while (text.size() < (std::size_t{17} << 20)) text += filler;
  text += "last\t2\n";
  put_file(text);
  Store store(&files);
  EXPECT_EQ(store.get("first"), std::optional<std::string_view>("1"));
  EXPECT_EQ(store.get("last"), std::nullopt);
  EXPECT_EQ(store.unreadable_lines(), 0u);  // the torn line at the limit is not read at all
  ASSERT_FALSE(store.set("k", "v", 0).is_error());
  for (std::uint64_t t = 0; t <= 3000; t += 100) EXPECT_FALSE(store.tick(t));
  EXPECT_EQ(disk.file(kStorePath), text);
  EXPECT_EQ(store_lines(),
            std::vector<std::string>{"store: store.txt is longer than 16777216 bytes: only its lines "
                                     "within them are read, and it is not written over in this session"});
}

// One fault on every call of a load, a change and its write: the file ends with its old bytes
// or the complete new ones, and a store that could not load never writes.
TEST_F(StoreTest, AFaultAtEveryStepOfLoadChangeAndWriteLeavesTheOldOrTheNewBytes) {
  const std::string old = "# Korvex store 1\nremember.p1.width\t1.20\n";
  const std::string fresh = old + "k\tv\n";
  auto run = [&] {
    Store store(&files);
    (void)store.set("k", "v", 0);
    // The write is due at 1000; the ticks at 1500 and 2000 would show a further write after a
    // failed one.
    for (std::uint64_t t = 0; t <= 2000; t += 500) store.tick(t);
  };
  put_file(old);
  run();
  ASSERT_EQ(disk.file(kStorePath), fresh);
  // The run without a fault tells how many file calls there are, and so which positions the loop
  // has to cover.
  const std::size_t calls_made = disk.trace.size();
  for (std::size_t at = 0; at < calls_made; ++at) {
    for (fault_fs::WriteFault wf :
         {fault_fs::WriteFault::FailHalfway, fault_fs::WriteFault::Short, fault_fs::WriteFault::NoProgress}) {
      // A new disk also clears the trace and the folders, so the root and game folders are put
      // back before the file.
      disk = fault_fs::Disk();
      disk.folders = {u"C:", fault_fs::kGameDir};
      put_file(old);
      disk.fault_at = at;
      disk.write_fault = wf;
      run();
      // A missing file gives an empty optional, which equals neither text, so losing the file
      // fails the check too.
      const auto now = disk.file(kStorePath);
      EXPECT_TRUE(now == old || now == fresh) << "fault on call " << at << ": " << now.value_or("(none)");
      EXPECT_EQ(disk.open_handles(), 0);
    }
  }
}

}  // namespace
