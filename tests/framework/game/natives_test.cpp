// Native calls, entities and script handles against the simulated game.
#include <cstring>
#include <vector>

#include "framework/src/game/entities.h"
#include "framework/src/game/natives.h"
#include "tests/framework/game/game_fixture.h"

namespace korvex::testing {
namespace {

namespace g = game;
namespace n = game::natives;

class Natives : public GameTest {};

// One call mixes several kinds of argument, so the slot layout can be read off: the integer, the
// bool, the float and the u32 take one slot each, the vector and the handle two, which makes 8.
TEST_F(Natives, ArgumentAndResultSlots) {
  start();
  std::vector<std::uint64_t> seen;
  std::uint32_t seen_count = 0, seen_kind = 0;
  bool results_zero = false;
  game_->add_native(0x300000, 0x5107500000000001ull, [&](g::NativeContext& c) {
    seen.assign(c.args, c.args + c.arg_count);
    seen_count = c.arg_count;
    seen_kind = c.result_kind;
    results_zero = true;
    for (int i = 0; i < g::kMaxResults; ++i) results_zero = results_zero && c.results[i] == 0;
    // Leaves every result slot non-zero, so that the zero check above fails in the next call if
    // anything stays behind. The three floats then overlay the first 12 bytes: 1.5 and -2.25 share
    // slot 0, and 8.0 takes the low half of slot 1.
    for (int i = 0; i < g::kMaxResults; ++i) c.results[i] = 0xEE00 + i;
    const float v[3] = {1.5f, -2.25f, 8.0f};
    std::memcpy(c.results, v, 12);
  });
  NativeArgs args;
  args.push_i32(-2).push_bool(true).push_f32(0.5f).push_vector({1, 2, 3}).push_handle({0x11, 0x22}).push_u32(7);
  auto r = call_native_at(0x300000, args, g::kResultVector);
  ASSERT_FALSE(r.is_error());
  ASSERT_EQ(seen_count, 8u);
  EXPECT_EQ(seen_kind, 2u);
  EXPECT_TRUE(results_zero);
  // -2 is widened with its sign, so the upper half is ones too.
  EXPECT_EQ(seen[0], 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(seen[1], 1u);
  EXPECT_EQ(seen[2], 0x3F000000u);
  // 1.0f is 0x3F800000 in the low half and 2.0f is 0x40000000 in the high half; z, 3.0f, has the
  // next slot to itself.
  EXPECT_EQ(seen[3], 0x400000003F800000ull);  // x then y
  EXPECT_EQ(seen[4], 0x40400000u);
  EXPECT_EQ(seen[5], 0x11u);
  EXPECT_EQ(seen[6], 0x22u);
  EXPECT_EQ(seen[7], 7u);
  EXPECT_EQ(r.value().vector().x, 1.5f);
  EXPECT_EQ(r.value().vector().y, -2.25f);
  EXPECT_EQ(r.value().vector().z, 8.0f);
  // The next call starts from zeroed results again; kind 0 reads nothing.
  auto none = call_native_at(0x300000, NativeArgs{}, g::kResultNone);
  ASSERT_FALSE(none.is_error());
  EXPECT_TRUE(results_zero);
  EXPECT_EQ(none.value().u64(), 0u);
  // By hash: the same handler.
  EXPECT_FALSE(call_native_hash(0x5107500000000001ull, NativeArgs{}, g::kResultValue).is_error());
  EXPECT_EQ(game_->native_calls(0x5107500000000001ull), 3);
}

// With the link ready, a hash without a handler is Unsupported. With the link not ready the answer
// is NotInGame even for a native the game has, and the count of 0 shows that its handler wasn't
// entered.
TEST_F(Natives, UnknownHashCallsNothingAndNoGameCallsNothing) {
  start();
  auto r = call_native_hash(0xDEAD00000000BEEFull, NativeArgs{}, g::kResultValue);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error().kind(), ErrorKind::Unsupported);
  KORVEX_LINK.ready = 0;
  auto off = call_native(n::kClockHour, NativeArgs{}, g::kResultValue);
  ASSERT_TRUE(off.is_error());
  EXPECT_EQ(off.error().kind(), ErrorKind::NotInGame);
  EXPECT_EQ(game_->native_calls(n::kClockHour.hash), 0);
  KORVEX_LINK.ready = 1;
}

// Inside a tick the link and the game's build are checked once, when the tick begins: a link
// that goes bad meanwhile, or a foreign timestamp, is seen by the next tick and outside one.
TEST_F(Natives, ATickAnswersFromTheLinkAsItFoundIt) {
  start();
  const std::uintptr_t base = game_base();
  ASSERT_NE(base, 0u);
  {
    // The facts are taken when this object is made, while the link is still good, and hold until
    // it leaves the scope; spoiling the link has to come after it.
    const GameFactsForTick tick;
    KORVEX_LINK.ready = 0;
    KORVEX_LINK.game_timestamp = 0x12345678;
    EXPECT_EQ(game_base(), base);
    EXPECT_TRUE(game_build_known());
    EXPECT_EQ(known_game_base(), base);
    EXPECT_NE(game_address(game::globals::kKeyBufferIndex), nullptr);
  }
  EXPECT_EQ(game_base(), 0u);
  EXPECT_EQ(known_game_base(), 0u);
  KORVEX_LINK.ready = 1;
  EXPECT_EQ(game_base(), base);
  EXPECT_FALSE(game_build_known());  // another build: nothing at fixed offsets
  {
    // This tick begins with the foreign timestamp in place, so it keeps the opposite answer: the
    // base is there, but a fixed offset gives null.
    const GameFactsForTick tick;
    EXPECT_EQ(game_base(), base);
    EXPECT_FALSE(game_build_known());
    EXPECT_EQ(game_address(game::globals::kKeyBufferIndex), nullptr);
  }
  KORVEX_LINK.game_timestamp = game::kMeasuredTimestamp;
  EXPECT_EQ(known_game_base(), base);
}

// Debugger lines from the runtime ("korvex: " and the log's timestamp left out) holding `part`.
std::vector<std::string> lines_with(const sim::Host& host, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& line : host.debug_lines()) {
    if (line.find(part) == std::string::npos) continue;
    // Cuts after the first "] ", skipping both characters: "korvex: [time] game: x" becomes "game:
    // x". A line without that mark is kept whole, and line ends are stripped either way, so that
    // tests can compare exact text.
    const auto close = line.find("] ");
    std::string text = close == std::string::npos ? line : line.substr(close + 2);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    out.push_back(text);
  }
  return out;
}

TEST_F(Natives, AMissingNativeIsNeverCalledAndLoggedOnce) {
  start();
  game_->remove_native(n::kClockHour.hash);  // its code is breakpoints now: a call would stop the test
  // Three failures but one log line: each call returns the error to its caller, while the log
  // hears of the missing native the first time only.
  for (int i = 0; i < 3; ++i) {
    auto r = call_native(n::kClockHour, {}, g::kResultValue);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error().display(), "not supported in this build yet: the game has no such command");
  }
  EXPECT_EQ(lines_with(*host_, "native table"),
            std::vector<std::string>{"game: the game's native table has no command 0x74c1b8f3e5902a6d (clock hour); "
                                     "what needs it is not supported in this game build"});
  game_->set_clock(9, 41);
  EXPECT_EQ(call_native(n::kClockMinute, {}, g::kResultValue).value().i32(), 41);
}

