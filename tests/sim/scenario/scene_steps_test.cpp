// expect_scene against a scene report and a neck given by hand: a frame on the neck passes, and
// each way a tie can sit wrong (off the neck, tilted, mirrored, facing back, missing) fails with
// its reason.
#include "sim/scenario/scene_steps.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/scene3d/scene3d.h"
#include "tests/sim/scenario/null_port.h"

namespace sim {
namespace {

// A wearer at (1, 2, 0) facing +y, its neck bones as the simulated game places them.
class ScenePort : public testing::NullPort {
 public:
  std::string now;    // the "now" report
  std::string stats = "register 2 (accepted 2, refused 0)\nsubmit 40\nclear 1\n";
  std::string scene_report(std::uint32_t which) override { return which == kSimReportStats ? stats : now; }
  bool neck(const std::string& who, NeckPose& out, std::string& error) override {
    if (who != "player") {
      error = "no NPC " + who;
      return false;
    }
    out = NeckPose{{1, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2.04f, 1.55f}, {1, 2.06f, 1.45f}, {1, 2.02f, 1.35f}, true};
    return true;
  }
};

// On the neck: between the bones, up along C -> A, forward the wearer's way, side = forward x up.
const std::string kOnNeck =
    "slot 48 anchor 1.00000 2.12400 1.49200 side 1.00000 0.00000 0.00000 forward 0.00000 0.99504 -0.09950 up "
    "0.00000 0.09950 0.99504\n";

PlayResult run(ScenePort& port, const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parse_scenario(text, scenario, error)) << error;
  return play(scenario, port);
}

TEST(SceneSteps, AnchoringIsCheckedAgainstTheWearersNeck) {
  const struct {
    const char* what;
    std::string now;
    std::string step;
    std::string failure;  // empty: passes
  } cases[] = {
      {"on the neck", kOnNeck, "expect_scene 48 on player", ""},
      {"a hand's width too high",
       "slot 48 anchor 1.00000 2.12400 1.79200 side 1 0 0 forward 0 0.99504 -0.09950 up 0 0.09950 0.99504\n",
       "expect_scene 48 on player", "m from player's neck"},
      {"tilted 20 degrees", "slot 48 anchor 1 2.124 1.492 side 1 0 0 forward 0 0.99452 -0.10453 up 0 0.42262 0.90631\n",
       "expect_scene 48 on player", "axes are not at right angles"},
      {"leaning sideways", "slot 48 anchor 1 2.124 1.492 side 0.93969 0 -0.34202 forward 0 1 0 up 0.34202 0 0.93969\n",
       "expect_scene 48 on player", "degrees off player's neck"},
      {"mirrored", "slot 48 anchor 1 2.124 1.492 side -1 0 0 forward 0 0.99504 -0.09950 up 0 0.09950 0.99504\n",
       "expect_scene 48 on player", "side axis is not forward x up"},
      {"facing back", "slot 48 anchor 1 2.124 1.492 side -1 0 0 forward 0 -0.99504 0.09950 up 0 0.09950 0.99504\n",
       "expect_scene 48 on player", "does not face the way player faces"},
      {"not drawn", "", "expect_scene 48 on player", "nothing is drawn in slot 48"},
      {"another slot drawn", kOnNeck, "expect_scene 49 on player", "nothing is drawn in slot 49"},
      {"no such wearer", kOnNeck, "expect_scene 48 on stranger", "no NPC stranger"},
      {"none, and none drawn", "", "expect_scene 48 none", ""},
      {"none, but drawn", kOnNeck, "expect_scene 48 none", "slot 48 is still drawn"},
      {"a count that holds", "", "expect_scene clear 1", ""},
      {"a count that does not", "", "expect_scene submit 41", "submit count is 40, not 41"},
  };
  for (const auto& c : cases) {
    ScenePort port;
    port.now = c.now;
    const PlayResult r = run(port, c.step + "\n");
    if (c.failure.empty()) {
      EXPECT_TRUE(r.ok) << c.what << ": " << (r.failures.empty() ? "" : r.failures[0]);
    } else {
      ASSERT_EQ(r.failures.size(), 1u) << c.what;
      EXPECT_NE(r.failures[0].find(c.failure), std::string::npos) << c.what << ": " << r.failures[0];
    }
  }
}

TEST(SceneSteps, WrongArgumentsAreRefusedWhenParsed) {
  for (const char* text : {"expect_scene", "expect_scene 48", "expect_scene 48 at player", "expect_scene draws 3",
                           "expect_scene submit many", "expect_scene x on player"}) {
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(parse_scenario(std::string(text) + "\n", scenario, error)) << text;
    EXPECT_NE(error.find("expect_scene"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sim
