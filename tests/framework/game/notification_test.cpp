// The game's notification feed as the framework shows text in it, against the simulated game.
#include "framework/src/game/notification.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "tests/framework/game/game_fixture.h"

namespace korvex::testing {
namespace {

namespace g = korvex::game;

class Notifications : public GameTest {};

TEST_F(Notifications, LoseNulBytesAndAreCutAtTheLastWholeCharacterWithin250Bytes) {
  start();
  std::string text(300, 'x');
  text[3] = '\0';
  const struct {
    std::string text, shown;
  } cases[] = {
      {text, std::string(250, 'x')},
      {std::string(250, 'y'), std::string(250, 'y')},
      {std::string(249, 'z') + "\xC3\xA9", std::string(249, 'z')},  // "é" would end at byte 251
      {std::string(248, 'z') + "\xC3\xA9", std::string(248, 'z') + "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_TRUE(show_notification(c.text));
  ASSERT_EQ(game_->notifications().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(game_->notifications()[i], cases[i].shown) << i;
}

TEST_F(Notifications, NothingIsShownWithoutAReadableFeed) {
  start();
  game_->set_notifications_ready(false);
  EXPECT_FALSE(show_notification("not yet"));
  // A feed pointer into memory nobody mapped: refused, not a crash.
  *game_->at<g::NotificationFeed*>(g::globals::kNotificationFeed) = reinterpret_cast<g::NotificationFeed*>(0x10);
  EXPECT_FALSE(show_notification("wild"));
  EXPECT_TRUE(game_->notifications().empty());
  game_->set_notifications_ready(true);
  EXPECT_TRUE(show_notification("now"));
  EXPECT_EQ(game_->notifications().size(), 1u);
}

TEST_F(Notifications, NothingIsShownWithoutAGame) {
  start();
  host_.reset();  // the link is gone: no game base
  EXPECT_FALSE(show_notification("hello"));
  EXPECT_TRUE(game_->notifications().empty());
}

TEST(NotificationText, LongerCharactersAcrossTheLimit) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {std::string(248, 'a') + "€z", std::string(248, 'a')},  // three bytes across the limit
      {std::string(247, 'a') + "€z", std::string(247, 'a') + "€"},
      {std::string(247, 'a') + "😀", std::string(247, 'a')},                    // four bytes across the limit
      {std::string(10, '\0') + std::string(250, 'y'), std::string(250, 'y')},  // NULs count for nothing
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(notification_text(c.text)), c.shown) << c.text.size();
}

}  // namespace
}  // namespace korvex::testing