TEST_F(Natives, ANativeAnUpdateMovedIsFoundByItsHash) {
  start();
  // The old handler has to go first, because a hash found at two different functions resolves to
  // none. Both changes also come before the first native call, as the handler index is built once
  // and then kept.
  game_->remove_native(n::kClockHour.hash);
  game_->add_native(0x3D00000, n::kClockHour.hash, [](g::NativeContext& c) { c.results[0] = 17; });
  EXPECT_EQ(call_native(n::kClockHour, {}, g::kResultValue).value().i32(), 17);
}

TEST_F(Natives, ANativeThatCrashesFailsItsCallAndIsNotCalledAgain) {
  start();
  game_->fault_native(n::kCameraFov.hash);
  for (int i = 0; i < 3; ++i) {
    auto r = call_native(n::kCameraFov, {}, g::kResultValue);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error().display(), "not supported in this build yet: the game's command crashed");
  }
  // The first call reaches the handler and faults; the second and third return the same error
  // without entering the game, so the count stays at 1.
  EXPECT_EQ(game_->native_calls(n::kCameraFov.hash), 1);
  EXPECT_EQ(lines_with(*host_, "crashed"),
            std::vector<std::string>{"game: the game's command 0xa06e1f94d3582bc7 (camera field of view) crashed (an "
                                     "access violation inside the game); it is not called again"});
  // Every other native goes on; by hash and by offset a crash fails just that call.
  game_->set_clock(21, 45);
  EXPECT_EQ(call_native(n::kClockHour, {}, g::kResultValue).value().i32(), 21);
  game_->fault_native(n::kClockMinute.hash);
  EXPECT_TRUE(call_native_at(n::kClockMinute.offset, {}, g::kResultValue).is_error());
  EXPECT_TRUE(call_native_hash(n::kClockMinute.hash, {}, g::kResultValue).is_error());
  // With the fault taken away the call by offset works at once and reads 45: the two crashes
  // before it left no lasting ban, unlike the crash of a native called through call_native().
  game_->fault_native(n::kClockMinute.hash, false);
  EXPECT_EQ(call_native_at(n::kClockMinute.offset, {}, g::kResultValue).value().i32(), 45);
}

