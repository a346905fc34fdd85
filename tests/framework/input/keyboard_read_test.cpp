// Reading the keyboard on the simulated game and system modules: the game's key table when
// another window or none is in front, GetAsyncKeyState when this process's window is, the press
// marks and counters of the async source, and every key up when no source answers.
#include <gtest/gtest.h>

#include "framework/src/game/profile.h"
#include "framework/src/game/simulated_process.h"
#include "framework/src/game/win32.h"
#include "framework/src/input/keyboard.h"
#include "sim/game/page_access.h"
#include "tests/framework/input/input_fixture.h"

namespace korvex::testing {
namespace {

constexpr std::uint8_t kVkF5 = 0x74, kVkK = 0x4B, kVkQ = 0x51;

class KeyboardRead : public InputTest {
 protected:
  KeyboardSnapshot read() {
    KeyboardSnapshot s;
    reader_->read(s);
    return s;
  }
  void SetUp() override {}
  void begin(sim::SystemModuleOptions modules = {}, std::optional<std::uint64_t> game_base = std::nullopt) {
    start(modules, game_base);
    reader_.emplace();
  }
  std::optional<KeyboardReader> reader_;
};

TEST_F(KeyboardRead, WithNoWindowOrAnotherProcessInFrontTheGameTableIsRead) {
  begin();
  for (sim::Foreground f : {sim::Foreground::None, sim::Foreground::OtherProcess}) {
    modules_->set_foreground(f);
    game_->set_key(kVkF5, true);
    game_->advance_frame();
    modules_->set_key(kVkK, true);  // typed into another program: never seen
    KeyboardSnapshot s = read();
    EXPECT_EQ(s.source, KeyboardSource::GameTable);
    EXPECT_EQ(keyboard_source(), KeyboardSource::GameTable);
    EXPECT_TRUE(s.vk_down(kVkF5));
    EXPECT_FALSE(s.vk_down(kVkK));
    EXPECT_EQ(s.pressed, (std::array<std::uint64_t, 4>{}));  // no press marks from the game table
    game_->set_key(kVkF5, false);
    game_->advance_frame();
    EXPECT_FALSE(read().vk_down(kVkF5));
  }
  EXPECT_EQ(modules_->async_key_calls(), 0u);
}

TEST_F(KeyboardRead, TheGameTableHalfIsTheOneTheIndexSelects) {
  begin();
  // Two publishes: the older half still holds F5 down, the current one only Q.
  game_->set_key(kVkF5, true);
  game_->publish_keys();
  game_->set_key(kVkF5, false);
  game_->set_key(kVkQ, true);
  game_->publish_keys();
  KeyboardSnapshot s = read();
  EXPECT_FALSE(s.vk_down(kVkF5));
  EXPECT_TRUE(s.vk_down(kVkQ));
}

// While the index holds still the half it selects is not being written (the game writes the
// other half, then flips), so the reader keeps its copy: a write into the current half without a
// flip goes unseen, the next flip is seen, and so is a change after the async source was used.
TEST_F(KeyboardRead, TheGameTableIsCopiedAgainOnlyWhenItsIndexMoves) {
  begin();
  game_->set_key(kVkF5, true);
  game_->publish_keys();
  EXPECT_TRUE(read().vk_down(kVkF5));
  auto* index = reinterpret_cast<std::uint32_t*>(game_->base() + game::globals::kKeyBufferIndex);
  auto* buffer = reinterpret_cast<game::KeyBuffer*>(game_->base() + game::globals::kKeyBuffer);
  buffer->halves[*index & 1][kVkQ] = 0x80;  // not how the game writes: unseen until a flip
  EXPECT_FALSE(reader_->repeated());
  KeyboardSnapshot s = read();
  EXPECT_TRUE(reader_->repeated());
  EXPECT_TRUE(s.vk_down(kVkF5));
  EXPECT_FALSE(s.vk_down(kVkQ));
  game_->set_key(kVkF5, false);
  game_->publish_keys();
  s = read();
  EXPECT_FALSE(reader_->repeated());
  EXPECT_FALSE(s.vk_down(kVkF5));
  EXPECT_FALSE(s.vk_down(kVkQ));
  // The same index again after reading Windows meanwhile: copied afresh.
  modules_->set_foreground(sim::Foreground::OwnWindow);
  (void)read();
  EXPECT_FALSE(reader_->repeated());
  modules_->set_foreground(sim::Foreground::None);
  buffer->halves[*index & 1][kVkQ] = 0x80;
  EXPECT_TRUE(read().vk_down(kVkQ));
  EXPECT_FALSE(reader_->repeated());
  // A snapshot other than the last one filled gets the kept copy too.
  KeyboardSnapshot other;
  other.state.fill(0xFF);
  reader_->read(other);
  EXPECT_TRUE(other.vk_down(kVkQ));
  EXPECT_FALSE(other.vk_down(kVkF5));
}

// The game flips its halves every frame: a flip with every key as before is a repeat, the
// runtime's own snapshot is then not written again (a mark left in it stays) while any other
// snapshot still gets the keys; a flip with a key changed is read, into both.
TEST_F(KeyboardRead, AFlipWithTheSameKeysIsARepeatAndLeavesTheOwnSnapshotAlone) {
  begin();
  game_->set_key(kVkF5, true);
  game_->publish_keys();
  KeyboardSnapshot own;
  reader_->read_own(own);
  EXPECT_FALSE(reader_->repeated());
  EXPECT_TRUE(own.vk_down(kVkF5));
  own.state[kVkK] = 0x80;  // only to see whether the next read writes the snapshot
  for (int flip = 0; flip < 3; ++flip) {
    game_->publish_keys();
    reader_->read_own(own);
    EXPECT_TRUE(reader_->repeated());
    EXPECT_EQ(own.source, KeyboardSource::GameTable);
    EXPECT_TRUE(own.vk_down(kVkF5));
    EXPECT_TRUE(own.vk_down(kVkK));
  }
  KeyboardSnapshot other;
  other.state.fill(0xFF);
  game_->publish_keys();
  reader_->read(other);
  EXPECT_TRUE(reader_->repeated());
  EXPECT_TRUE(other.vk_down(kVkF5));
  EXPECT_FALSE(other.vk_down(kVkK));
  game_->set_key(kVkQ, true);
  game_->publish_keys();
  reader_->read_own(own);
  EXPECT_FALSE(reader_->repeated());
  EXPECT_TRUE(own.vk_down(kVkF5));
  EXPECT_TRUE(own.vk_down(kVkQ));
  EXPECT_FALSE(own.vk_down(kVkK));
  // After a read of Windows the same keys are no repeat: the snapshot before came from there.
  modules_->set_foreground(sim::Foreground::OwnWindow);
  reader_->read_own(own);
  modules_->set_foreground(sim::Foreground::None);
  game_->publish_keys();
  reader_->read_own(own);
  EXPECT_FALSE(reader_->repeated());
  EXPECT_TRUE(own.vk_down(kVkQ));
  EXPECT_FALSE(own.vk_down(kVkK));
}

TEST_F(KeyboardRead, WithTheGameWindowInFrontEveryKeyIsAskedOfWindows) {
  begin();
  modules_->set_foreground(sim::Foreground::OwnWindow);
  game_->set_key(kVkF5, true);  // the game's table is not read now
  game_->advance_frame();
  modules_->set_key(kVkK, true);
  KeyboardSnapshot s = read();
  EXPECT_EQ(s.source, KeyboardSource::Async);
  EXPECT_EQ(modules_->async_key_calls(), static_cast<std::uint64_t>(kLastAsyncVk - kFirstAsyncVk + 1));
  EXPECT_TRUE(s.vk_down(kVkK));
  EXPECT_TRUE(s.vk_pressed(kVkK));
  EXPECT_FALSE(s.vk_down(kVkF5));
  EXPECT_EQ(key_press_count(kVkK), 1u);
  // Still held: down, but no new press.
  s = read();
  EXPECT_TRUE(s.vk_down(kVkK));
  EXPECT_FALSE(s.vk_pressed(kVkK));
  EXPECT_EQ(key_press_count(kVkK), 1u);
  // Pressed and released between two reads: only the press mark is left, and it is counted.
  modules_->tap(kVkQ);
  s = read();
  EXPECT_FALSE(s.vk_down(kVkQ));
  EXPECT_TRUE(s.vk_pressed(kVkQ));
  EXPECT_EQ(key_press_count(kVkQ), 1u);
}

TEST_F(KeyboardRead, APressAnotherReaderConsumedIsStillSeenThroughTheCounters) {
  begin();
  modules_->set_foreground(sim::Foreground::OwnWindow);
  KeyboardReader other;  // another copy reading the same operating-system state
  KeyboardSnapshot mine, theirs;
  reader_->read(mine);
  modules_->tap(kVkQ);
  other.read(theirs);  // takes the press mark from Windows
  EXPECT_TRUE(theirs.vk_pressed(kVkQ));
  reader_->read(mine);
  EXPECT_TRUE(mine.vk_pressed(kVkQ));
  reader_->read(mine);
  EXPECT_FALSE(mine.vk_pressed(kVkQ));
}

TEST_F(KeyboardRead, WithoutTheWindowFunctionsTheGameTableIsRead) {
  begin(sim::SystemModuleOptions{.user32 = false});
  modules_->set_foreground(sim::Foreground::OwnWindow);
  game_->set_key(kVkF5, true);
  game_->advance_frame();
  KeyboardSnapshot s = read();
  EXPECT_EQ(s.source, KeyboardSource::GameTable);
  EXPECT_TRUE(s.vk_down(kVkF5));
}

TEST_F(KeyboardRead, WhenNoSourceAnswersEveryKeyIsUp) {
  // The link's game base points at memory that is not mapped, and no window of ours is in front.
  begin({}, std::uint64_t{0x10000});
  game_->set_key(kVkF5, true);
  game_->advance_frame();
  KeyboardSnapshot s = read();
  EXPECT_EQ(s.source, KeyboardSource::None);
  EXPECT_FALSE(s.any_down());
  // The async source still works without a game.
  modules_->set_foreground(sim::Foreground::OwnWindow);
  modules_->set_key(kVkK, true);
  s = read();
  EXPECT_EQ(s.source, KeyboardSource::Async);
  EXPECT_TRUE(s.vk_down(kVkK));
}

// The reader keeps, from one read to the next, that the key table lies in mapped memory: once the
// platform no longer maps it (and it cannot be read), the next read asks again and reads nothing
// instead of reading it plainly (which would fault); mapped again, the table is read again.
TEST_F(KeyboardRead, AKeyTableNoLongerMappedIsAskedAboutAgain) {
  begin();
  game_->set_key(kVkF5, true);
  game_->publish_keys();
  KeyboardSnapshot own;
  reader_->read_own(own);
  ASSERT_EQ(own.source, KeyboardSource::GameTable);
  ASSERT_TRUE(own.vk_down(kVkF5));
  auto* image = reinterpret_cast<std::uint8_t*>(game_->base());
  constexpr std::size_t kPage = 0x1000;
  std::uint8_t* pages = image + (game::globals::kKeyBufferIndex & ~(kPage - 1));
  const std::size_t span = game::globals::kKeyBuffer + sizeof(game::KeyBuffer) -
                           (game::globals::kKeyBufferIndex & ~(kPage - 1));
  ASSERT_TRUE(simulated_process::remove_mapped_range(image));
  ASSERT_TRUE(sim::set_page_access(pages, span, sim::PageAccess::NoAccess));
  const std::uint32_t faults = read_guard_faults();
  reader_->read_own(own);
  EXPECT_EQ(own.source, KeyboardSource::None);
  EXPECT_FALSE(own.any_down());
  EXPECT_GT(read_guard_faults(), faults);
  ASSERT_TRUE(sim::set_page_access(pages, span, sim::PageAccess::Code));
  ASSERT_TRUE(simulated_process::add_mapped_range(image, game_->size()));
  game_->publish_keys();
  reader_->read_own(own);
  EXPECT_EQ(own.source, KeyboardSource::GameTable);
  EXPECT_TRUE(own.vk_down(kVkF5));
}

TEST_F(KeyboardRead, TheSourceLineIsShownOnlyWhenTheSourceChanges) {
  begin();
  std::uint8_t shown = 0;
  KeyboardSnapshot s;
  reader_->read(s);
  show_keyboard_source(shown);
  EXPECT_EQ(shown, 2);
  reader_->read(s);
  show_keyboard_source(shown);
  EXPECT_EQ(shown, 2);
  modules_->set_foreground(sim::Foreground::OwnWindow);
  reader_->read(s);
  show_keyboard_source(shown);
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace korvex::testing
