/*
 * Fills a ViewStyle from the runtime's input driver, settings and action table; where a source
 * does not apply, the struct's defaults stay.
 */
#include "framework/src/menu/view_style.h"

#include "framework/src/runtime/runtime.h"

namespace korvex {

ViewStyle menu_view_style(const Runtime& rt, const Menu& menu, ButtonStyle buttons) {
  ViewStyle style;
  style.controller = rt.menu_input.driver.controller();
  style.buttons = buttons;
  style.bind_key = rt.settings.korvex.menu_bind_key;
  style.bind_button = rt.settings.korvex.menu_bind_button;
  const int action = rt.actions.find(menu.action);
  style.binding_offered = action >= 0 && !menu.prompt;
  // An action without keys leaves close_key empty; with several, the first one stands for them
  // all.
  if (action >= 0 && !rt.actions[static_cast<std::size_t>(action)].keys.empty())
    style.close_key = KeyChord{rt.actions[static_cast<std::size_t>(action)].keys.front()};
  if (rt.menu_input.pad.hosts()) {
    style.close_chord = rt.menu_input.pad.chord();
    style.close_hold = rt.menu_input.pad.hold_ms() > 0;
  }
  return style;
}

}  // namespace korvex
