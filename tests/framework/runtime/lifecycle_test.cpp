// The exports' lifecycle through the in-process library and the simulated loader.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "framework/src/registry/mod_builder.h"
#include "framework/src/runtime/runtime.h"
#include "tests/framework/runtime/lifecycle_fixture.h"

namespace korvex::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// At file scope because the registration is a plain function pointer and its lambdas capture
// nothing; SetUp zeroes it before each test.
std::atomic<int> g_runs{0};

void register_two_actions(ModBuilder& b) {
  b.action("wear_style", {}, [](RunContext&) -> Status {
    g_runs.fetch_add(1);
    return {};
  });
  b.action("menu", {}, [](RunContext&) -> Status { return {}; });
}

class Lifecycle : public LifecycleTest {
 protected:
  void SetUp() override {
    g_runs = 0;
    set_registration_for_tests(&register_two_actions);
  }
  void TearDown() override {
    LifecycleTest::TearDown();
    set_registration_for_tests(nullptr);
  }
};

// Each argument has its own weight, so a dropped or swapped one changes the sum. The doubles from
// hook() are halves and their weights even, so the cast cuts nothing off: 1 + 30 + 500 + 7000 =
// 7531, and with 4321 from the integers the caller gets 11852.
std::uint64_t game_handler(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d, double x0, double x1,
                           double x2, double x3) {
  return a + 10 * b + 100 * c + 1000 * d + static_cast<std::uint64_t>(x0 * 2 + x1 * 20 + x2 * 200 + x3 * 2000);
}

TEST_F(Lifecycle, FirstHookCallInitialisesAndLogsTheStartLinesInOrder) {
  load({.input_handler = reinterpret_cast<std::uint64_t>(&game_handler)});
  sim::Host::set_thread_id(77);
  // The game's handler sees the hook's arguments and its result reaches the caller.
  EXPECT_EQ(hook(), 1u + 20 + 300 + 4000 + (1 + 30 + 500 + 7000));
  EXPECT_EQ(lifecycle_status(), 1u);
  auto lines = log_lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Korvex 0.3.11-beta.4 running korvex-neckties 0.1.0 (mod 1 of 1); game timestamp 0x6af783d4");
  EXPECT_EQ(lines[1], "config: embedded 0 bytes, korvex.toml not found");
  // English menus need no language line.
  EXPECT_EQ(lines[2], "mod: korvex-neckties 0.1.0");
  EXPECT_EQ(lines[3], "action `wear_style` (unbound)");
  EXPECT_EQ(lines[4], "action `menu` (unbound)");
  EXPECT_EQ(lines[5], "running actions on thread 77 (the thread of the first cheat-input call)");
  // The debugger copy carries every line with the prefix.
  auto debug = host_->debug_lines();
  ASSERT_FALSE(debug.empty());
  EXPECT_THAT(debug[0], StartsWith("korvex: [     0.000] Korvex 0.3.11-beta.4"));
}

TEST_F(Lifecycle, EarlyInitLeavesTheHomeThreadToTheFirstCaller) {
  load();
  korvex_early_init();
  korvex_early_init();  // a second call does nothing
  EXPECT_EQ(lifecycle_status(), 1u);
  // Zero stands for no home thread yet: early init starts the runtime without claiming its caller,
  // so thread 5 becomes the home with its first hook call.
  EXPECT_EQ(lifecycle_runtime()->home.thread, 0u);
  sim::Host::set_thread_id(5);
  hook();
  auto lines = log_lines();
  EXPECT_THAT(lines,
              ::testing::Contains(
                  "registered early, before the game's UI loads; actions run on the first cheat-input call's thread"));
  EXPECT_EQ(lines.back(), "actions now run on thread 5 (the previous one stopped calling)");
  EXPECT_EQ(lifecycle_runtime()->home.thread, 5u);
}

TEST_F(Lifecycle, UnloadBeforeInitStopsForGood) {
  load();
  // With nothing started there is nothing to stop, hence 1, yet the call still moves the status to
  // 2, and neither the hook nor early init can start the runtime afterwards.
  EXPECT_EQ(korvex_unload(), 1);
  hook();
  korvex_early_init();
  EXPECT_EQ(lifecycle_status(), 2u);
  EXPECT_FALSE(fs_->read_text("korvex.log").has_value());
  EXPECT_EQ(korvex_queue_action("menu", 4), -3);  // the link was never recorded
}

TEST_F(Lifecycle, UnloadTwiceGivesZeroThenOne) {
  load();
  hook();
  EXPECT_EQ(korvex_unload(), 0);
  EXPECT_EQ(korvex_unload(), 1);
  auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "unloading: a hot-reload host stops this copy of the mod");
  EXPECT_EQ(lines.back(), "unloaded");
  hook();  // a stopped copy only forwards
  EXPECT_EQ(lifecycle_status(), 2u);
  // -2 comes from a copy that started and then stopped; one that never started answers -3.
  EXPECT_EQ(korvex_queue_action("menu", 4), -2);
}

