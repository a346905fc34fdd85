/*
 * Checks what the SWF reader reports of a movie: header fields, the document class and its methods
 * with their parameter counts. It reads the repository's real menu movie first, then generated
 * ones that vary one property, and last damaged copies, which must give no movie.
 */
#include "sim/ui/swf_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cstring>

#include "tests/support/test_movie.h"

namespace sim {
namespace {

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  return {s.begin(), s.end()};
}

// Returns a pointer into the movie, valid only while that movie lives, or null if no method has
// the name.
const SwfMethod* method(const SwfMovie& m, const std::string& name) {
  for (const SwfMethod& x : m.methods)
    if (x.name == name) return &x;
  return nullptr;
}

TEST(SwfReader, TheMenuMovieOfTheRepositoryDefinesBothRootFunctions) {
  const auto bytes = file_bytes(std::string(KORVEX_SOURCE_DIR) + "/assets/movies/korvex_menu.gfx");
  ASSERT_FALSE(bytes.empty());
  std::string error;
  auto movie = read_swf(bytes, error);
  ASSERT_TRUE(movie.has_value()) << error;
  EXPECT_EQ(movie->signature, "GFX");
  EXPECT_EQ(movie->version, 10);
  // Sizes are in twips, 20 to a pixel, so 1920 pixels are 38400.
  EXPECT_EQ(movie->width_twips, 1920u * 20);
  EXPECT_EQ(movie->height_twips, 1080u * 20);
  // The rate is 8.8 fixed point: 30 frames per second is stored as 7680.
  EXPECT_EQ(movie->frame_rate, 30u << 8);
  EXPECT_TRUE(movie->as3);
  EXPECT_FALSE(movie->document_class.empty());
  ASSERT_NE(method(*movie, "korvex_set"), nullptr);
  EXPECT_EQ(method(*movie, "korvex_set")->params, 10u);
  ASSERT_NE(method(*movie, "korvex_hide"), nullptr);
  EXPECT_EQ(method(*movie, "korvex_hide")->params, 0u);
  EXPECT_TRUE(movie->rejected.empty());
}

TEST(SwfReader, FixtureMoviesSayWhatTheirClassDefines) {
  std::string error;
  auto movie = read_swf(test_movie({{"korvex_set", 10}, {"korvex_hide", 0}, {"extra", 2}}), error);
  ASSERT_TRUE(movie.has_value()) << error;
  EXPECT_EQ(movie->document_class, "menu.Root");
  ASSERT_EQ(movie->methods.size(), 3u);
  EXPECT_EQ(movie->methods[2].name, "extra");
  EXPECT_EQ(movie->methods[2].params, 2u);

  MovieSpec broken;
  broken.methods = {{"korvex_set", 10}, {"korvex_hide", 0}};
  broken.short_locals = "korvex_set";
  movie = read_swf(test_movie(broken), error);
  ASSERT_TRUE(movie.has_value()) << error;
  EXPECT_EQ(movie->methods.size(), 1u);
  // The spoiled method moves to the rejected list while the movie and its other method are still
  // read.
  EXPECT_EQ(movie->rejected, std::vector<std::string>{"korvex_set"});

  MovieSpec as2;
  as2.as3 = false;
  movie = read_swf(test_movie(as2), error);
  ASSERT_TRUE(movie.has_value());
  EXPECT_FALSE(movie->as3);
  EXPECT_TRUE(movie->methods.empty());
}

TEST(SwfReader, EveryCutOfAMovieIsRefused) {
  const std::vector<std::uint8_t> whole = test_movie({{"korvex_set", 10}});
  std::string error;
  ASSERT_TRUE(read_swf(whole, error).has_value());
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    // The length field fills bytes 4 to 7, so shorter cuts have no room for it.
    if (cut.size() >= 8) {
      // The stored length follows the cut, so that only the tags are short.
      const auto len = static_cast<std::uint32_t>(cut.size());
      std::memcpy(cut.data() + 4, &len, 4);
    }
    EXPECT_FALSE(read_swf(cut, error).has_value()) << n;
  }
  auto compressed = whole;
  // A leading C marks a zlib-compressed movie.
  compressed[0] = 'C';
  EXPECT_FALSE(read_swf(compressed, error).has_value());
  EXPECT_EQ(error, "compressed movie");
  auto long_header = whole;
  // Flipping the lowest bit puts the stored length off by one.
  long_header[4] ^= 1;
  EXPECT_FALSE(read_swf(long_header, error).has_value());
}

}  // namespace
}  // namespace sim
