#include "framework/src/menu_driver/menu_input.h"

#include "framework-rt/src/engine/bus_menus.h"
#include "framework-rt/src/log/log.h"
#include "framework/src/menu/key_binding.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/navigation.h"
#include "framework/src/menu_driver/update_settled.h"
#include "framework/src/pad_menu/picker.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

// The menu the player sees, or -1.
int seen_menu(const Runtime& rt) {
  int i = 0;
  for (const Menu& m : rt.menus) {
    if (m.state.open() && !m.unseen) return i;
    ++i;
  }
  return -1;
}

std::uint16_t buttons_now(const Runtime& rt) { return rt.input.controller.merged.buttons; }

std::uint16_t menu_chord(const Runtime& rt) { return rt.menu_input.pad.hosts() ? rt.menu_input.pad.chord() : 0; }

// The chord in force from the bus's election, or this copy's own when it runs alone.
void follow_election(Runtime& rt) {
  PadChord& pad = rt.menu_input.pad;
  // Any mod closes its own open menu with the chord in force, host or not.
  if (rt.bus.joined)
    pad.set(rt.bus.hosts_chord || (rt.settings.korvex.pad_menu && seen_menu(rt) >= 0), rt.bus.chord, rt.bus.hold_ms);
  else
    pad.set_alone(rt.settings.korvex);
  // The chord is a controller binding: the controller is read on every tick.
  if (pad.hosts()) rt.input.controller_bindings = true;
}

void handle_event(RunContext& ctx, Menu& menu, std::uint64_t event) {
  switch (input_kind(event)) {
    case MenuInputKind::Key: {
      const auto key = static_cast<MenuKey>(input_code(event));
      const bool repeat = input_flag(event);
      if (!is_char_key(key) && !repeat) log("menu: {}", menu_key_name(key));
      menu_key(ctx, menu, key, repeat);
      break;
    }
    case MenuInputKind::BindRequest:
      request_binding(ctx, menu, input_flag(event));
      break;
    case MenuInputKind::Captured:
      if (!menu.capture) break;
      if (input_flag(event))
        captured_buttons(ctx, menu, input_binding(event));
      else
        captured_keys(ctx, menu, input_chord(event));
      break;
  }
  show_notice(menu.state);
}

void pad_chord_fired(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  const String chord = show_pad_chord_log(rt.menu_input.pad.chord());
  const int open = seen_menu(rt);
  if (open >= 0) {
    close_menu(ctx, rt.menus[open]);
    rt.bus.chord_closed_ms = ctx.now_ms;
    log("pad menu: closed with {}", chord);
    return;
  }
  if (!rt.bus.hosts_chord && rt.bus.joined) return;  // a menu of this copy's was open: closing only
  // Another mod's menu is open: that mod closes it with the chord. When that mod runs before
  // this one in the game's hook chain it has already closed it on this hold's last frame: the
  // hold was spent on closing, and no picker opens.
  if (rt.bus.joined) {
    const std::uint64_t since = rt.menu_input.pad.down_since_ms();
    if (bus::other_menu_open(rt.bus.view, rt.bus.slot, ctx.now_ms) ||
        bus::other_menu_closed_by_chord(rt.bus.view, rt.bus.slot, since > 0 ? since - 1 : 0))
      return;
  }
  const int menus = bus_menu_count(rt, ctx.now_ms);
  if (menus > 1) {
    if (open_picker(ctx)) log("pad menu: picker with {} mod menus", menus);
    return;
  }
  if (rt.menus.empty() || is_picker(rt, 0)) return;
  if (open_menu(ctx, rt.menus[0])) log("pad menu: opened with {}", chord);
}

// The shared menu table: this copy's entry lives while one of its menus is seen, and goes as
// the menu closes.
void share_open_menu(Runtime& rt, bool open, std::uint64_t now_ms) {
  BusState& b = rt.bus;
  if (!b.joined) return;
  if (open) {
    b.menu_entry_held = bus::hold_menu_entry(b.view, b.slot, b.generation, now_ms + bus::kMenuEntryLifeMs);
  } else if (b.menu_entry_held) {
    bus::drop_menu_entry(b.view, b.slot, b.generation, b.chord_closed_ms);
    b.menu_entry_held = false;
  }
  b.chord_closed_ms = 0;
}