TEST_F(Natives, ClockAndCamera) {
  start();
  game_->set_clock(21, 45);
  game_->set_camera({10, 20, 30}, {0.1f, 0.2f, 0.3f}, 62.5f);
  EXPECT_EQ(call_native(n::kClockHour, {}, g::kResultValue).value().i32(), 21);
  EXPECT_EQ(call_native(n::kClockMinute, {}, g::kResultValue).value().i32(), 45);
  EXPECT_EQ(call_native(n::kCameraPosition, {}, g::kResultVector).value().vector().y, 20.0f);
  NativeArgs order;
  order.push_u32(2);
  EXPECT_EQ(call_native(n::kCameraRotation, order, g::kResultVector).value().vector().z, 0.3f);
  EXPECT_EQ(call_native_hash(n::kCameraFov.hash, {}, g::kResultValue).value().f32(), 62.5f);
}

TEST_F(Natives, TooManyArgumentsIsFatal) {
  // The threadsafe style runs the test binary again for each death check, and the child goes
  // through this test from its top, start() included.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH searches the child's stderr for the message, which is why this start echoes debug
  // output; the timestamp is the default one, spelled out only to reach the second parameter.
  start(0x6AF783D4, /*echo_debug=*/true);
  // 32 pushes fit; the 33rd is the one that ends the process.
  EXPECT_DEATH(
      {
        NativeArgs args;
        for (int i = 0; i < 33; ++i) args.push(i);
      },
      "too many command arguments");
  // A vector needs two slots: 31 + 2 is 33, so it is refused although one slot is still free.
  EXPECT_DEATH(
      {
        NativeArgs args;
        for (int i = 0; i < 31; ++i) args.push(i);
        args.push_vector({1, 2, 3});
      },
      "too many command arguments");
  NativeArgs full;
  for (int i = 0; i < 32; ++i) full.push(i);
  EXPECT_EQ(full.count(), 32u);
}

