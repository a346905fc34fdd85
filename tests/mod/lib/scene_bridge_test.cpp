// The scene bridge: keys, the anchor frame, the view record, and the service seen through the
// simulated process's module list.
#include "mod/src/lib/scene_bridge.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/src/runtime/lifecycle.h"
#include "sim/scene3d/scene3d.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

using ::testing::Contains;

TEST(SceneKeys, Fnv1aMatchesTheReferenceVectors) {
  // No bytes leave the hash at its starting value, the 64-bit offset basis.
  EXPECT_EQ(fnv1a({}), 0xcbf29ce484222325ull);
  const std::uint8_t a[] = {'a'};
  // These vectors also fix the order of the steps: the byte is xored in first and the product
  // taken after. FNV-1 does it the other way round and gives other values.
  EXPECT_EQ(fnv1a(a), 0xaf63dc4c8601ec8cull);
  const std::uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a(foobar), 0x85944171f73967e8ull);
}

TEST(SceneKeys, ScaledValuesTruncateSaturateAndTakeNanAsZero) {
  // 1.2345 times 1000 is 1234.5, and the fraction is dropped.
  EXPECT_EQ(scaled_i32(1.2345f, 1000.0f), 1234);
  // -1.59 goes towards zero and gives -1; rounding down would give -2.
  EXPECT_EQ(scaled_i32(-0.0159f, 100.0f), -1);
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these inputs
  // have to be caught before the conversion.
  EXPECT_EQ(scaled_i32(std::numeric_limits<float>::quiet_NaN(), 1000.0f), 0);
  EXPECT_EQ(scaled_i32(std::numeric_limits<float>::infinity(), 1.0f), 2147483647);
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(scaled_i32(-3e9f, 1.0f), -2147483647 - 1);
}

// The two keys split the work: a new look key means the tie is registered again, and a new fabric
// key means its pixels have to be made again too.
TEST(SceneKeys, LookKeyCoversTheFitAndFabricKeyDoesNot) {
  const TiePreset base = default_jason_preset();
  const std::uint64_t look = look_key(base), fabric = fabric_key(base);
  struct Change {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*apply)(TiePreset&);
    bool fabric_changes;
  };
  // Every row changes the look key; the flag says whether the fabric key changes with it. Shape,
  // engine and native item leave the fabric alone, while pattern, finish, type, colour and custom
  // texture do not.
  const Change changes[] = {
      {"tilt", [](TiePreset& p) { p.tilt += 1.0f; }, false},
      {"width", [](TiePreset& p) { p.width = 1.3f; }, false},
      {"engine", [](TiePreset& p) { p.engine = TieEngine::SkeletonOverlay; }, false},
      {"native_item", [](TiePreset& p) { p.native_item = 7; }, false},
      {"enabled", [](TiePreset& p) { p.enabled = !p.enabled; }, false},
      {"pattern", [](TiePreset& p) { p.pattern = Pattern::Paisley; }, true},
      {"finish", [](TiePreset& p) { p.finish = Finish::Knit; }, true},
      {"type", [](TiePreset& p) { p.type = TieType::Bolo; }, true},
      {"accent", [](TiePreset& p) { p.accent_rgb[2] ^= 1; }, true},
      {"custom_tex", [](TiePreset& p) { p.custom_tex = "a.png"; }, true},
  };
  for (const Change& c : changes) {
    // Each change starts from a new copy of the base, so the rows do not add up.
    TiePreset p = base;
    c.apply(p);
    EXPECT_NE(look_key(p), look) << c.what;
    EXPECT_EQ(fabric_key(p) != fabric, c.fabric_changes) << c.what;
  }
  // A change below the key's resolution is not a change.
  TiePreset p = base;
  p.width = base.width + 0.0001f;
  EXPECT_EQ(look_key(p), look);
}

