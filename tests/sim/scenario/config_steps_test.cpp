// The embedded configuration as scenarios set it: byte for byte from a file, up to what the link
// table holds, and a clear failure beyond (nothing embedded then).
#include "sim/scenario/config_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/sim/scenario/null_port.h"

namespace sim {
namespace {

// Records what the runner embeds; everything else is out of these steps' reach.
class EmbeddingPort : public testing::NullPort {
 public:
  // Unset means that the runner embedded nothing, which differs from embedding an empty text; one
  // of the cases does the latter.
  std::optional<std::string> embedded;
  void set_embedded_config(const std::string& text) override { embedded = text; }
};

class ConfigSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(KORVEX_BINARY_DIR) / "test-sandbox" / "config_steps";
    // Clears files left by an earlier test or run, so that absent.toml really is absent and
    // config.toml is the one just written.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  // Parsing has to succeed here, so failures in the result come from playing the step. File names
  // in the scenario are looked up in dir_, which is passed as the base folder.
  PlayResult play_text(const std::string& text, EmbeddingPort& port) {
    Scenario scenario;
    std::string error;
    EXPECT_TRUE(parse_scenario(text, scenario, error)) << error;
    return play(scenario, port, dir_.string());
  }
  std::filesystem::path dir_;
};

TEST_F(ConfigSteps, FileIsEmbeddedByteForByteUpToTheLinkTablesLimit) {
  // 4095 and 4096 bytes sit on either side of the limit. The NUL case gives its length of 11,
  // since a plain literal would end at the NUL: "[korvex]" and the line feed fill offsets 0 to 8,
  // which puts the NUL at 9.
  const struct {
    std::string bytes;
    bool embedded;
    std::string failure;  // empty when embedded
  } cases[] = {
      {"[korvex]\r\nlog_file = false", true, ""},  // CR LF, no final line feed
      {"", true, ""},
      {std::string(4095, '#'), true, ""},
      {std::string(4096, '#'), false,
       "line 1: embedded_file: 4096 bytes, more than the embedded configuration holds (4095)"},
      {std::string(70000, '#'), false,
       "line 1: embedded_file: 70000 bytes, more than the embedded configuration holds (4095)"},
      {std::string("[korvex]\n\0x", 11), false, "line 1: embedded_file: a NUL byte at offset 9 would end it there"},
  };
  for (const auto& c : cases) {
    write("config.toml", c.bytes);
    // A new port for each case, so that a text embedded by one cannot pass for the result of the
    // next.
    EmbeddingPort port;
    const PlayResult r = play_text("embedded_file config.toml\n", port);
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(r.ok, c.embedded);
    if (c.embedded) {
      ASSERT_TRUE(port.embedded.has_value());
      EXPECT_EQ(*port.embedded, c.bytes);
    } else {
      EXPECT_FALSE(port.embedded.has_value());
      ASSERT_EQ(r.failures.size(), 1u);
      EXPECT_EQ(r.failures[0], c.failure);
    }
  }
}

TEST_F(ConfigSteps, MissingFileAndOverlongHereDocumentFailClearly) {
  EmbeddingPort port;
  PlayResult r = play_text("embedded_file absent.toml\n", port);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0], "line 1: embedded_file: cannot read absent.toml");

  std::string text = "embedded <<END\n";
  // Fifteen characters and a line feed make 16 bytes, and 300 lines make the 4800 of the message.
  for (int i = 0; i < 300; ++i) text += "# fifteen bytes\n";  // 4800 bytes
  text += "END\n";
  r = play_text(text, port);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0], "line 1: embedded: 4800 bytes, more than the embedded configuration holds (4095)");
  // Both plays used this port, so this covers the missing file as well as the overlong text.
  EXPECT_FALSE(port.embedded.has_value());

  Scenario scenario;
  std::string error;
  // A missing argument is already refused by the parser, before anything is played.
  EXPECT_FALSE(parse_scenario("embedded_file\n", scenario, error));
  EXPECT_EQ(error, "line 1: wrong arguments for `embedded_file`");
}

}  // namespace
}  // namespace sim