TEST_F(Natives, ScriptHandlesAndTheirFailures) {
  start();
  const sim::PedId player = game_->spawn_ped({g::kLuciaModel, {100, -50, 10}});
  sim::PedOptions no_handle;
  no_handle.has_script_handle = false;
  const sim::PedId shy = game_->spawn_ped(no_handle);
  game_->spawn_building({5, 5, 0});

  EXPECT_FALSE(local_player());
  game_->set_local_player(player);
  auto me = local_player();
  ASSERT_TRUE(me);
  EXPECT_EQ(model_id(*me), g::kLuciaModel);
  auto pos = entity_position(*me);
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->x, 100.0f);
  EXPECT_EQ(pos->y, -50.0f);
  auto handle = script_handle(*me);
  ASSERT_FALSE(handle.is_error());
  EXPECT_EQ(handle.value(), game_->handle_of(player));
  // The way back from handle to entity gives the very address the game holds, not a copy.
  EXPECT_EQ(entity_of_handle(handle.value()), &game_->ped(player)->entity);

  auto shy_ref = entity_ref(PoolKind::Peds, game_->ped(shy));
  ASSERT_TRUE(shy_ref);
  auto refused = script_handle(*shy_ref);
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Refused);
  EXPECT_EQ(refused.error().text(), "the entity has no script handle");

  EntityRef building{PoolKind::Buildings, 0, 1};
  // The reference is written by hand for the building in slot 0; resolving it first proves it
  // live, so the error below comes from its kind and not from a stale reference.
  ASSERT_NE(resolve(building), nullptr);
  auto b = script_handle(building);
  ASSERT_TRUE(b.is_error());
  EXPECT_EQ(b.error().text(), "buildings have no script handle");

  // A removed ped's reference is stale, even when its slot is taken again.
  game_->remove_ped(player);
  EXPECT_EQ(script_handle(*me).error().kind(), ErrorKind::EntityGone);
  EXPECT_EQ(entity_of_handle(handle.value()), nullptr);
  game_->spawn_ped({});
  EXPECT_EQ(script_handle(*me).error().kind(), ErrorKind::EntityGone);
  EXPECT_FALSE(local_player());
}

// The lookup remembers where it last found the player, only to size its first copy: wherever the
// player goes next (before that slot, past the first stretch, back to slot 0), it is found there.
TEST_F(Natives, ThePlayerIsFoundWhereverItsSlotIs) {
  start();
  std::vector<sim::PedId> peds;
  for (int i = 0; i < 100; ++i) peds.push_back(game_->spawn_ped({}));
  // The order matters: 0 to 70 jumps forward, 70 to 5 and 5 to 0 go back, 63 to 64 moves by a
  // single slot, and 64 to 1 returns almost to the start.
  for (const std::size_t slot : {0u, 70u, 5u, 0u, 99u, 63u, 64u, 1u}) {
    game_->set_local_player(peds[slot]);
    const std::optional<EntityRef> me = local_player();
    ASSERT_TRUE(me) << "slot " << slot;
    EXPECT_EQ(me->index, peds[slot]) << "slot " << slot;
    EXPECT_EQ(resolve(*me), &game_->ped(peds[slot])->entity) << "slot " << slot;
  }
  // Gone from its slot: no player, and the next one is found from the start again.
  game_->remove_ped(peds[1]);
  EXPECT_FALSE(local_player());
  game_->set_local_player(peds[2]);
  const std::optional<EntityRef> next = local_player();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->index, peds[2]);
}