TEST(SceneAnchor, BonesGiveAnOrthonormalFrameOnTheNeck) {
  // The ped's position, then its right, forward and up axes. The bone positions passed below are
  // relative to the ped: a height of 1.55 becomes 31.55 in the world.
  const Vec3 e{10, 20, 30}, r{1, 0, 0}, f{0, 1, 0}, u{0, 0, 1};
  const AnchorFrame a = anchor_from_bones(e, r, f, u, Vec3{0, 0.02f, 1.55f}, Vec3{0, 0.03f, 1.45f}, Vec3{0, 0, 1.40f});
  // up from C to A, tilted slightly forward; side stays across the chest.
  EXPECT_GT(a.up.z, 0.99f);
  EXPECT_NEAR(a.side.x, 1.0f, 1e-5f);
  // The dot product of up and forward has to vanish: forward leans back with up and does not stay
  // the ped's own.
  EXPECT_NEAR(a.up.x * a.forward.x + a.up.y * a.forward.y + a.up.z * a.forward.z, 0.0f, 1e-6f);
  // Both bones have no sideways offset, so their weighted mean in x is simply 10.
  const float px = 0.58f * 10 + 0.42f * 10;
  EXPECT_NEAR(a.position.x, px + 0.078f * a.forward.x - 0.015f * a.up.x, 1e-4f);
  // The anchor is 0.58 of A and 0.42 of B, moved 0.078 along forward and 0.015 down along up. The
  // weighted height is 31.508 before the move.
  EXPECT_NEAR(a.position.z, 0.58f * 31.55f + 0.42f * 31.45f + 0.078f * a.forward.z - 0.015f * a.up.z, 1e-4f);
  // Without C, B stands in for it.
  const AnchorFrame b = anchor_from_bones(e, r, f, u, Vec3{0, 0, 1.55f}, Vec3{0, 0, 1.45f}, std::nullopt);
  // A minus B is (0, 0, 0.1), which points straight up, so nothing tilts the frame.
  EXPECT_NEAR(b.up.z, 1.0f, 1e-6f);
  EXPECT_NEAR(b.forward.y, 1.0f, 1e-6f);
}

TEST(SceneAnchor, UnusableBonesFallBackToThePedsAxes) {
  // This ped faces +x, so a fallback offset taken along the world's y axis instead of the ped's
  // forward would be noticed.
  const Vec3 e{1, 2, 3}, r{0, -1, 0}, f{1, 0, 0}, u{0, 0, 1};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Either of the first two bones missing, or holding a NaN or an infinity, is enough for the
  // fallback. The third bone is valid in every case and cannot rescue it.
  const std::optional<Vec3> cases[][2] = {{std::nullopt, Vec3{0, 0, 1}},
                                          {Vec3{0, 0, 1}, std::nullopt},
                                          {Vec3{nan, 0, 1}, Vec3{0, 0, 1}},
                                          {Vec3{0, 0, 1}, Vec3{0, std::numeric_limits<float>::infinity(), 1}}};
  for (const auto& c : cases) {
    const AnchorFrame a = anchor_from_bones(e, r, f, u, c[0], c[1], Vec3{0, 0, 0.5f});
    // The fallback sits 0.11 along the ped's forward axis and 0.48 along its up axis: (1, 2, 3)
    // becomes (1.11, 2, 3.48).
    EXPECT_FLOAT_EQ(a.position.x, 1 + 0.11f);
    EXPECT_FLOAT_EQ(a.position.y, 2);
    EXPECT_FLOAT_EQ(a.position.z, 3 + 0.48f);
    // Compared exactly, because the axes are handed through without being computed again.
    EXPECT_EQ(a.side, r);
    EXPECT_EQ(a.forward, f);
    EXPECT_EQ(a.up, u);
  }
  // A and C in the same place: up is the ped's own.
  const AnchorFrame same = anchor_from_bones(e, r, f, u, Vec3{0, 0, 1}, Vec3{0, 0, 0.9f}, Vec3{0, 0, 1});
  // A minus C has no length here, so it gives no direction and cannot be normalised.
  EXPECT_EQ(same.up, u);
}