TEST_F(Lifecycle, ReadyWordZeroMeansNothingStarts) {
  load({.input_handler = reinterpret_cast<std::uint64_t>(&game_handler), .ready = false});
  EXPECT_EQ(hook(), 1u + 20 + 300 + 4000 + (1 + 30 + 500 + 7000));
  EXPECT_EQ(korvex_queue_action("menu", 4), -3);
  EXPECT_EQ(lifecycle_status(), 2u);
  EXPECT_FALSE(fs_->read_text("korvex.log").has_value());
  EXPECT_EQ(korvex_unload(), 1);
}

TEST_F(Lifecycle, QueueActionResults) {
  load();
  EXPECT_EQ(korvex_queue_action("menu", 4), -3);  // not started
  hook();
  // Names match whole and case-sensitively, so `Menu` and `men` give -1 like the empty name. Bytes
  // that are not UTF-8 give -4 instead: 0xff cannot occur in it, and 0xc3 needs a continuation
  // byte (0x80 to 0xbf) where 0x28 follows.
  struct Case {
    std::string name;
    int expected;
  } cases[] = {
      {"menu", 0}, {"Menu", -1}, {"men", -1}, {"wear_style", 0}, {"", -1}, {"\xff\xfe", -4}, {"\xc3\x28", -4},
  };
  for (const auto& c : cases) EXPECT_EQ(korvex_queue_action(c.name.data(), c.name.size()), c.expected) << c.name;
}

TEST_F(Lifecycle, NameQueuedWhileBusyIsAcceptedAndReportedByTheDrain) {
  load();
  sim::Host::set_thread_id(9);
  hook();
  // Hold the busy flag as a tick in progress would: the queue then accepts any name.
  std::atomic<bool> inside{false}, release{false};
  // Static pointers let the scheduled lambda, which captures nothing, reach the two atomics on
  // this test's stack.
  static std::atomic<bool>* s_inside;
  static std::atomic<bool>* s_release;
  s_inside = &inside;
  s_release = &release;
  lifecycle_runtime()->scheduler.schedule(0, [](RunContext& ctx) {
    s_inside->store(true);
    while (!s_release->load()) std::this_thread::yield();
    (void)ctx;
    return Keep::stop();
  });
  host_->advance_ms(16);
  std::thread ticker([&] {
    // The same id as the first hook call, so this is the home thread and its hook runs the
    // scheduled step.
    sim::Host::set_thread_id(9);
    hook();
  });
  while (!inside.load()) std::this_thread::yield();
  // A second hook call meanwhile does not run a second tick.
  std::thread other([&] {
    sim::Host::set_thread_id(10);
    hook();
  });
  // This join returns while the ticker is still spinning, so a hook call that finds the runtime
  // busy goes back to its caller without waiting for the tick.
  other.join();
  // An idle runtime answers -1 for an unknown name; a busy one takes it with 0 and leaves the
  // complaint to the drain.
  EXPECT_EQ(korvex_queue_action("nosuch", 6), 0);
  EXPECT_EQ(korvex_queue_action("wear_style", 10), 0);
  EXPECT_EQ(korvex_queue_action("wear_style", 10), 0);
  EXPECT_EQ(korvex_unload(), -1);  // busy for the whole wait
  // Set before the join, as the scheduled step spins until it sees this and the join would
  // otherwise never return. The unload that gave -1 left the runtime running, so the queued names
  // are still drained.
  release = true;
  ticker.join();
  host_->advance_ms(16);
  hook();
  EXPECT_EQ(g_runs.load(), 1);  // queued twice, run once
  auto lines = log_lines();
  EXPECT_THAT(lines, ::testing::Contains("no action `nosuch` to run"));
  // The other thread never ticked, so it was never reported as foreign.
  for (const auto& l : lines) EXPECT_THAT(l, ::testing::Not(HasSubstr("also ran on thread 10")));
}

TEST_F(Lifecycle, EmbeddedConfigWithoutNulIsCutAt4096Bytes) {
  sim::HostOptions o;
  // Spaces parse as an empty config wherever they are cut, so the limit shows in the logged
  // length: 5000 bytes given, 4096 taken.
  o.embedded_config = std::string(5000, ' ');
  o.embedded_without_nul = true;
  load(o);
  hook();
  auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "config: embedded 4096 bytes, korvex.toml not found");
}

