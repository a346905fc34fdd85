// Custom fabrics found on the simulated game's disk by their UTF-8 names, characters outside the
// Basic Multilingual Plane included (they travel as surrogate pairs in the platform's paths).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mod/src/textures/texture_load.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace {

TEST(SandboxLoad, NamesOutsideTheBasicPlaneAreFound) {
  const std::string dir = std::string(KORVEX_BINARY_DIR) + "/test-sandbox/textures/emoji";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  sim::SandboxFs fs(dir);
  {
    sim::Host host(&KORVEX_LINK, &fs, sim::HostOptions{});
    std::ifstream in(std::string(KORVEX_SOURCE_DIR) + "/sim/scenario/fabrics/navy-gold-check.png", std::ios::binary);
    std::stringstream png;
    png << in.rdbuf();
    ASSERT_FALSE(png.str().empty());
    for (const std::string name :
         {"\xF0\x9F\x8E\x80 bow.png", "tie \xF0\x9F\x98\x80\xF0\x9F\x98\x80.png", "plain.png"}) {
      SCOPED_TRACE(name);
      fs.write_text("mods/ties/" + name, png.str());
      const auto image = neckties::load_custom_texture(name, "C:\\Games\\VI\\");
      EXPECT_TRUE(image.has_value());
    }
    EXPECT_EQ(fs.open_handles(), 0);
  }
  KORVEX_LINK.ready = 0;
}

}  // namespace