TEST(SceneView, SineAndCosineAreAccurate) {
  // The range covers a little over three full turns each way, so the reduction of large and
  // negative angles is tested along with the curve itself.
  for (float x = -20.0f; x <= 20.0f; x += 0.01234f) {
    // The reference is computed in double, so nearly all of the measured error belongs to
    // scene_sin. The tolerance is absolute, about three float steps just below 1.
    EXPECT_NEAR(scene_sin(x), std::sin(static_cast<double>(x)), 2e-7) << x;
    EXPECT_NEAR(scene_cos(x), std::cos(static_cast<double>(x)), 2e-7) << x;
  }
}

TEST(SceneView, FieldOfViewAndAxes) {
  const float inf = std::numeric_limits<float>::infinity();
  // Values up to and including 1, and those that are not finite, are replaced by 50; 1.5 is
  // already passed through as it is.
  const std::pair<float, float> fovs[] = {{0.5f, 50.0f}, {1.0f, 50.0f}, {std::nanf(""), 50.0f}, {inf, 50.0f},
                                          {-inf, 50.0f}, {1.5f, 1.5f},  {70.0f, 70.0f}};
  for (auto [given, sent] : fovs) {
    CameraState c;
    c.fov = given;
    EXPECT_EQ(make_view(c).fov_deg, sent) << given;
  }
  CameraState c;
  c.position = {1, 2, 3};
  c.hour = 18;
  c.minute = 45;
  c.rotation = {0, 0, 0};
  SceneView v = make_view(c);
  // Hour and minute become one number: 18 + 45 / 60 = 18.75.
  EXPECT_FLOAT_EQ(v.hours, 18.75f);
  // Without rotation the camera's axes are the world's: right is +x, forward +y and up +z.
  EXPECT_EQ(v.right[0], 1.0f);
  EXPECT_EQ(v.forward[1], 1.0f);
  EXPECT_EQ(v.up[2], 1.0f);
  EXPECT_EQ(v.reserved0, 0u);
  EXPECT_EQ(v.reserved1, 0u);
  // Yaw a quarter turn left: forward points along -x.
  c.rotation = {0, 0, 1.5707963f};
  v = make_view(c);
  // The angle is in radians and only the nearest float to a quarter turn, so these checks need a
  // tolerance.
  EXPECT_NEAR(v.forward[0], -1.0f, 1e-6f);
  EXPECT_NEAR(v.right[1], 1.0f, 1e-6f);
}

TEST(SceneRecords, InstanceBytes) {
  // Twelve different numbers, so that a swapped vector or component cannot go unnoticed; the last
  // three are the up axis.
  const AnchorFrame f{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  const TieInstance i = make_instance(49, f);
  std::uint8_t bytes[72];
  // Copying the bytes out is the defined way to look at the record's layout.
  std::memcpy(bytes, &i, 72);
  EXPECT_EQ(bytes[0], 49);
  // The kind, 0x100, starts at offset 4 in little-endian order: 00, then 01, then 00.
  EXPECT_EQ(bytes[4], 0x00);
  EXPECT_EQ(bytes[5], 0x01);
  EXPECT_EQ(bytes[6], 0x00);
  // The fourth component is 1 for a point and 0 for a direction, so that a translation moves only
  // the point.
  EXPECT_EQ(i.position[3], 1.0f);
  EXPECT_EQ(i.side[3], 0.0f);
  EXPECT_EQ(i.up[2], 12.0f);
}

// ---- With the simulated game and service ----
class SceneBridge : public WardrobeTest {
 protected:
  // Call it before start(), as with add_scene(): the settings are read at start, and a service
  // that is listed after the first lookup is not found.
  void wear_jason_tie() { write_settings({{"jason_enabled", "true"}, {"jason_mode", "custom"}}); }
};

TEST_F(SceneBridge, AWornTieIsRegisteredOnceAndSubmittedEveryFrame) {
  add_scene();
  wear_jason_tie();
  start();
  tick(3);
  const auto stats = korvex::scene3d::stats();
  // Three frames but a single registration: the unchanged look is not sent again, only the
  // instance is.
  EXPECT_EQ(stats.register_accepted, 1u);
  EXPECT_EQ(stats.submit_calls, 3u);  // the task starts on the tick after the start hook
  auto inst = korvex::scene3d::last_instances();
  // The assertion stops the test here, because the lines below read the first element.
  ASSERT_EQ(inst.size(), 1u);
  EXPECT_EQ(inst[0].slot, 48u);
  EXPECT_EQ(inst[0].kind, 0x100u);
  EXPECT_EQ(korvex::scene3d::registered_slots(), std::vector<std::uint32_t>{48});
}

TEST_F(SceneBridge, FieldOfViewReachesTheServiceSanitised) {
  add_scene();
  wear_jason_tie();
  const float inf = std::numeric_limits<float>::infinity();
  start();
  for (auto [given, sent] :
       std::vector<std::pair<float, float>>{{0.5f, 50.0f}, {std::nanf(""), 50.0f}, {inf, 50.0f}, {65.0f, 65.0f}}) {
    // The view is built anew in each frame, so camera and clock are set before the tick that
    // should send them.
    game_->set_camera({1, 2, 3}, {0, 0, 0}, given);
    game_->set_clock(6, 30);
    tick();
    auto view = korvex::scene3d::last_view();
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->fov_deg, sent) << given;
    EXPECT_FLOAT_EQ(view->hours, 6.5f);
    EXPECT_FLOAT_EQ(view->position[2], 3.0f);
  }
}