TEST_F(Lifecycle, DisabledStopsAfterTheLanguageLine) {
  // The 41 bytes in the log are 9 for the section line and 16 for each of the two settings,
  // newlines included.
  load({.embedded_config = "[korvex]\nenabled = false\nlanguage = \"de\"\n"});
  hook();
  EXPECT_EQ(lifecycle_status(), 2u);
  EXPECT_THAT(log_lines(),
              ElementsAre(StartsWith("Korvex 0.3.11-beta.4 running korvex-neckties"),
                          "config: embedded 41 bytes, korvex.toml not found", "language: German (de), menus in de",
                          "korvex.enabled = false: not running any actions"));
  EXPECT_EQ(korvex_queue_action("menu", 4), -2);
}

TEST_F(Lifecycle, ConfigLayersBindingsAndDiagnosticsInOrder) {
  // `menu` is bound in two layers, F7 here and F8 in settings.toml, and the saved one wins;
  // `wear_style` keeps Ctrl+F5 from korvex.toml because settings.toml does not name it.
  load({.embedded_config = "[korvex]\nmodel_wait_ms = 70000\n[keys]\nmenu = \"F7\"\n"});
  fs_->write_text("korvex.toml", "[korvex]\nprofile_ms = 1_000\n[keys]\nwear_style = \"Ctrl+F5\"\nghost = \"F9\"\n");
  fs_->write_text("mods/korvex-neckties/settings.toml",
                  "[korvex]\nenabled = false\n[mod.tie]\nwidth = \"1.2\"\n[keys]\nmenu = \"F8\"\n");
  hook();
  EXPECT_EQ(lifecycle_status(), 1u) << "settings.toml cannot turn the framework off";
  auto* rt = lifecycle_runtime();
  EXPECT_EQ(rt->settings.korvex.profile_ms, 1000u);
  EXPECT_EQ(rt->settings.korvex.model_wait_ms, 5000u) << "70000 is out of range and keeps the default";
  auto lines = log_lines();
  // Gives lines.size() for a line that is not there, hence the size check on `saved` before the
  // order is compared.
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  const auto saved = at("config: 2 saved setting(s) read from mods\\korvex-neckties\\settings.toml");
  const auto mod = at("mod: korvex-neckties 0.1.0");
  const auto wear = at("action `wear_style` on Ctrl+F5");
  const auto menu = at("action `menu` on F8");
  ASSERT_LT(saved, static_cast<long>(lines.size()));
  EXPECT_LT(saved, mod);
  EXPECT_LT(mod, wear);
  EXPECT_EQ(menu, wear + 1);
  int diagnostics = 0;
  for (auto i = mod; i < wear; ++i)
    if (lines[i].rfind("config: ", 0) == 0) ++diagnostics;
  EXPECT_GE(diagnostics, 3) << "the out-of-range value, the ignored section and the unknown action";
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("settings.toml: section `[korvex]` ignored")));
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr("`keys.ghost`: no action has that name")));
}

TEST_F(Lifecycle, KorvexTomlIsReportedRead) {
  load();
  fs_->write_text("korvex.toml", "[korvex]\n");
  hook();
  EXPECT_EQ(log_lines()[1], "config: embedded 0 bytes, korvex.toml read");
}

TEST_F(Lifecycle, SeveralModsLogUnderTheModsFolder) {
  // The high 16 bits hold the number of mods and the low 16 this one's index from zero, so this is
  // mod 2 of 3.
  load({.mod_slot = (3u << 16) | 1u});
  fs_->write_text("mods/other.log", "");
  hook();
  EXPECT_FALSE(fs_->read_text("korvex.log").has_value());
  auto text = fs_->read_text("mods/korvex-neckties.log");
  ASSERT_TRUE(text.has_value()) << "the per-mod log file";
  EXPECT_THAT(*text, HasSubstr("running korvex-neckties 0.1.0 (mod 2 of 3)"));
}

TEST_F(Lifecycle, SeveralModsFallBackWhenTheModsLogCannotOpen) {
  for (std::uint32_t index : {0u, 1u}) {
    load({.mod_slot = (2u << 16) | index});
    fs_->inject(sim::Fault::Open, u"mods\\korvex-neckties.log", -1);
    hook();
    // Index 0 falls back to the plain name; index 1 adds the mod's name, so the two do not share
    // one file.
    const char* expected = index == 0 ? "korvex.log" : "korvex-korvex-neckties.log";
    EXPECT_TRUE(fs_->read_text(expected).has_value()) << expected;
    // Clears up by hand between rounds. The host must go here, because load() replaces the sandbox
    // before the host, and the old host would be left pointing to a destroyed one.
    lifecycle_reset_for_tests();
    reset_log_for_tests();
    host_.reset();
  }
}

TEST_F(Lifecycle, EveryHandleIsClosedAfterUnload) {
  load();
  hook();
  EXPECT_EQ(korvex_unload(), 0);
  reset_log_for_tests();
  EXPECT_EQ(fs_->open_handles(), 0);
}

}  // namespace
}  // namespace korvex::testing
