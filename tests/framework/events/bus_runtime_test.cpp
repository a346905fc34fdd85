// This copy on the bus, through its exports and its command entry, with the other mods played
// directly on a block in ordinary memory (the test's candidate address).
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_menus.h"
#include "framework-rt/src/engine/bus_values.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/controller.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/menu/menu.h"
#include "framework/src/registry/action_queue.h"
#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/bus_runtime.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "framework/src/ui/movie_detour.h"
#include "framework/src/ui/movie_queue.h"
#include "sim/game/game.h"
#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"
#include "sim/host/system_modules.h"
#include "sim/scenario/scenario.h"
#include "tests/framework/events/bus_game_fixture.h"
#include "tests/support/one_row_menu.h"

namespace korvex::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> g_events;

std::atomic<int> g_pings{0};
std::atomic<int> g_slow_inside{0};
std::atomic<int> g_slow_most{0};

void registration(ModBuilder& b) {
  add_menu(b, std::make_shared<OneRowMenu>());
  b.action("ping", {KeyChord::make(kKeyF1 + 5).code}, [](RunContext&) -> Status {  // F6
    g_pings.fetch_add(1);
    return {};
  });
  b.bus_export("echo", [](RunContext&, std::span<const bus::Value> args) -> ErrorOr<bus::Values> {
    return bus::Values(args.begin(), args.end());
  });
  b.bus_export("fail", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    return failed("the wardrobe is locked");
  });
  b.bus_export("self", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    // Calling back into this copy while its export runs answers busy, never deadlocks.
    std::uint8_t out[16];
    std::uint64_t n = 0;
    const std::int32_t r =
        korvex_bus_command(1, reinterpret_cast<const std::uint8_t*>("echo"), 4, nullptr, 0, out, sizeof out, &n);
    bus::Values v;
    v.push_back(bus::Value::of_int(r));
    return v;
  });
  b.bus_export("slow", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
    const int inside = g_slow_inside.fetch_add(1) + 1;
    int most = g_slow_most.load();
    while (inside > most && !g_slow_most.compare_exchange_weak(most, inside)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_slow_inside.fetch_sub(1);
    return bus::Values{};
  });
  b.on_event("test.ping", [](RunContext&, std::string_view sender, std::span<const bus::Value> v) -> Status {
    g_events.push_back(std::string(sender) + ": " + std::string(bus::describe(v)));
    return {};
  });
}

class Bus : public BusGameTest {
 protected:
  explicit Bus(Registration r = &registration) : BusGameTest(r) {}
  void SetUp() override {
    g_events.clear();
    BusGameTest::SetUp();
  }
  std::vector<std::string> log_lines() const {
    return sim::strip_timestamps(fs_->read_text("korvex.log").value_or(""));
  }
  // Another mod on the bus, as its own copy of the framework would write it.
  bus::SlotTaken other(const char* name, std::uint64_t entry = 0x1000) {
    return bus::take_slot(block_.view(), name, "0.2.0", now(), entry);
  }
  std::int32_t call(std::uint32_t request, std::string_view name, const bus::Values& args,
                    std::vector<std::uint8_t>& out, std::uint64_t capacity = 256) {
    Vec<std::uint8_t> encoded;
    bus::encode(args, encoded);
    out.assign(capacity, 0xEE);
    std::uint64_t n = 99;
    const std::int32_t r = korvex_bus_command(request, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                                              encoded.data(), encoded.size(), out.data(), capacity, &n);
    out.resize(n);
    return r;
  }
};