TEST_F(SceneBridge, APedWithoutAReadableSkeletonGetsTheFallbackAnchor) {
  // No skeleton at all, or a record claiming more bones than any skeleton has (read as it says,
  // it would run past the game's bone tables).
  for (std::uint32_t claimed : {0u, korvex::game::kMaxSkeletonBones + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(claimed);
    TearDown();
    SetUp();
    game_->remove_ped(player_);
    player_ = game_->spawn_ped(sim::PedOptions{
        .position = {64.5f, -31.25f, 7.0f},
        .skeleton = claimed == 0 ? sim::SkeletonKind::None : sim::SkeletonKind::ThreeNeckBones});
    // The ped is spawned with a proper skeleton and its record then claims the wrong bone count,
    // so only the count is at fault.
    if (claimed != 0) game_->break_skeleton(player_, claimed);
    game_->set_local_player(player_);
    add_scene();
    wear_jason_tie();
    start();
    tick(2);
    auto inst = korvex::scene3d::last_instances();
    ASSERT_EQ(inst.size(), 1u);
    // Heading 0: forward +y, up +z.
    EXPECT_FLOAT_EQ(inst[0].position[0], 64.5f);
    // The same 0.11 forward and 0.48 up as in the fallback test above, here giving -31.14 and
    // 7.48.
    EXPECT_FLOAT_EQ(inst[0].position[1], -31.25f + 0.11f);
    EXPECT_FLOAT_EQ(inst[0].position[2], 7.0f + 0.48f);
    EXPECT_FLOAT_EQ(inst[0].up[2], 1.0f);
    EXPECT_FLOAT_EQ(inst[0].forward[1], 1.0f);
  }
}

TEST_F(SceneBridge, TakingTheTieOffClearsOnce) {
  add_scene();
  wear_jason_tie();
  start();
  tick(2);
  ASSERT_EQ(korvex::scene3d::last_instances().size(), 1u);
  press("toggle_tie");
  // Several frames without a tie, so a clear repeated in each frame would be counted.
  tick(5);
  EXPECT_EQ(korvex::scene3d::stats().clear_calls, 1u);
  EXPECT_TRUE(korvex::scene3d::last_instances().empty());
  // Unload has nothing left to clear.
  EXPECT_EQ(korvex_unload(), 0);
  EXPECT_EQ(korvex::scene3d::stats().clear_calls, 1u);
}

TEST_F(SceneBridge, UnloadClearsASubmittedScene) {
  add_scene();
  wear_jason_tie();
  start();
  tick(2);
  korvex_unload();
  // The tie was still on at unload, so the scene has to be cleared then or the service would go on
  // holding it.
  EXPECT_EQ(korvex::scene3d::stats().clear_calls, 1u);
}

TEST_F(SceneBridge, WithoutClearExportAnEmptySubmitClears) {
  add_scene({.clear = false});
  wear_jason_tie();
  start();
  tick(2);
  press("toggle_tie");  // this tick's frame ran before the action
  // Read after the press, because the frame inside it still submitted the tie.
  const auto submits = korvex::scene3d::stats().submit_calls;
  tick(3);
  // One empty submit takes the place of the clear call, and the other two frames submit nothing.
  EXPECT_EQ(korvex::scene3d::stats().submit_calls, submits + 1);
  EXPECT_TRUE(korvex::scene3d::last_instances().empty());
}

TEST_F(SceneBridge, NoServiceMeansNothingIsBuiltLoggedOrSubmitted) {
  wear_jason_tie();
  start();
  tick(5);
  EXPECT_TRUE(log_lines_with("scene3d").empty());
  // Listed only after the first lookup: it stays unseen.
  add_scene();
  tick(5);
  const auto stats = korvex::scene3d::stats();
  EXPECT_EQ(stats.register_calls, 0u);
  EXPECT_EQ(stats.submit_calls, 0u);
  // The missing service does not switch the tie off in the player's settings.
  EXPECT_TRUE(state().wardrobe.jason.enabled);
}

TEST_F(SceneBridge, MissingRegisterExportLogsEveryFrameAndSubmitsNoTie) {
  add_scene({.register_glb = false});
  wear_jason_tie();
  start();
  tick(3);
  const auto lines = log_lines_with("register_glb");
  // One line per frame: the failed registration is tried again in each of the three.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      "neckties: scene3d::register_glb(slot=48) failed: not supported in this build yet: emulator does not expose "
      "korvex_scene3d_register_glb");
  // Without a registered mesh there is nothing an instance could refer to, so the frame is not
  // submitted.
  EXPECT_EQ(korvex::scene3d::stats().submit_calls, 0u);
}

