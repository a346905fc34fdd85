// What the view's hints depend on in the running copy, gathered for one menu: the bind key and
// button from the settings (binding offered while no text prompt shows), the menu action's key
// as the close key, the controller's menu chord when this copy hosts it (a hold when its hold
// time is not 0), and whether the player's last menu input came from the controller.
#pragma once

#include "framework/src/input/keys.h"
#include "framework/src/menu/view.h"

namespace korvex {

struct Runtime;

ViewStyle menu_view_style(const Runtime& rt, const Menu& menu, ButtonStyle buttons);

}  // namespace korvex