TEST_F(Bus, JoiningLogsTheSlotAndPublishesTheMenuAndHostingEntries) {
  host_ = nullptr;
  bus::take_slot(block_.view(), "korvex-first", "0.2.0", 10'000, 0x1000);
  start();
  const std::string at = "bus: at 0x" + [&] {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(block_.address()));
    return std::string(buf);
  }();
  EXPECT_THAT(log_lines(), Contains(at + ", mod slot 1 (generation 1), 9 export(s); 1 other mod(s) running"));
  EXPECT_THAT(log_lines(), Contains("pad menu: this mod hosts the chord, View + DPadDown held 600 ms (its menu "
                                    "moved first on the bus for older mods)"));
  Vec<bus::ExportInfo> list;
  bus::list_exports(block_.view(), now(), list);
  std::vector<std::string> shown;
  for (const auto& e : list)
    shown.push_back(std::to_string(e.kind) + " " + std::string(e.name.view()) + "=" + std::string(e.value.view()));
  EXPECT_EQ(shown,
            (std::vector<std::string>{"1 echo=", "1 fail=", "1 self=", "1 slow=", "3 menu=Neckties", "4 pad_host=3",
                                      "4 pad_chord=View + DPadDown;600", "5 speech_host=1", "7 phone_host=1"}));
}

TEST_F(Bus, CommandsAnswerWithEveryCode) {
  start();
  std::vector<std::uint8_t> out;
  bus::Values args;
  args.push_back(bus::Value::of_text("hi"));
  args.push_back(bus::Value::of_int(7));
  EXPECT_EQ(call(1, "echo", args, out), 0);
  auto back = bus::decode(out);
  ASSERT_FALSE(back.is_error());
  EXPECT_EQ(bus::describe(back.value()), "\"hi\", 7");
  // The result does not fit: -5 and nothing written.
  EXPECT_EQ(call(1, "echo", args, out, 4), -5);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(call(1, "fail", {}, out), -3);
  EXPECT_EQ(std::string(out.begin(), out.end()), "failed: the wardrobe is locked");
  // An error text is cut to the capacity.
  EXPECT_EQ(call(1, "fail", {}, out, 6), -3);
  EXPECT_EQ(std::string(out.begin(), out.end()), "failed");
  EXPECT_EQ(call(1, "nothing", {}, out), -1);
  EXPECT_EQ(call(1, "\xFF", {}, out), -1);
  // Arguments that do not decode.
  const std::uint8_t bad[] = {9};
  std::uint64_t n = 0;
  EXPECT_EQ(korvex_bus_command(1, reinterpret_cast<const std::uint8_t*>("echo"), 4, bad, 1, nullptr, 0, &n), -6);
  // Re-entering from inside an export: busy.
  EXPECT_EQ(call(1, "self", {}, out), 0);
  back = bus::decode(out);
  ASSERT_FALSE(back.is_error());
  EXPECT_EQ(back.value()[0].integer, -2);
  // Queueing: an unknown action is accepted and reported when the queue is drained.
  EXPECT_EQ(call(3, "no_such_action", {}, out), 0);
  EXPECT_EQ(call(3, "\xC3", {}, out), -1);
  tick();
  EXPECT_THAT(log_lines(), Contains("no action `no_such_action` to run"));
  // After a stop through request 8: not running.
  EXPECT_EQ(call(8, "", {}, out), 0);
  EXPECT_EQ(call(1, "echo", args, out), -4);
  EXPECT_EQ(log_lines().back(), "unloaded");
}

TEST_F(Bus, ASlowExportCalledFromTwoThreadsRunsOnceAtATime) {
  start();
  g_slow_most = 0;
  std::atomic<int> ok{0}, busy{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        std::uint64_t n = 0;
        const std::int32_t r =
            korvex_bus_command(1, reinterpret_cast<const std::uint8_t*>("slow"), 4, nullptr, 0, nullptr, 0, &n);
        (r == 0 ? ok : busy).fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_slow_most.load(), 1);
  EXPECT_EQ(ok + busy, 10);
  EXPECT_GE(ok.load(), 1);
}