// A global, because the service is given a bare function address and that function can carry no
// state of its own.
int g_rejections = 0;
// Stands in for the service's register function. The nonzero result 4 comes back in the log as an
// invalid argument.
std::int32_t reject_everything(std::uint32_t, const std::uint8_t*, std::uint64_t) {
  ++g_rejections;
  return 4;
}

TEST_F(SceneBridge, ARejectedMeshIsRetriedEveryFrame) {
  // The counter outlives a single test, so it is reset for repeated runs in the same process.
  g_rejections = 0;
  // The cast drops the function's type, so nothing checks that its signature matches the call made
  // through it; the two have to be kept the same by hand.
  add_scene({.register_target = reinterpret_cast<const void*>(&reject_everything)});
  wear_jason_tie();
  start();
  tick(3);
  EXPECT_EQ(g_rejections, 3);
  EXPECT_THAT(
      log_lines(),
      Contains("neckties: scene3d::register_glb(slot=48) failed: invalid argument: scene3d rejected GLB payload"));
  EXPECT_FALSE(state().player_slot.registered);
  EXPECT_TRUE(state().player_slot.fabric.has_value());  // the fabric is kept for the retry
  EXPECT_EQ(korvex::scene3d::stats().submit_calls, 0u);
}

TEST_F(SceneBridge, OnlyAFitChangeKeepsTheFabric) {
  add_scene();
  wear_jason_tie();
  start();
  tick(2);
  // The address of the pixels serves as the fabric's identity: if it is the same after the tilt
  // change, the buffer was kept.
  const std::uint8_t* fabric = state().player_slot.fabric->pixels.data();
  // The preset is changed in place, without a settings write; the next frame notices it by
  // comparing the look.
  state().wardrobe.jason.tilt = 10.0f;
  tick();
  EXPECT_EQ(korvex::scene3d::stats().register_accepted, 2u);
  EXPECT_EQ(state().player_slot.fabric->pixels.data(), fabric);
  state().wardrobe.jason.pattern = Pattern::Polka;
  tick();
  // Only the registration is counted here. An address would prove little, since a new buffer may
  // land where the old one was.
  EXPECT_EQ(korvex::scene3d::stats().register_accepted, 3u);
}

