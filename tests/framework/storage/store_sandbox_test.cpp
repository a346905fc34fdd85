// The store and the settings file on real files, through the simulated loader's sandbox disk.
#include <gtest/gtest.h>

#include "framework-rt/src/config/settings_writer.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/storage/store.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "tests/support/test_folder.h"

namespace {

// The file operations are captureless callbacks, so they reach the current test's disk through
// this pointer. It is valid from SetUp to TearDown.
sim::SandboxFs* g_fs = nullptr;

korvex::ModFileOps sandbox_ops() {
  korvex::ModFileOps ops;
  ops.create_directory = [](const char16_t* p, void*) -> std::int32_t { return g_fs->create_directory(p); };
  ops.delete_file = [](const char16_t* p) -> std::int32_t { return g_fs->delete_file(p); };
  ops.move_file = [](const char16_t* a, const char16_t* b, std::uint32_t f) -> std::int32_t {
    return g_fs->move_file(a, b, f);
  };
  ops.file_attributes = [](const char16_t* p) -> std::uint32_t { return g_fs->file_attributes(p); };
  return ops;
}

class SandboxStoreTest : public ::testing::Test {
 protected:
  // The order matters: the disk comes first because the host is given a raw pointer to it, and
  // `files_` is built on callbacks that go through `g_fs`.
  void SetUp() override {
    fs_ = std::make_unique<sim::SandboxFs>(korvex::testing::fresh_test_folder("storage"));
    g_fs = fs_.get();
    host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), sim::HostOptions{});
    files_ = korvex::ModFiles(korvex::U16String(sim::kGameFolder), "korvex-neckties", sandbox_ops());
  }
  // Taken down in reverse: the log is reset while the host still exists, and the host goes before
  // the disk it points to. `KORVEX_LINK` is global, so its ready mark is cleared for the next
  // test.
  void TearDown() override {
    korvex::reset_log_for_tests();
    host_.reset();
    KORVEX_LINK.ready = 0;
    g_fs = nullptr;
    fs_.reset();
  }
  // Empty when the file doesn't exist, which is how the tests check that no temporary file stays
  // behind.
  std::optional<std::string> file(const std::string& name) const {
    return fs_->read_text("mods/korvex-neckties/" + name);
  }

  std::unique_ptr<sim::SandboxFs> fs_;
  std::unique_ptr<sim::Host> host_;
  korvex::ModFiles files_;
};

TEST_F(SandboxStoreTest, StoreSurvivesARestartOnDisk) {
  {
    korvex::Store store(&files_);
    ASSERT_FALSE(store.set("remember.p2.tilt", "2.0", 100).is_error());
    ASSERT_FALSE(store.set("note", "tab\there\nline\r\\end", 100).is_error());
    // The changes were made at 100 and are written 1000 ms later, so 1099 is one millisecond early
    // and 1100 writes.
    EXPECT_FALSE(store.tick(1099));
    EXPECT_TRUE(store.tick(1100));
  }
  // A tab separates key and value and a newline ends the entry, so those characters, carriage
  // returns and backslashes inside a value are escaped.
  EXPECT_EQ(file("store.txt"), "# Korvex store 1\nremember.p2.tilt\t2.0\nnote\ttab\\there\\nline\\r\\\\end\n");
  EXPECT_FALSE(file("store.txt.tmp"));
  // A second store on the same folder has nothing but the file to read from, so this checks the
  // unescaping too.
  korvex::Store again(&files_);
  EXPECT_EQ(again.get("note"), std::optional<std::string_view>("tab\there\nline\r\\end"));
}

TEST_F(SandboxStoreTest, AFailedMoveKeepsTheSettingsFileAsItWas) {
  korvex::ConfigEntries live;
  korvex::Vec<korvex::ConfigEntry> saved;
  ASSERT_FALSE(korvex::set_setting(live, saved, "jason_width", "1.00").is_error());
  ASSERT_FALSE(korvex::write_settings(files_, saved).is_error());
  const std::optional<std::string> first = file("settings.toml");
  ASSERT_TRUE(first);

  // The move fails, then a second fault waits on the target itself: it is never written in
  // place, so it keeps its previous bytes and the save reports the failure.
  ASSERT_FALSE(korvex::set_setting(live, saved, "jason_width", "1.20").is_error());
  fs_->inject(sim::Fault::Move, u"settings.toml");
  fs_->inject(sim::Fault::Write, u"settings.toml");
  const korvex::Status s = korvex::write_settings(files_, saved);
  ASSERT_TRUE(s.is_error());
  EXPECT_EQ(s.error().display(), "file error: can't write the file");
  EXPECT_EQ(file("settings.toml"), first);
  EXPECT_FALSE(file("settings.toml.tmp"));
  // The failing path has to close its handles as well.
  EXPECT_EQ(fs_->open_handles(), 0);

  // The next save goes through.
  fs_->clear_faults();
  // `saved` still holds 1.20 from before the failure, so writing again is enough and the setting
  // isn't set a second time.
  ASSERT_FALSE(korvex::write_settings(files_, saved).is_error());
  EXPECT_NE(file("settings.toml")->find("jason_width = \"1.20\""), std::string::npos);
}

}  // namespace