TEST_F(Bus, EventsFromOtherModsReachTheirHandlersAndLostOnesAreCounted) {
  start();
  bus::SlotTaken sender = other("korvex-sample");
  auto post = [&](const char* name, const bus::Values& v) {
    Vec<std::uint8_t> payload;
    bus::encode(v, payload);
    bus::post_event(block_.view(), sender.slot, name, payload);
  };
  bus::Values v;
  v.push_back(bus::Value::of_text("hello"));
  post("test.ping", v);
  post("test.other", v);
  const std::uint8_t garbage[] = {4, 9, 0};
  bus::post_event(block_.view(), sender.slot, "test.ping", garbage);
  tick();
  EXPECT_EQ(g_events, (std::vector<std::string>{"korvex-sample: \"hello\""}));
  for (int i = 0; i < 300; ++i) post("test.ping", v);
  tick();
  EXPECT_THAT(log_lines(), Contains("events: 44 event(s) from other mods were overwritten before this mod read them"));
  EXPECT_EQ(g_events.size(), 1u + 256u);
}

TEST_F(Bus, ThisCopysOwnEventsGoOutButDoNotComeBack) {
  start();
  Runtime* rt = lifecycle_runtime();
  ASSERT_NE(rt, nullptr);
  std::uint64_t cursor = bus::event_cursor_now(block_.view());
  RunContext ctx{*rt, now()};
  bus::Values v;
  v.push_back(bus::Value::of_text("x"));
  ASSERT_FALSE(post_bus_event(ctx, "test.ping", v).is_error());
  bus::Values big;
  big.push_back(bus::Value::of_text(std::string(446, 'a')));
  EXPECT_TRUE(post_bus_event(ctx, "test.ping", big).is_error());
  tick();
  EXPECT_TRUE(g_events.empty());
  Vec<bus::ReceivedEvent> got;
  bus::read_events(block_.view(), cursor, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sender.view(), "korvex-neckties");
}

TEST_F(Bus, StoppingFreesTheEntriesAndAReloadedCopyTakesTheSlotBack) {
  other("korvex-sample");
  start();
  tick(3);
  ASSERT_EQ(korvex_unload(), 0);
  EXPECT_EQ(block_.block().slots[1].generation, 1u);
  EXPECT_EQ(block_.block().slots[1].command_entry, 0u);
  Vec<bus::ExportInfo> list;
  bus::list_exports(block_.view(), now(), list);
  EXPECT_TRUE(list.empty());
  Vec<bus::ModInfo> mods;
  bus::list_mods(block_.view(), now(), mods);
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_FALSE(mods[1].running);
  // A new copy of the same package, in the same process: the block stays as it is.
  bus_forget_block_for_tests();
  lifecycle_reset_for_tests();
  reset_log_for_tests();
  start();
  EXPECT_THAT(log_lines(), Contains(HasSubstr("mod slot 1 (generation 2), 9 export(s); 1 other mod(s) running")));
}

TEST_F(Bus, EveryFailureToReachTheBusIsOneLineAndTheModRunsAlone) {
  // Every slot taken by other packages.
  for (int i = 0; i < 64; ++i) other(("korvex-other-" + std::to_string(i)).c_str());
  start();
  EXPECT_THAT(log_lines(), Contains("bus: every mod slot is taken; events and exports stay inside this mod"));
  EXPECT_EQ(lifecycle_status(), 1u);
}

TEST_F(Bus, AHeaderThatNoLongerReadsRightMakesThisCopyLeave) {
  start();
  std::memcpy(block_.block().header.magic, "GARBAGE!", 8);
  tick(3);
  const auto lines = log_lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "bus: the block's header no longer reads right; this mod leaves the bus"),
      1);
  EXPECT_EQ(lifecycle_status(), 1u);
}