// The slot matches a preset to the one it registered bit for bit: each field of the look, changed
// alone, registers the tie again; what is not part of the look (the swatch number, a zero of the
// other sign, a change below the key's resolution) does not.
TEST_F(SceneBridge, EachFieldOfTheLookRegistersTheTieAgain) {
  add_scene();
  wear_jason_tie();
  start();
  tick(2);
  struct Change {
    const char* what;
    void (*apply)(TiePreset&);
    bool registers;
  };
  // The changes add up, because each is applied to the preset the row before it left. The order
  // matters at the end: offset_up must be 1 before it goes back to zero, and zero before its sign
  // is flipped.
  const Change changes[] = {
      {"width", [](TiePreset& p) { p.width += 0.1f; }, true},
      {"length", [](TiePreset& p) { p.length += 0.1f; }, true},
      {"knot", [](TiePreset& p) { p.knot += 0.1f; }, true},
      {"offset_fwd", [](TiePreset& p) { p.offset_fwd += 1.0f; }, true},
      {"offset_up", [](TiePreset& p) { p.offset_up += 1.0f; }, true},
      {"tilt", [](TiePreset& p) { p.tilt += 1.0f; }, true},
      {"native_item", [](TiePreset& p) { p.native_item += 1; }, true},
      {"native_variant", [](TiePreset& p) { p.native_variant += 1; }, true},
      {"engine", [](TiePreset& p) { p.engine = p.engine == TieEngine::Auto ? TieEngine::SkeletonOverlay : TieEngine::Auto; }, true},
      {"finish", [](TiePreset& p) { p.finish = p.finish == Finish::Knit ? Finish::Silk : Finish::Knit; }, true},
      {"type", [](TiePreset& p) { p.type = p.type == TieType::Bolo ? TieType::Classic : TieType::Bolo; }, true},
      {"knot_style", [](TiePreset& p) { p.knot_style = static_cast<KnotStyle>((static_cast<int>(p.knot_style) + 1) % kKnotStyleCount); }, true},
      {"pattern", [](TiePreset& p) { p.pattern = p.pattern == Pattern::Polka ? Pattern::Solid : Pattern::Polka; }, true},
      {"primary", [](TiePreset& p) { p.primary_rgb[0] ^= 1; }, true},
      {"accent", [](TiePreset& p) { p.accent_rgb[2] ^= 1; }, true},
      {"custom_tex", [](TiePreset& p) { p.custom_tex += "x"; }, true},
      {"swatch number", [](TiePreset& p) { p.color = (p.color + 1) % 16; }, false},
      {"below the resolution", [](TiePreset& p) { p.width += 0.0001f; }, false},
      {"offset_up back to zero", [](TiePreset& p) { p.offset_up = 0.0f; }, true},  // 1 cm before
      {"zero of the other sign", [](TiePreset& p) { p.offset_up = -0.0f; }, false},
  };
  for (const Change& c : changes) {
    // Only the difference over each row is checked, so the registrations of earlier rows do not
    // count.
    const std::uint64_t before = korvex::scene3d::stats().register_accepted;
    c.apply(state().wardrobe.jason);
    tick(2);
    EXPECT_EQ(korvex::scene3d::stats().register_accepted - before, c.registers ? 1u : 0u) << c.what;
  }
}

TEST_F(SceneBridge, NoPlayerClearsAPendingScene) {
  add_scene();
  wear_jason_tie();
  start();
  tick(2);
  // With no local player there is no ped to hang the tie on, and the scene from the earlier frames
  // must not stay up. Three frames show that it is cleared once and not in each.
  game_->set_local_player(std::nullopt);
  tick(3);
  EXPECT_EQ(korvex::scene3d::stats().clear_calls, 1u);
}

}  // namespace
}  // namespace neckties::testing