// The menu the player sees changed since the driver last looked (see follow_opening).
[[gnu::noinline]] int follow_change(Runtime& rt, int open, std::uint64_t now_ms) {
  MenuInput& in = rt.menu_input;
  if (open < 0) {
    if (in.open_menu >= 0) {
      in.hold.closed();
      menus_changed(rt.menu_progress.settled);
    }
    in.open_menu = -1;
    return -1;
  }
  const Menu& menu = rt.menus[static_cast<std::size_t>(open)];
  if (in.open_menu != open || in.openings != menu.openings) {
    menus_changed(rt.menu_progress.settled);
    in.driver.reset(rt.input.keyboard, buttons_now(rt));
    in.hold.opened(now_ms);
    in.open_menu = open;
    in.openings = menu.openings;
  }
  return open;
}

// Follows the menus opening and closing: the driver starts afresh for a menu opened since it
// last looked, with what is down in this tick's snapshots counting as already down (so a key or
// chord that opened the menu is no press on it, and a key pressed on the next frame is one).
// Returns the menu the player sees, or -1. With every menu closed now and before, that is one
// look at the menus, and the menus are closed until one opens (settled.h).
int follow_opening(Runtime& rt, std::uint64_t now_ms) {
  const int open = seen_menu(rt);
  rt.input.menu_open = open >= 0;
  if (open < 0 && rt.menu_input.open_menu < 0) {
    rt.menu_progress.settled.closed = true;
    return -1;
  }
  return follow_change(rt, open, now_ms);
}

// The open menu's queued events, handed to the page logic in order.
[[gnu::noinline]] void handle_events(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  MenuInput& in = rt.menu_input;
  if (in.open_menu != seen_menu(rt)) return;
  Menu& menu = rt.menus[static_cast<std::size_t>(in.open_menu)];
  for (std::uint64_t event : in.driver.events()) {
    if (!menu.state.open() || menu.unseen) break;
    handle_event(ctx, menu, event);
  }
}

// Step 6 for a menu that may be seen.
[[gnu::noinline]] void read_menu_input(Runtime& rt, std::uint64_t now_ms) {
  MenuInput& in = rt.menu_input;
  const int open = follow_opening(rt, now_ms);
  if (open < 0) return;
  Menu& menu = rt.menus[static_cast<std::size_t>(open)];
  MenuInputContext context;
  context.text_field = menu.state.top().search.has_value();
  context.capture = !menu.capture       ? CaptureInput::None
                    : menu.capture->pad ? CaptureInput::Controller
                                        : CaptureInput::Keyboard;
  context.can_bind = !menu.capture.has_value() && !menu.prompt.has_value();
  context.bind_key = rt.settings.korvex.menu_bind_key;
  context.bind_button = rt.settings.korvex.menu_bind_button;
  const int action = rt.actions.find(menu.action);
  if (action >= 0) context.close_chords = rt.actions[static_cast<std::size_t>(action)].keys;
  context.menu_chord = menu_chord(rt);
  in.driver.read(rt.input.keyboard, buttons_now(rt), now_ms, context);
  if (in.driver.close_requested() && action >= 0) rt.presses.add(static_cast<std::uint32_t>(action));
}

// Step 13 with something to follow.
[[gnu::noinline]] void update_menus(RunContext& ctx) {
  Runtime& rt = ctx.runtime;
  MenuInput& in = rt.menu_input;
  if (in.open_menu >= 0) handle_events(ctx);
  in.driver.clear_events();
  if (const std::uint32_t twice = in.driver.take_double_reads(); twice > 0)
    log("menu: {} press(es) read twice counted once", twice);

  follow_election(rt);
  // A copy that does not host the chord has no chord to follow.
  if (in.pad.hosts() && in.pad.tick(buttons_now(rt), ctx.now_ms)) pad_chord_fired(ctx);

  // Opened or closed in this tick (by its action, the chord, or Back).
  const int open = follow_opening(rt, ctx.now_ms);
  share_open_menu(rt, open >= 0, ctx.now_ms);
  if (!in.hold.idle(open >= 0, ctx.now_ms))
    in.hold.tick(open >= 0, rt.input.keyboard, buttons_now(rt), menu_chord(rt), ctx.now_ms);

  // Nothing seen and nothing followed (settled.h): a chord not hosted is set again only when it
  // comes to this copy, and with no hold under way that set changes nothing anyone reads.
  rt.menu_progress.settled.update =
      open < 0 && !in.pad.hosts() && !in.pad.held() && !in.hold.following_close() && !rt.bus.menu_entry_held;
}

}  // namespace

void menu_input_stage(Runtime& rt, std::uint64_t now_ms) {
  // No menu seen and none followed since the last look: nothing to read.
  if (rt.menu_progress.settled.closed) return;
  read_menu_input(rt, now_ms);
}

void menu_update_stage(RunContext& ctx) {
  // Nothing seen, hosted, held or followed at the last update, and nothing come since.
  if (menu_update_settled(ctx.runtime, ctx.now_ms)) return;
  update_menus(ctx);
}

}  // namespace korvex