// The bus lock word held by no one (set and never released): the game's ticks keep running, the
// log says so once, and after 5000 ms this copy leaves the bus with one line; its command entry
// is gone, so no peer calls in; a call to another mod meanwhile answers busy.
TEST_F(Bus, ABusLockThatStaysHeldIsToldOnceAndThisCopyLeavesAfterFiveSeconds) {
  g_pings = 0;
  other("korvex-sample");
  start();
  tick(3);
  block_.block().header.lock = 1;
  block_.block().header.next_sequence += 1;  // as if posted: a read is due
  tick(2);
  RunContext ctx{*lifecycle_runtime(), now()};
  auto called = call_bus_export(ctx, "korvex-sample", "echo", {});
  ASSERT_TRUE(called.is_error());
  EXPECT_EQ(called.error().kind(), ErrorKind::Busy);
  EXPECT_EQ(korvex_queue_action("ping", 4), 0);
  tick(2);
  EXPECT_EQ(g_pings.load(), 1);  // actions still run
  EXPECT_TRUE(lifecycle_runtime()->bus.joined);
  tick(6000 / 16 + 2);  // the next election (within a second) finds it held, then 5000 ms
  const auto lines = log_lines();
  const auto count = [&](const char* prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count("bus: the bus lock stays held; this mod reads nothing from the bus meanwhile and leaves it after "
                  "5000 ms"),
            1);
  EXPECT_EQ(count("bus: the bus lock stayed held for "), 1);
  EXPECT_FALSE(lifecycle_runtime()->bus.joined);
  EXPECT_EQ(block_.block().slots[1].command_entry, 0u);
  for (const bus::Export& e : block_.block().exports) EXPECT_NE(e.owner, 2u);
  tick(3);
  EXPECT_EQ(lifecycle_status(), 1u);
  ASSERT_EQ(korvex_unload(), 0);
  block_.block().header.lock = 0;
}

// Joining while the word stays held: one line, and the copy runs alone.
TEST_F(Bus, JoiningWhileTheBusLockStaysHeldRunsAlone) {
  block_.block().header.lock = 1;
  start();
  EXPECT_THAT(log_lines(), Contains("bus: the bus lock stays held; events and exports stay inside this mod"));
  EXPECT_FALSE(lifecycle_runtime()->bus.joined);
  tick(3);
  EXPECT_EQ(lifecycle_status(), 1u);
  block_.block().header.lock = 0;
}

TEST_F(Bus, AnOldVersionBlockIsPassedOver) {
  block_.block().header.version = 2;
  start();
  EXPECT_THAT(log_lines(), Contains("bus: not available (NoAddress); events and exports stay inside this mod"));
  EXPECT_EQ(block_.block().slots[0].generation, 0u);
}

TEST_F(Bus, TheChordGoesToTheHigherLevelOtherMod) {
  bus::SlotTaken host = other("korvex-host");
  const bus::PublishedExport exports[] = {{3, "open", "Host"}, {4, "pad_host", "5"}, {4, "pad_chord", "A + B;900"}};
  bus::publish_exports(block_.view(), host.slot, host.generation, exports);
  start();
  EXPECT_THAT(log_lines(), Contains("pad menu: A + B held 900 ms, hosted by korvex-host"));
  EXPECT_FALSE(lifecycle_runtime()->bus.hosts_chord);
  // The host stops: a second later this copy hosts its own chord.
  bus::leave(block_.view(), host.slot, host.generation);
  host_->advance_ms(1000);
  tick();
  EXPECT_TRUE(lifecycle_runtime()->bus.hosts_chord);
}

TEST_F(Bus, AKeyAnotherModsHotkeyClaimedIsNotActedOnHere) {
  constexpr std::uint8_t kF6 = 0x75;
  g_pings = 0;
  bus::SlotTaken b = other("korvex-sample");
  start();
  // The other mod's F6 hotkey fired first in this frame and claimed the key.
  bus::KeySet f6 = {};
  bus::add_key_forms(f6, kF6);
  bus::claim_keys(block_.block(), b.slot, f6, now());
  game_->set_key(kF6, true);
  tick(3);
  EXPECT_EQ(g_pings.load(), 0);
  game_->set_key(kF6, false);
  bus::release_keys(block_.block(), b.slot, {}, now());
  tick(5);
  // Unclaimed, the next press is this copy's: it acts and claims the key while it is down.
  game_->set_key(kF6, true);
  tick(2);
  EXPECT_EQ(g_pings.load(), 1);
  EXPECT_TRUE(bus::claimed_by_other(block_.block(), b.slot, kF6));
  game_->set_key(kF6, false);
  tick(2);
  EXPECT_FALSE(bus::claimed_by_other(block_.block(), b.slot, kF6));
}

