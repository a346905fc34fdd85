// What start-up costs in memory: the settings files are read into buffers that follow what the
// files hold, not their read limits (16 MiB for settings.toml and store.txt).
#include <gtest/gtest.h>

#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

class StartMemory : public WardrobeTest {};

TEST_F(StartMemory, SmallSettingsFilesCostLittleToRead) {
  write_settings({{"jason_width", "1.35"}});
  fs_->write_text("mods/korvex-neckties/store.txt", "# Korvex store 1\nnav.menu:p1\t\n");
  fs_->write_text("korvex.toml", "[keys]\nmenu = \"F7\"\n");
  const std::uint64_t before = host_->allocated_bytes();
  start();
  tick(100, 16);
  // Everything the start and 100 frames ask for, all files and buffers together: a buffer sized to
  // a file's read limit would be 16 MiB on its own.
  EXPECT_LT(host_->allocated_bytes() - before, std::uint64_t{1} << 20);
  EXPECT_FLOAT_EQ(state().wardrobe.jason.width, 1.35f);  // what was read is what the files hold
  EXPECT_TRUE(korvex::lifecycle_runtime()->store.get("nav.menu:p1").has_value());
}

}  // namespace
}  // namespace neckties::testing