TEST_F(Natives, BonesByTag) {
  start();
  sim::PedOptions o;
  const sim::PedId full = game_->spawn_ped(o);
  o.skeleton = sim::SkeletonKind::NoSpareBone;
  const sim::PedId two = game_->spawn_ped(o);
  o.skeleton = sim::SkeletonKind::None;
  const sim::PedId none = game_->spawn_ped(o);
  // Dereferences without a check, so it may be used only while the ped is in the pool; the stale
  // reference further down is therefore taken before the ped is removed.
  auto ref = [&](sim::PedId id) { return *entity_ref(PoolKind::Peds, game_->ped(id)); };
  EXPECT_TRUE(bone_position(ref(full), g::kBoneNeckC));
  EXPECT_FALSE(bone_position(ref(two), g::kBoneNeckC));
  ASSERT_TRUE(bone_position(ref(two), g::kBoneNeckA));
  EXPECT_FALSE(bone_position(ref(none), g::kBoneNeckA));
  game_->set_bone(full, g::kBoneNeckB, {0.1f, 0.2f, 1.4f});
  EXPECT_EQ(bone_position(ref(full), g::kBoneNeckB)->x, 0.1f);

  // Several bones from one read of the skeleton answer what each lookup answers, in any order,
  // with unknown and repeated tags; a stale reference gives none.
  const std::uint32_t wanted[] = {g::kBoneNeckC, 0xDEAD, g::kBoneNeckA, g::kBoneNeckB, g::kBoneNeckC};
  for (sim::PedId id : {full, two, none}) {
    std::optional<Vec3> got[5];
    bone_positions(ref(id), wanted, got);
    for (int i = 0; i < 5; ++i) {
      const std::optional<Vec3> one = bone_position(ref(id), wanted[i]);
      ASSERT_EQ(got[i].has_value(), one.has_value()) << id << " " << i;
      if (one) EXPECT_TRUE(got[i]->x == one->x && got[i]->y == one->y && got[i]->z == one->z) << id << " " << i;
    }
  }
  // A skeleton record claiming more bones than any skeleton has is not read at all; set right
  // again, it answers as before.
  game_->break_skeleton(two, g::kMaxSkeletonBones + 1);
  EXPECT_FALSE(bone_position(ref(two), g::kBoneNeckA));
  game_->break_skeleton(two, 0);
  EXPECT_TRUE(bone_position(ref(two), g::kBoneNeckA));

  const EntityRef stale = ref(full);
  game_->remove_ped(full);
  std::optional<Vec3> got[2];
  // Only the first two tags are asked for, matching the room in got. Neck C was present on this
  // ped, so its empty answer comes from the removal and not from the skeleton.
  bone_positions(stale, std::span<const std::uint32_t>(wanted, 2), got);
  EXPECT_FALSE(got[0] || got[1]);
}

// Bones are read together when they lie close; where that stretch cannot be read, each is read
// alone: the readable ones still answer.
TEST_F(Natives, BonesBesideAnUnreadablePageAreReadOneByOne) {
  start();
  const sim::PedId id = game_->spawn_ped(sim::PedOptions{});
  const EntityRef ref = *entity_ref(PoolKind::Peds, game_->ped(id));
  game_->bones_against_unreadable_page(id);  // neck A readable, B and C not
  const std::uint32_t wanted[] = {g::kBoneNeckA, g::kBoneNeckB, g::kBoneNeckC};
  std::optional<Vec3> got[3];
  bone_positions(ref, wanted, got);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->z, game_->bone(id, g::kBoneNeckA)->z);
  EXPECT_FALSE(got[1]);
  EXPECT_FALSE(got[2]);
  EXPECT_TRUE(bone_position(ref, g::kBoneNeckA));
  EXPECT_FALSE(bone_position(ref, g::kBoneNeckB));
}

TEST_F(Natives, OnePoseReadAnswersPositionAndAxes) {
  start();
  const sim::PedId id = game_->spawn_ped(sim::PedOptions{.position = {-40.0f, 100.0f, 2.0f}, .heading = 0.7f});
  const EntityRef r = *entity_ref(PoolKind::Peds, game_->ped(id));
  const auto pose = entity_pose(r);
  const auto position = entity_position(r);
  const auto axes = entity_axes(r);
  // The pose is held against the two separate reads, not against axes worked out from the heading:
  // what must hold is that the three answers agree, to the bit, on the components compared.
  ASSERT_TRUE(pose && position && axes);
  EXPECT_TRUE(pose->position.x == position->x && pose->position.y == position->y && pose->position.z == position->z);
  EXPECT_TRUE(pose->axes.right.x == axes->right.x && pose->axes.forward.y == axes->forward.y &&
              pose->axes.up.z == axes->up.z);
  game_->remove_ped(id);
  EXPECT_FALSE(entity_pose(r));
}

