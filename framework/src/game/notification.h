// The game's notification feed: one line of text shown to the player.
//
// The text is cleaned first: NUL bytes are dropped and it is cut to at most 250 bytes, at the
// last whole UTF-8 character within them (never inside one). Nothing is shown while the game has
// no feed yet.
#pragma once

#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

// The text as the feed gets it: no NUL bytes, at most 250 bytes, whole UTF-8 characters.
String notification_text(std::string_view text);

// Shows `text` in the game's feed; false when the game cannot show notifications yet.
bool show_notification(std::string_view text);

}  // namespace korvex
