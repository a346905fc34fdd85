// The per-frame apply: protagonist switches, the NPC binding and its tracking, and a steady
// frame that allocates nothing.
#include <gmock/gmock.h>

#include <algorithm>

#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/npc.h"
#include "mod/src/lib/wardrobe.h"
#include "sim/scene3d/scene3d.h"
#include "tests/mod/lib/wardrobe_fixture.h"

namespace neckties::testing {
namespace {

// Matches by prefix because the full text goes on with the colour and the wearer, as in "Neck
// Gaiter — Black [Jason]". With a start position of 0, rfind can match only at the head of the
// string, so text further in does not count.
int count_starting(const std::vector<std::string>& list, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

class Protagonist : public WardrobeTest {
 protected:
  sim::PedId spawn_lucia() { return game_->spawn_ped(sim::PedOptions{.model = korvex::game::kLuciaModel}); }
};

TEST_F(Protagonist, RecognisedByTheSixtyFourBitModelId) {
  start();
  EXPECT_FALSE(current_protagonist_is_lucia());
  const sim::PedId lucia = spawn_lucia();
  game_->set_local_player(lucia);
  EXPECT_TRUE(current_protagonist_is_lucia());
  // Only the full 64-bit value counts.
  game_->set_local_player(game_->spawn_ped(sim::PedOptions{.model = korvex::game::kLuciaModel & 0xFFFFFFFFull}));
  EXPECT_FALSE(current_protagonist_is_lucia());
  // The model id is the right one here, but the ped has no model record to read it from; that must
  // answer "not Lucia" and not fail.
  game_->set_local_player(
      game_->spawn_ped(sim::PedOptions{.model = korvex::game::kLuciaModel, .has_model_record = false}));
  EXPECT_FALSE(current_protagonist_is_lucia());
  // With no player at all the answer is a plain false, so callers need no separate check before
  // asking.
  game_->set_local_player(std::nullopt);
  EXPECT_FALSE(current_protagonist_is_lucia());
}

// Lucia's preset is in custom mode, so the counted notification can only come from Jason's native
// item. One is expected from the start; coming back to him adds a second with auto_reapply on and
// nothing with it off.
TEST_F(Protagonist, SwitchingBackEquipsJasonsItemAgainOnlyWithAutoReapply) {
  for (bool reapply : {true, false}) {
    SCOPED_TRACE(reapply);
    // gtest runs SetUp once per test, so each pass tears the fixture down and rebuilds it by hand.
    // The calls stay balanced: the first TearDown undoes gtest's SetUp, and gtest's own TearDown
    // undoes the last SetUp here.
    TearDown();
    SetUp();
    write_settings({{"auto_reapply", reapply ? "true" : "false"},
                    {"jason_enabled", "true"},
                    {"jason_mode", "native"},
                    {"jason_native_item", "75549C46"},
                    {"lucia_enabled", "true"},
                    {"lucia_mode", "custom"}});
    const sim::PedId jason = player_;
    const sim::PedId lucia = spawn_lucia();
    start();
    tick(30);
    ASSERT_EQ(count_starting(notifications(), "Equipped native neckwear: Neck Gaiter"), 1);
    game_->set_local_player(lucia);
    tick(5);
    EXPECT_TRUE(state().current_is_lucia);
    game_->set_local_player(jason);
    tick(30);
    EXPECT_FALSE(state().current_is_lucia);
    EXPECT_EQ(count_starting(notifications(), "Equipped native neckwear: Neck Gaiter"), reapply ? 2 : 1);
  }
}

TEST_F(Protagonist, WithoutAutoReapplyLuciasOwnPresetStillApplies) {
  write_settings({{"auto_reapply", "false"},
                  {"jason_enabled", "true"},
                  {"jason_mode", "native"},
                  {"jason_native_item", "75549C46"},
                  {"lucia_enabled", "true"},
                  {"lucia_mode", "native"},
                  {"lucia_native_item", "196F5A4F"}});
  const sim::PedId lucia = spawn_lucia();
  start();
  tick(30);
  game_->set_local_player(lucia);
  tick(30);
  // The whole list is compared, in order, so a repeated equip for either protagonist would fail as
  // well as a missing one.
  EXPECT_EQ(notifications(),
            (std::vector<std::string>{"Equipped native neckwear: Neck Gaiter \xE2\x80\x94 Black [Jason]",
                                      "Equipped native neckwear: Neck Gaiter \xE2\x80\x94 Black [Lucia]"}));
}

class Npc : public WardrobeTest {
 protected:
  // Only y varies, so its absolute value is the distance from a player standing at the origin.
  sim::PedId spawn_at(float y) { return game_->spawn_ped(sim::PedOptions{.position = {0, y, 0}}); }
  // Calls the binding directly, without a tick, so a test sees its result before any frame has
  // tracked the NPC.
  korvex::ErrorOr<BindResult> bind() {
    korvex::RunContext ctx = context();
    return bind_nearest(ctx, state());
  }
};

// The farther ped is spawned first and the nearer one stands on the negative side, so neither
// spawn order nor a signed comparison of y could give the right answer by luck.
TEST_F(Npc, BindsTheNearestPedWithinFifteenMetres) {
  start();
  const sim::PedId far = spawn_at(12.0f);
  const sim::PedId near = spawn_at(-5.0f);
  auto r = bind();
  ASSERT_FALSE(r.is_error());
  EXPECT_EQ(r.value(), BindResult::Found);
  EXPECT_TRUE(state().npc_bound);
  EXPECT_EQ(state().npc_identity, game_->handle_of(near));
  EXPECT_TRUE(state().wardrobe.npc.enabled);
  (void)far;
}

TEST_F(Npc, NobodyWithinFifteenMetresIsNotFoundAndTheEdgeCounts) {
  start();
  const sim::PedId other = spawn_at(15.5f);
  auto r = bind();
  ASSERT_FALSE(r.is_error());
  EXPECT_EQ(r.value(), BindResult::NotFound);
  EXPECT_FALSE(state().npc_bound);
  // Exactly 15.0 m is still in range. The same ped is moved, which also shows that a failed bind
  // does not stop a later one.
  game_->move_ped(other, {0, 15.0f, 0});
  EXPECT_EQ(bind().value(), BindResult::Found);
}

TEST_F(Npc, SectorEncodedPositionsAreMeasuredInTheWorld) {
  game_->move_ped(player_, {-40.0f, 100.0f, 2.0f});  // crosses sector borders on both axes
  start();
  const sim::PedId a = game_->spawn_ped(sim::PedOptions{.position = {-31.0f, 100.0f, 2.0f}});   // 9 m
  const sim::PedId b = game_->spawn_ped(sim::PedOptions{.position = {-40.0f, 96.0f, 5.0f}});    // 5 m
  const sim::PedId c = game_->spawn_ped(sim::PedOptions{.position = {-40.0f, 100.0f, 40.0f}});  // 38 m
  korvex::Vec<NearbyPed> list;
  // The result is sorted by distance, not by spawn order: b (4 m in y and 3 m in z, so 5 m) comes
  // before a at 9 m. c is out by height alone. The player stands at the centre of the search, yet
  // the size of 2 shows he is not listed.
  nearby_peds({-40.0f, 100.0f, 2.0f}, 35.0f, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NEAR(list[0].distance, 5.0f, 1e-4f);
  EXPECT_NEAR(list[1].distance, 9.0f, 1e-4f);
  EXPECT_EQ(korvex::script_handle(list[0].ped).value(), game_->handle_of(b));
  EXPECT_EQ(korvex::script_handle(list[1].ped).value(), game_->handle_of(a));
  (void)c;
}

TEST_F(Npc, NoPlayerIsNotInGame) {
  start();
  // A ped within reach makes sure the error comes from the missing player; an empty neighbourhood
  // would be the value NotFound, not an error.
  spawn_at(3.0f);
  game_->set_local_player(std::nullopt);
  auto r = bind();
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error().kind(), korvex::ErrorKind::NotInGame);
}

TEST_F(Npc, ABoundNpcThatWalksAwayLosesItsTieForGood) {
  add_scene();
  start();
  const sim::PedId npc = spawn_at(4.0f);
  ASSERT_EQ(bind().value(), BindResult::Found);
  tick(2);
  auto inst = korvex::scene3d::last_instances();
  ASSERT_EQ(inst.size(), 1u);
  EXPECT_EQ(inst[0].slot, 49u);
  // Tracking reaches 35 m, well past the 15 m needed to bind, so an NPC at 34.9 m keeps its tie
  // and one at 36 m loses it.
  game_->move_ped(npc, {0, 34.9f, 0});
  tick();
  EXPECT_TRUE(state().npc_bound);
  game_->move_ped(npc, {0, 36.0f, 0});
  tick();
  EXPECT_FALSE(state().npc_bound);
  EXPECT_FALSE(state().wardrobe.npc.enabled);
  EXPECT_TRUE(korvex::scene3d::last_instances().empty());
  EXPECT_EQ(korvex::scene3d::stats().clear_calls, 1u);
  // Back at 4 m the ped could be bound again, but ticks only track an existing binding; a new one
  // takes another bind.
  game_->move_ped(npc, {0, 4.0f, 0});
  tick(3);
  EXPECT_FALSE(state().npc_bound);
  EXPECT_TRUE(korvex::scene3d::last_instances().empty());
}

// Tracking tries the pool slot where the NPC was last found before making the 35 m query; in
// every situation it answers what the query and the handle comparison answer.
TEST_F(Npc, TrackingFindsWhatTheQueryFindsWhateverHappenedToTheRememberedSlot) {
  start();
  // Works out the expected answer the slow way, with the full query and the handle comparison,
  // then holds find_bound_npc to it. Pool and player are read afresh on each call because the
  // steps between calls move, swap and remove peds. When the NPC is not near, only the near flag
  // is compared.
  auto check = [&](const char* what) {
    const auto peds = korvex::pool_record(korvex::PoolKind::Peds);
    ASSERT_TRUE(peds) << what;
    const auto player = korvex::local_player_copy(*peds);
    ASSERT_TRUE(player) << what;
    korvex::Vec<NearbyPed> list;
    nearby_peds(korvex::world_position(player->record.position), kTrackRadius, list);
    const auto want = find_by_handle(list, state().npc_identity);
    const TrackedNpc got = find_bound_npc(state(), *peds, *player);
    EXPECT_EQ(got.near, want.has_value()) << what;
    if (got.near && want) {
      ASSERT_TRUE(got.ped) << what;
      EXPECT_TRUE(got.ped->ref == *want) << what;
      EXPECT_EQ(got.ped->at, korvex::resolve(*want)) << what;
    }
  };
  // Twenty other peds from 8 to 27 m fill the query's list, while the NPC at 4 m remains the
  // nearest and is the one bound.
  for (int i = 0; i < 20; ++i) spawn_at(8.0f + static_cast<float>(i));
  sim::PedId npc = spawn_at(4.0f);
  ASSERT_EQ(bind().value(), BindResult::Found);
  ASSERT_TRUE(state().npc_ref.has_value());
  check("just bound");
  game_->move_ped(npc, {0, 35.0f, 0});
  check("at the edge");
  game_->move_ped(npc, {0, 35.01f, 0});
  check("just past the edge");
  game_->move_ped(npc, {3, 4, 0});
  const korvex::EntityRef kept = *state().npc_ref;
  // Points the remembered reference at a neighbouring slot, e.g. index 7 becomes 6. Index 0 has
  // none below it and would wrap around, so it becomes 1.
  state().npc_ref = korvex::EntityRef{kept.pool, kept.index == 0 ? 1u : kept.index - 1, kept.generation};
  check("remembered slot holds another ped");
  EXPECT_TRUE(state().npc_ref && *state().npc_ref == kept);  // found again by the query
  // Right slot, wrong generation: a match on the index alone must not be enough to accept the
  // remembered reference.
  state().npc_ref = korvex::EntityRef{kept.pool, kept.index, kept.generation + 1};
  check("remembered generation is wrong");
  // The bound handle now belongs to the ped the search is centred on, and the remembered slot
  // still holds it; the shortcut must answer as the query does.
  game_->set_local_player(npc);
  check("the NPC is now the player");
  game_->set_local_player(player_);
  game_->remove_ped(npc);
  check("the NPC is gone");
  const sim::PedId stranger = spawn_at(4.0f);  // may take the freed slot
  check("another ped in its place");
  (void)stranger;
}

// The two distances lie on either side of 40 m: at 38 m the item is taken off the ped, at 45 m it
// is not. The binding and the NPC preset are cleared in both cases.
TEST_F(Npc, UnbindTakesTheNativeItemOffWithinFortyMetres) {
  for (float distance : {38.0f, 45.0f}) {
    SCOPED_TRACE(distance);
    TearDown();
    SetUp();
    write_settings({{"npc_mode", "native"}, {"npc_native_item", "75549C46"}});
    start();
    const sim::PedId npc = spawn_at(6.0f);
    ASSERT_EQ(bind().value(), BindResult::Found);
    tick(30);
    ASSERT_EQ(notifications(),
              std::vector<std::string>{"Equipped native neckwear: Neck Gaiter \xE2\x80\x94 Black [Jason]"});
    // No tick may come between this move and the unbind: both distances are past the 35 m tracking
    // radius, so a frame would drop the binding first.
    game_->move_ped(npc, {0, distance, 0});
    EXPECT_FALSE(unbind(state()).is_error());
    EXPECT_EQ(game_->after_removal_calls(), distance < 40.0f ? 1 : 0);
    EXPECT_FALSE(state().npc_bound);
    EXPECT_FALSE(state().wardrobe.npc.enabled);
  }
}

TEST_F(Npc, ASteadyFrameWithBothTiesAllocatesNothing) {
  add_scene();
  write_settings({{"jason_enabled", "true"}, {"jason_mode", "custom"}});
  start();
  spawn_at(3.0f);
  ASSERT_EQ(bind().value(), BindResult::Found);
  // Lets the first frames do their one-time work, so that the counts taken below belong to a
  // settled state.
  tick(5);
  ASSERT_EQ(korvex::scene3d::last_instances().size(), 2u);
  // Kept to show that the steady frames register nothing again, which the allocation count alone
  // would not tell.
  const auto registered = korvex::scene3d::stats().register_accepted;
  const std::uint64_t before = host_->allocations();
  ASSERT_GT(before, 0u);  // the loader counts (the start-up allocated)
  tick(50);
  EXPECT_EQ(host_->allocations(), before);
  EXPECT_EQ(korvex::scene3d::stats().register_accepted, registered);
  // Both ties must still be there at the end; otherwise frames that drew nothing would pass as
  // free of allocations.
  EXPECT_EQ(korvex::scene3d::last_instances().size(), 2u);
}

}  // namespace
}  // namespace neckties::testing