TEST_F(Bus, TheHeldBackTimeAndPressCountersMoveIntoTheBlock) {
  hold_back_controls_until(10'200);  // raised before this copy joined
  start();
  EXPECT_EQ(bus::held_back_until(block_.block()), 10'200u);
  // Another mod's menu holds the game's controls back: this copy's hotkeys hold still too.
  bus::raise_held_back(block_.block(), now() + 350);
  EXPECT_EQ(controls_held_back_until(), now() + 350);
  g_pings = 0;
  game_->set_key(0x75, true);
  tick(3);
  EXPECT_EQ(g_pings.load(), 0);
  // Press counters are the block's.
  bus::count_press(block_.block(), 0x41);
  EXPECT_EQ(key_press_count(0x41), 1u);
}

TEST_F(Bus, ASteadyTickWithTwoModsJoinedAllocatesNothing) {
  other("korvex-sample");
  start();
  tick(80);  // past the first second's election
  const auto before = host_->allocations();
  for (int i = 0; i < 50; ++i) tick();
  EXPECT_EQ(host_->allocations(), before);
}

// ---- The pad chord's host and the picker

struct QueuedFor {
  std::vector<std::string> actions;
};
QueuedFor g_queued;

// Another mod's command entry: records the actions queued for it.
std::int32_t other_entry(std::uint32_t request, const std::uint8_t* name, std::uint64_t length, const std::uint8_t*,
                         std::uint64_t, std::uint8_t*, std::uint64_t, std::uint64_t* out_length) {
  if (out_length != nullptr) *out_length = 0;
  if (request == 3) g_queued.actions.push_back(std::string(reinterpret_cast<const char*>(name), length));
  return 0;
}

class Picker : public Bus {
 protected:
  explicit Picker(Registration r = &registration) : Bus(r) {}
  void SetUp() override {
    Bus::SetUp();
    g_queued.actions.clear();
  }
  // Another running mod with a menu (opened by `action`) and its hosting level.
  bus::SlotTaken other_menu(const char* name, const char* action, const char* label, const char* level,
                            const char* chord = "View + DPadDown;600") {
    bus::SlotTaken s = other(name, reinterpret_cast<std::uint64_t>(&other_entry));
    const bus::PublishedExport exports[] = {{3, action, label}, {4, "pad_host", level}, {4, "pad_chord", chord}};
    bus::publish_exports(block_.view(), s.slot, s.generation, exports);
    return s;
  }
  void beat(const bus::SlotTaken& s) { bus::heartbeat(block_.view(), s.slot, s.generation, now()); }
  void pad(std::uint16_t buttons) {
    game::PadState p{};
    p.buttons = buttons;
    p.connected = 1;
    game_->set_pad(p);
  }
  // Holds View + DPadDown for 700 ms, then lets go.
  void hold_chord() {
    pad(0x22);
    tick(45);
    pad(0);
    tick(3);
  }
  Menu* picker() {
    for (Menu& m : lifecycle_runtime()->menus)
      if (m.action == "pad_picker") return &m;
    return nullptr;
  }
  std::vector<std::string> picker_rows() {
    std::vector<std::string> out;
    Menu* p = picker();
    if (p == nullptr || !p->state.open()) return out;
    for (const MenuRow& r : p->state.top().rows) out.push_back(std::string(r.label));
    return out;
  }
};

TEST_F(Picker, OneMenuOpensDirectlyTwoAndThreeOpenThePicker) {
  start();
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: opened with View + DPadDown"));
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: closed with View + DPadDown"));
  bus::SlotTaken b = other_menu("korvex-sample", "menu", "Sample", "0");
  bus::SlotTaken c = other_menu("korvex-third", "open_third", "Third", "0");
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: picker with 3 mod menus"));
  EXPECT_EQ(picker_rows(), (std::vector<std::string>{"Neckties", "Sample", "Third"}));
  EXPECT_EQ(picker()->state.top().title, "Korvex Mods");
  // The chord closes the picker as it closes any of this copy's menus.
  beat(b);
  beat(c);
  hold_chord();
  EXPECT_TRUE(picker_rows().empty());
  // With the third stopped, two rows.
  bus::leave(block_.view(), c.slot, c.generation);
  beat(b);
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: picker with 2 mod menus"));
  EXPECT_EQ(picker_rows(), (std::vector<std::string>{"Neckties", "Sample"}));
}

TEST_F(Picker, ChoosingAnotherModsRowQueuesItsMenuActionThere) {
  start();
  bus::SlotTaken b = other_menu("korvex-sample", "menu", "Sample", "0");
  hold_chord();
  ASSERT_EQ(picker_rows().size(), 2u);
  beat(b);
  RunContext c{*lifecycle_runtime(), now()};
  ASSERT_TRUE(select_menu_row(c, *picker(), 1));
  EXPECT_TRUE(picker_rows().empty());
  EXPECT_EQ(g_queued.actions, (std::vector<std::string>{"menu"}));
  EXPECT_THAT(log_lines(), Contains("pad menu: picked Sample"));
  // This mod's own row opens its own menu on the next tick.
  beat(b);
  hold_chord();
  RunContext c2{*lifecycle_runtime(), now()};
  ASSERT_TRUE(select_menu_row(c2, *picker(), 0));
  tick(2);
  EXPECT_TRUE(lifecycle_runtime()->menus.front().state.open());
}

TEST_F(Picker, TheHigherLevelHostsAndItsChordIsInForce) {
  other_menu("korvex-host", "menu", "Host", "5", "A + B;800");
  start();
  EXPECT_THAT(log_lines(), Contains("pad menu: A + B held 800 ms, hosted by korvex-host"));
  // Not the host: View + DPadDown does nothing here.
  hold_chord();
  EXPECT_THAT(log_lines(), Not(Contains("pad menu: opened with View + DPadDown")));
}

TEST_F(Picker, AnotherModsOpenMenuIsClosedByThatModNotAnsweredWithThePicker) {
  start();
  bus::SlotTaken b = other_menu("korvex-sample", "menu", "Sample", "0");
  bus::hold_menu_entry(block_.view(), b.slot, b.generation, now() + 2000);
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: View + DPadDown held 600 ms"));  // it fired, and did nothing
  EXPECT_THAT(log_lines(), Not(Contains("pad menu: picker with 2 mod menus")));
  EXPECT_TRUE(picker_rows().empty());
}

TEST_F(Picker, AHoldThatClosedAnotherModsMenuEarlierInTheHookChainOpensNoPicker) {
  start();
  bus::SlotTaken b = other_menu("korvex-sample", "menu", "Sample", "0");
  bus::hold_menu_entry(block_.view(), b.slot, b.generation, now() + 2000);  // its menu is open
  pad(0x22);
  tick(2);
  const std::uint64_t down = lifecycle_runtime()->menu_input.pad.down_since_ms();
  while (now() < down + 600) {
    beat(b);
    tick();
  }
  // The other copy runs first in the game's hook chain: on the hold's last frame it closes its
  // own menu with the chord before this copy's tick sees the chord fire.
  beat(b);
  bus::drop_menu_entry(block_.view(), b.slot, b.generation, now());
  tick();
  EXPECT_THAT(log_lines(), Contains("pad menu: View + DPadDown held 600 ms"));
  EXPECT_THAT(log_lines(), Not(Contains("pad menu: picker with 2 mod menus")));
  EXPECT_TRUE(picker_rows().empty());
  pad(0);
  tick(3);
  // The next hold is a new one: with no menu open anywhere, the picker opens.
  beat(b);
  hold_chord();
  EXPECT_THAT(log_lines(), Contains("pad menu: picker with 2 mod menus"));
}

// ---- The pad snapshot

std::uint64_t snapshot_word(bus::Block& b) { return __atomic_load_n(&b.header.pad_snapshot, __ATOMIC_RELAXED); }

TEST_F(Picker, TheChordHostWritesItsPadIntoTheSnapshotWhileTheControlsAreHeldBack) {
  start();
  bus::Block& b = block_.block();
  tick(5);
  EXPECT_EQ(snapshot_word(b), 0u);  // nothing held back: nothing written
  pad(0x22);                        // the chord goes down and holds the controls back
  tick(2);
  EXPECT_EQ(snapshot_word(b) & 0xFFFF, 0x22u);
  EXPECT_EQ(snapshot_word(b) >> 16, now() - 16);  // written in the last tick
  pad(0x1000);
  tick();
  EXPECT_EQ(snapshot_word(b) & 0xFFFF, 0x1000u);
  // Released: fresh snapshots with no buttons while the controls stay held back, then one last
  // write once they are free, and no more.
  pad(0);
  tick(10);
  EXPECT_EQ(snapshot_word(b), (now() - 16) << 16);
  tick(30);
  const std::uint64_t last = snapshot_word(b);
  EXPECT_EQ(last & 0xFFFF, 0u);
  EXPECT_LT(last >> 16, now() - 16);
  tick(10);
  EXPECT_EQ(snapshot_word(b), last);
  // While this copy's open menu captures a controller binding, the buttons are the binding's:
  // the snapshot carries none although the controls are held back.
  Runtime& rt = *lifecycle_runtime();
  RunContext c{rt, now()};
  ASSERT_TRUE(open_menu(c, rt.menus.front()));
  rt.menus.front().capture = BindCapture{"k", "r", "Row", true};
  pad(0x4000);
  tick(3);
  EXPECT_EQ(snapshot_word(b) & 0xFFFF, 0u);
  EXPECT_EQ(snapshot_word(b) >> 16, now() - 16);
  rt.menus.front().capture.reset();
  tick();
  EXPECT_EQ(snapshot_word(b) & 0xFFFF, 0x4000u);
  // Leaving the bus clears what it wrote.
  ASSERT_EQ(korvex_unload(), 0);
  EXPECT_EQ(snapshot_word(b) & 0xFFFF, 0u);
}

// A copy dropped between tests gives its menu movie back as an unload does. The call queue keys
// its entries by the movie's address and the detour by the game's, for the whole process: left
// behind, the next test's movie allocated at the same address inherited the waiting call, and its
// first update came back refused ("the movie didn't take the update"), closing the menu.
TEST_F(Picker, ACopyDroppedBetweenTestsLeavesNoMovieEntryOrDetourBehind) {
  // Starts a copy and opens its menu, drawn through the game's movie player.
  auto start_with_the_menu_open = [this]() -> Runtime& {
    start();
    Runtime& rt = *lifecycle_runtime();
    RunContext c{rt, now()};
    EXPECT_TRUE(open_menu(c, rt.menus.front()));
    tick(3);
    EXPECT_THAT(log_lines(), Contains("menu: on screen"));
    return rt;
  };
  start_with_the_menu_open();
  ASSERT_EQ(movie_queue::entry_count(), 1u);
  ASSERT_EQ(movie_detour_state(), DetourState::Installed);
  lifecycle_reset_for_tests();
  EXPECT_EQ(movie_queue::entry_count(), 0u);
  EXPECT_NE(movie_detour_state(), DetourState::Installed);
  // A new copy on the same game loads, shows and updates its menu as the first one did.
  reset_log_for_tests();
  Runtime& again = start_with_the_menu_open();
  EXPECT_THAT(log_lines(), Not(Contains("menu: the movie didn't take the update")));
  EXPECT_TRUE(again.menus.front().state.open());
  EXPECT_EQ(movie_queue::entry_count(), 1u);
  EXPECT_EQ(movie_detour_state(), DetourState::Installed);
}

// A menu whose page the mod draws itself: open without the game's movie player, so that what
// keeps it open or closes it is the input alone.
class DrawnByTheMod : public MenuHandler {
 public:
  ErrorOr<MenuPage> root_page(RunContext&) override {
    MenuPage page = new_page(1, "Test");
    page.custom = true;
    return page;
  }
  Status on_event(RunContext&, MenuState&, const MenuEvent&) override { return {}; }
};

void registration_drawn_by_the_mod(ModBuilder& b) { add_menu(b, std::make_shared<DrawnByTheMod>()); }

class PadSnapshot : public Picker {
 protected:
  PadSnapshot() : Picker(&registration_drawn_by_the_mod) {}
};

TEST_F(PadSnapshot, ACopyThatDoesNotHostReadsTheHostsPadOnlyThroughTheSnapshot) {
  bus::SlotTaken host = other_menu("korvex-host", "menu", "Host", "5");
  start();
  ASSERT_THAT(log_lines(), Contains("pad menu: View + DPadDown held 600 ms, hosted by korvex-host"));
  Runtime& rt = *lifecycle_runtime();
  RunContext c{rt, now()};
  ASSERT_TRUE(open_menu(c, rt.menus.front()));
  tick(2);
  bus::Block& b = block_.block();
  // The game's pad shows nothing here; the host writes the chord into the snapshot once, then
  // no more: a snapshot over 250 ms old is not merged, so the chord never completes its hold.
  bus::write_pad_snapshot(b, now(), 0x22);
  for (int i = 0; i < 45; ++i) {
    beat(host);
    tick();
  }
  EXPECT_TRUE(rt.menus.front().state.open());
  // The host keeps its snapshot fresh while the chord is held: this copy closes its own menu
  // with it, and writes nothing into the snapshot itself.
  for (int i = 0; i < 45; ++i) {
    beat(host);
    bus::write_pad_snapshot(b, now(), 0x22);
    tick();
  }
  EXPECT_FALSE(rt.menus.front().state.open());
  EXPECT_THAT(log_lines(), Contains("pad menu: closed with View + DPadDown"));
  EXPECT_EQ(snapshot_word(b) >> 16, now() - 16);  // the test's last write, untouched
  EXPECT_EQ(input_summary(rt.input.controller, rt.input.keyboard),
            "pad sources: xinput/bus View + DPadDown, gameinput no GameInputCreate, game pad none, keyboard idle");
}

// ---- Exports registered once the copy runs

TEST_F(Bus, AnExportRegisteredAfterTheJoinIsPublishedAtOnce) {
  start();
  Runtime& rt = *lifecycle_runtime();
  RunContext c{rt, now()};
  ASSERT_FALSE(add_bus_export(
                   c, "late",
                   [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> {
                     bus::Values v;
                     v.push_back(bus::Value::of_int(5));
                     return v;
                   },
                   "added later")
                   .is_error());
  // A repeated name is refused and publishes nothing twice.
  const Status twice = add_bus_export(
      c, "echo", [](RunContext&, std::span<const bus::Value>) -> ErrorOr<bus::Values> { return bus::Values{}; });
  ASSERT_TRUE(twice.is_error());
  EXPECT_EQ(twice.error().kind(), ErrorKind::InvalidArgument);
  Vec<bus::ExportInfo> list;
  bus::list_exports(block_.view(), now(), list);
  std::vector<std::string> shown;
  for (const auto& e : list)
    shown.push_back(std::to_string(e.kind) + " " + std::string(e.name.view()) + "=" + std::string(e.value.view()));
  EXPECT_EQ(shown, (std::vector<std::string>{"1 echo=", "1 fail=", "1 self=", "1 slow=", "1 late=added later",
                                             "3 menu=Neckties", "4 pad_host=3", "4 pad_chord=View + DPadDown;600",
                                             "5 speech_host=1", "7 phone_host=1"}));
  std::vector<std::uint8_t> out;
  EXPECT_EQ(call(1, "late", {}, out), 0);
  auto back = bus::decode(out);
  ASSERT_FALSE(back.is_error());
  EXPECT_EQ(bus::describe(back.value()), "5");
}

}  // namespace
}  // namespace korvex::testing