TEST_F(Natives, OutfitStreamingAndDressing) {
  start();
  const sim::PedId ped = game_->spawn_ped({});
  const auto handle = game_->handle_of(ped);
  // Streaming takes two frames here, which the two advance_frame() calls below wait out: the
  // outfit isn't streamed straight after the request, and is after the second frame.
  game_->set_streaming_frames(2);
  const std::uint32_t outfit = call_native(n::kTakeOutfit, {}, g::kResultValue).value().u32();
  // A failed take shows in the low 16 bits being all ones, so only those are compared, not the
  // whole number.
  ASSERT_NE(outfit & 0xFFFF, 0xFFFFu);
  NativeArgs copy;
  copy.push_handle(handle).push_u32(outfit);
  EXPECT_TRUE(call_native(n::kCopyPedClothes, copy, g::kResultValue).value().truthy());
  NativeArgs add;
  // Item and variant share one slot: the item in the low 32 bits and the variant, 1, in the high
  // 32. They come apart again in clothes.back() below, which is last because the ped's own clothes
  // were copied in before.
  add.push_u32(outfit).push(0x75549C46ull | (1ull << 32));
  EXPECT_TRUE(call_native(n::kAddOutfitItem, add, g::kResultValue).value().truthy());
  NativeArgs bad;
  bad.push_u32(outfit).push(0x12345678ull);
  EXPECT_FALSE(call_native(n::kAddOutfitItem, bad, g::kResultValue).value().truthy());
  auto stream = game_function<g::RequestOutfitStreamingFn>(g::kRequestOutfitStreaming);
  EXPECT_TRUE(stream(outfit, 6));
  NativeArgs number;
  number.push_u32(outfit);
  // Asking whether the outfit is streamed and applying it take this reference, while adding items
  // and releasing take the outfit's number.
  const g::OutfitRef ref = call_native(n::kOutfitRef, number, g::kResultVector).value().outfit_ref();
  NativeArgs by_ref;
  by_ref.push_outfit_ref(ref);
  EXPECT_FALSE(call_native(n::kOutfitStreamed, by_ref, g::kResultValue).value().truthy());
  game_->advance_frame();
  game_->advance_frame();
  EXPECT_TRUE(call_native(n::kOutfitStreamed, by_ref, g::kResultValue).value().truthy());
  NativeArgs apply;
  apply.push_handle(handle).push_outfit_ref(ref).push_u32(0);
  EXPECT_TRUE(call_native(n::kApplyOutfit, apply, g::kResultValue).value().truthy());
  game_->advance_frame();
  const auto clothes = game_->ped_clothes(ped);
  EXPECT_EQ(clothes.back().item, 0x75549C46u);
  EXPECT_EQ(clothes.back().variant, 1u);
  call_native(n::kReleaseOutfit, number, g::kResultNone).value();
  EXPECT_EQ(game_->free_outfits(), 32);
  // The pool runs dry: the all-ones answer.
  game_->set_outfit_capacity(1);
  // With room for one, the first take succeeds and, as nothing releases it, leaves none for the
  // second.
  EXPECT_NE(call_native(n::kTakeOutfit, {}, g::kResultValue).value().u32() & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(call_native(n::kTakeOutfit, {}, g::kResultValue).value().u32() & 0xFFFF, 0xFFFFu);
}

TEST_F(Natives, NotificationsGoThroughTheGameFunction) {
  start();
  auto show = game_function<g::ShowNotificationFn>(g::kShowNotification);
  // The global holds a pointer to the feed, so game_address() gives the place of that pointer and
  // the extra * reads it; the function wants the feed itself.
  auto* feed = *game_address<g::NotificationFeed* const>(g::globals::kNotificationFeed);
  ASSERT_NE(feed, nullptr);
  show(feed, "Tie Width: Classic (1.00x)");
  ASSERT_EQ(game_->notifications().size(), 1u);
  EXPECT_EQ(game_->notifications()[0], "Tie Width: Classic (1.00x)");
  game_->set_notifications_ready(false);
  // The pointer is read afresh from the global, which is null while notifications aren't ready;
  // the feed fetched earlier wouldn't show that.
  EXPECT_EQ(*game_address<g::NotificationFeed* const>(g::globals::kNotificationFeed), nullptr);
}

}  // namespace
}  // namespace korvex::testing
