#include "framework/src/game/notification.h"

#include "framework/src/game/game_read.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/profile.h"

namespace korvex {

String notification_text(std::string_view text) {
  String out;
  out.reserve(text.size() < game::kNotificationMaxBytes ? text.size() : game::kNotificationMaxBytes);
  for (char c : text) {
    if (c == '\0') continue;
    if (out.size() == game::kNotificationMaxBytes) {
      // Cut before a character the limit split: drop its lead and continuation bytes.
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      }
      break;
    }
    out += c;
  }
  return out;
}

bool show_notification(std::string_view text) {
  if (game_base() != 0 && !game_build_known()) {
    // The feed's offsets are not known here; the native that takes a text is found by hash.
    const String line = notification_text(text);
    NativeArgs args;
    args.push_ptr(line.c_str());
    auto shown = call_native_hash(game::natives::kFeedText.hash, args, game::kResultValue);
    return !shown.is_error() && shown.value().truthy();
  }
  // The feed pointer and the feed itself must be readable before the game is asked to show.
  auto feed = read_game_global<game::NotificationFeed*>(game::globals::kNotificationFeed);
  if (!feed || *feed == nullptr || !read_game<game::NotificationFeed>(*feed)) return false;
  auto show = game_function<game::ShowNotificationFn>(game::kShowNotification);
  if (show == nullptr) return false;
  const String line = notification_text(text);
  show(*feed, line.c_str());
  return true;
}

}  // namespace korvex
