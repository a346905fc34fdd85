/*
 * Turns the chord that follows a bind request into a stored hotkey for a menu row, and later fires
 * that row. request_binding fills menu.capture; captured_keys or captured_buttons then save,
 * remove or cancel it, or leave it running after a refusal. The store leads: a change is written
 * there first, and read_bindings then rebuilds menu.bindings from it. dispatch_bindings compares
 * the held keys with that list and passes a fresh press to work_binding, which opens the menu
 * unseen if needed and selects the row through the same delivery as a press in the menu.
 */
#include "framework/src/menu/key_binding.h"

#include <charconv>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/notification.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/input/controller.h"
#include "framework/src/input/keyboard.h"
#include "framework/src/menu/menu.h"
#include "framework/src/menu/values.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

void tell(std::string_view text) {
  log("menu: {}", text);
  (void)show_notification(text);
}

// The whole rest of the key must be a number that fits 32 bits, with at most one leading plus:
// "bind.7", "bind.07" and "bind.+7" all give 7, while "bind.7x", "bind." and an overflowing number
// give none.
std::optional<std::uint32_t> binding_number(std::string_view key) {
  if (key.substr(0, kBindPrefix.size()) != kBindPrefix) return std::nullopt;
  std::string_view digits = key.substr(kBindPrefix.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

bool same_keys(const RowBinding& a, const RowBinding& b) {
  return a.pad == b.pad && (a.pad ? a.buttons == b.buttons : a.keys == b.keys);
}

// The text the player reads for a binding's keys ("Ctrl+F5", "LB+A").
String shown_keys(const RowBinding& b, ButtonStyle style) {
  String out;
  append_binding_text(out, b, style);
  return out;
}

// Every "bind." entry of the store naming `page_key` and `row_key` is removed.
void remove_row_entries(Store& store, std::uint64_t now, std::string_view page_key, std::string_view row_key) {
  for (const String& key : store.keys()) {
    // An entry whose value does not parse is left in the store, yet its number still counts as
    // used in free_number, so a new binding never overwrites it.
    if (!binding_number(key)) continue;
    std::optional<std::string_view> value = store.get(key);
    if (!value) continue;
    std::optional<RowBinding> b = parse_binding_value(*value);
    if (b && b->page_key == page_key && b->row_key == row_key) store.remove(key, now);
  }
}

// The smallest n >= 1 that no "bind." entry uses.
std::uint32_t free_number(Store& store) {
  Vec<std::uint32_t> used;
  for (const String& key : store.keys())
    if (std::optional<std::uint32_t> n = binding_number(key)) used.push_back(*n);
  // With 1, 2 and 4 in use this returns 3. The list is finite, so a free number is found at the
  // latest one past its length.
  for (std::uint32_t n = 1;; ++n) {
    bool taken = false;
    for (std::uint32_t u : used)
      if (u == n) taken = true;
    if (!taken) return n;
  }
}

// The label a refusal names for another row's binding: its label for rows bound by label, else
// its row id.
String bound_row_name(const RowBinding& b) {
  std::string_view rk = b.row_key;
  if (!rk.empty() && rk.front() == '~') rk.remove_prefix(1);
  return to_string(rk);
}

void save_capture(RunContext& ctx, Menu& menu, RowBinding binding, ButtonStyle style) {
  Runtime& rt = ctx.runtime;
  // A copy, because menu.capture is reset below while the label is still needed for the notice.
  const BindCapture capture = *menu.capture;
  // Another row of this mod on the same keys refuses; the capture goes on.
  for (const Menu& m : rt.menus)
    for (const RowBinding& other : m.bindings)
      if (same_keys(other, binding) && !(other.page_key == capture.page_key && other.row_key == capture.row_key)) {
        const String keys = shown_keys(binding, style);
        const String name = bound_row_name(other);
        tell(translate("menu.bind.taken", {{"keys", keys}, {"label", name}}));
        return;
      }
  // The row's earlier entries go before a number is chosen, so a row has one binding at a time and
  // its old number can be taken again: if it held the only "bind.2" and 1 is in use, it gets 2
  // back.
  remove_row_entries(rt.store, ctx.now_ms, capture.page_key, capture.row_key);
  binding.number = free_number(rt.store);
  binding.page_key = capture.page_key;
  binding.row_key = capture.row_key;
  // The stored form is what parse_binding_value splits again, for example
  // "Ctrl+F5|menu:p3|~Speed".
  String value = stored_keys_text(binding);
  value += '|';
  value += binding.page_key;
  value += '|';
  value += binding.row_key;
  (void)rt.store.set(format("{}{}", kBindPrefix, binding.number), value, ctx.now_ms);
  menu.capture.reset();
  (void)read_bindings(rt.store, menu);
  // A row on keys: the menus' stage dispatches it from now on.
  menus_changed(rt.menu_progress.settled);
  if (binding.pad) rt.input.controller_bindings = true;  // from now on the controller is read each tick
  tell(translate("menu.bind.saved", {{"label", capture.label}, {"keys", shown_keys(binding, style)}}));
}

void remove_capture(RunContext& ctx, Menu& menu) {
  const BindCapture capture = *menu.capture;
  remove_row_entries(ctx.runtime.store, ctx.now_ms, capture.page_key, capture.row_key);
  menu.capture.reset();
  (void)read_bindings(ctx.runtime.store, menu);
  menus_changed(ctx.runtime.menu_progress.settled);
  tell(translate("menu.bind.removed", {{"label", capture.label}}));
}

}  // namespace

BindSettings bind_settings(const RunContext& ctx) {
  const auto& k = ctx.runtime.settings.korvex;
  BindSettings s;
  s.bind_key = k.menu_bind_key;
  s.bind_button = k.menu_bind_button;
  s.menu_chord = k.pad_menu_chord;
  return s;
}

void request_binding(RunContext& ctx, Menu& menu, bool pad) {
  MenuState& st = menu.state;
  // Offered only for a menu with its own action, and never in the text prompt.
  if (!st.open() || menu.prompt || menu.capture || ctx.runtime.actions.find(menu.action) < 0) return;
  MenuPage& page = st.top();
  // Covers a page without rows as well, where no highlight is valid.
  if (page.selected >= page.rows.size()) return;
  const MenuRow& row = page.rows[page.selected];
  if (row.kind() == RowKind::Submenu) {
    tell(translate("menu.bind.submenu"));
    return;
  }
  if (!row_usable(row, st.experimental_unlocked)) {
    tell(help_with_status(row, st.experimental_unlocked, StringTable::current()));
    return;
  }
  // The capture keeps the row's keys and label as its own text instead of an index, so it still
  // names the same row if the page is rebuilt before the chord arrives.
  BindCapture capture;
  capture.page_key = menu.prefix;
  capture.page_key += page_key(page);
  capture.row_key = row_key(row);
  capture.label = row.label;
  capture.pad = pad;
  menu.capture = std::move(capture);
  log("menu: binding a key to the highlighted row");
}

void cancel_capture(Menu& menu) { menu.capture.reset(); }

void captured_keys(RunContext& ctx, Menu& menu, KeyChord chord) {
  if (!menu.capture) return;
  const BindSettings settings = bind_settings(ctx);
  const std::uint8_t key = chord.key();
  // Escape and Delete act as commands only without modifiers; Ctrl+Delete, for one, goes on to the
  // checks below and can be bound.
  const bool bare = !chord.ctrl() && !chord.shift() && !chord.alt();
  if (bare && key == kKeyEscape) {
    cancel_capture(menu);
    return;
  }
  if (bare && key == kKeyDelete) {
    remove_capture(ctx, menu);
    return;
  }
  const bool modifier = key == kKeyShift || key == kKeyCtrl || key == kKeyAlt;
  // Only a bare character key is refused here, so a letter together with Shift passes although
  // chord_types_character accepts it.
  if (key >= kKeyCount || modifier || (bare && chord_types_character(chord)) ||
      (settings.bind_key && *settings.bind_key == chord)) {
    tell(translate("menu.bind.taken_menu", {{"keys", show_key_chord(chord)}}));
    return;
  }
  RowBinding b;
  b.keys = chord;
  save_capture(ctx, menu, std::move(b), settings.buttons);
}

void captured_buttons(RunContext& ctx, Menu& menu, PadBinding buttons) {
  if (!menu.capture) return;
  const BindSettings settings = bind_settings(ctx);
  // Without a held button there is no binding to make: B and X act on the capture, and another
  // single button is ignored while the capture goes on.
  if (buttons.held == 0) {
    if (buttons.pressed == kButtonB) cancel_capture(menu);
    if (buttons.pressed == kButtonX) remove_capture(ctx, menu);
    return;
  }
  const std::uint16_t both = buttons.held | buttons.pressed;
  // Built before the checks because the refusal notice reads the button names from it.
  RowBinding b;
  b.pad = true;
  b.buttons = buttons;
  // True when the two buttons lie wholly within the menu chord, in either order. With a menu chord
  // of 0x30, held 0x10 and pressed 0x20 leave no other bit and are refused; pressed 0x40 leaves
  // 0x40 and is allowed.
  const bool own_chord = settings.menu_chord != 0 && (both & ~settings.menu_chord) == 0;
  // A held button equal to the bind button is refused whatever is pressed with it, since holding
  // that button is itself a bind request.
  const bool bind_hold = settings.bind_button != 0 && buttons.held == settings.bind_button;
  if (buttons.held == buttons.pressed || own_chord || bind_hold) {
    tell(translate("menu.bind.taken_menu", {{"keys", shown_keys(b, settings.buttons)}}));
    return;
  }
  save_capture(ctx, menu, std::move(b), settings.buttons);
}

// The keyboard form is the displayed chord name, so parse_key_chord must go on reading whatever
// show_key_chord writes, or stored bindings are dropped when read back.
String stored_keys_text(const RowBinding& b) { return b.pad ? store_pad_binding(b.buttons) : show_key_chord(b.keys); }

// Splits at the first two bars only, so a row key may contain one itself. In
// "pad:LB>A|menu:p2|~Speed" the bars are at 8 and 16, which gives the page key 7 characters from
// position 9.
std::optional<RowBinding> parse_binding_value(std::string_view value) {
  const std::size_t a = value.find('|');
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t c = value.find('|', a + 1);
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view keys = value.substr(0, a);
  const std::string_view page = value.substr(a + 1, c - a - 1);
  const std::string_view row = value.substr(c + 1);
  if (page.empty() || row.empty()) return std::nullopt;
  RowBinding b;
  // Setting bit 0x20 folds ASCII capitals to small letters, so "PAD:" is recognised too; the
  // prefix stays part of the text given to parse_pad_binding.
  if (keys.size() >= 4 && (keys[0] | 0x20) == 'p' && (keys[1] | 0x20) == 'a' && (keys[2] | 0x20) == 'd' &&
      keys[3] == ':') {
    std::optional<PadBinding> pad = parse_pad_binding(keys);
    if (!pad) return std::nullopt;
    b.pad = true;
    b.buttons = *pad;
  } else {
    ErrorOr<KeyChord> chord = parse_key_chord(keys);
    if (chord.is_error()) return std::nullopt;
    const std::uint8_t k = chord.value().key();
    if (k == kKeyShift || k == kKeyCtrl || k == kKeyAlt) return std::nullopt;
    b.keys = chord.value();
  }
  b.page_key = to_string(page);
  b.row_key = to_string(row);
  return b;
}

std::size_t read_bindings(Store& store, Menu& menu) {
  Vec<RowBinding> kept;
  for (const String& key : store.keys()) {
    std::optional<std::uint32_t> n = binding_number(key);
    if (!n) continue;
    std::optional<std::string_view> value = store.get(key);
    if (!value) continue;
    std::optional<RowBinding> b = parse_binding_value(*value);
    // The prefix ends in a colon, so the menu "menu:" does not pick up entries of "menu_2:".
    if (!b || std::string_view(b->page_key).substr(0, menu.prefix.size()) != menu.prefix) continue;
    String nav = to_string(kNavPrefix);
    nav += b->page_key;
    // An entry is used only if a way to its page is stored, under the same key that nav_key builds
    // in menu.cpp. Otherwise it is skipped here but stays in the store.
    if (!store.get(nav)) continue;
    b->number = *n;
    // A binding that was down stays down, so that reading back never fires it.
    for (const RowBinding& old : menu.bindings)
      if (old.number == b->number && same_keys(old, *b)) {
        b->down = old.down;
        b->released = old.released;
        b->released_ms = old.released_ms;
      }
    kept.push_back(std::move(*b));
  }
  // Replaced only now, because the loop above reads the old list for its down and release state.
  // References into the old list are invalid from here on.
  menu.bindings = std::move(kept);
  return menu.bindings.size();
}

void work_binding(RunContext& ctx, Menu& menu, const RowBinding& binding) {
  const String keys = shown_keys(binding, ButtonStyle::Standard);
  log("menu: {} works `{}`", keys, binding.row_key);
  // read_bindings accepted only page keys that begin with this menu's prefix, which keeps the cut
  // within the text.
  const std::string_view page = std::string_view(binding.page_key).substr(menu.prefix.size());
  bool opened = false;
  // A menu that is already open is not walked: the row is then looked for on its top page alone.
  if (!menu.state.open()) {
    std::optional<String> way = stored_way(ctx.runtime, menu, page);
    if (!way) {
      log("menu: {} is on page `{}`, which can't be reached", keys, page);
      return;
    }
    if (!open_unseen(ctx, menu, page, *way)) return;
    opened = true;
  }
  MenuPage& top = menu.state.top();
  std::optional<std::uint32_t> index;
  for (std::uint32_t i = 0; i < top.rows.size() && !index; ++i)
    if (binding_names(binding, menu.prefix, top, top.rows[i])) index = i;
  if (!index) {
    log("menu: {} is on row `{}`, which is gone", keys, binding.row_key);
  } else if (select_menu_row(ctx, menu, *index) && menu.state.open()) {
    // Selecting may have pushed, rebuilt or closed pages, so the top page is fetched again and the
    // index checked against it before the value is read.
    const MenuPage& now = menu.state.top();
    if (*index < now.rows.size() && now.rows[*index].is_value_row()) {
      const MenuRow& row = now.rows[*index];
      tell(format("{}: {}", row.label, value_text(row, StringTable::current())));
    }
  }
  // Closes only what this call opened; a menu that was open before stays open.
  if (opened && menu.state.open()) close_menu(ctx, menu);
}

void dispatch_bindings(RunContext& ctx, Menu& menu, bool held_back) {
  const Runtime& rt = ctx.runtime;
  const KeyboardSnapshot& keyboard = rt.input.keyboard;
  const std::uint16_t buttons = rt.input.controller.merged.buttons;
  const std::uint16_t fresh = newly_pressed(buttons, rt.input.previous_controller.buttons);
  // Goes by index and asks for the size each time, because working a row may replace the list
  // during the loop.
  for (std::size_t i = 0; i < menu.bindings.size(); ++i) {
    RowBinding& b = menu.bindings[i];
    const bool match =
        b.pad ? ((buttons & b.buttons.held) != 0 && (buttons & b.buttons.pressed) != 0) : chord_down(keyboard, b.keys);
    // A controller binding fires when its second button goes down while the first is held.
    const bool edge = b.pad ? (match && (fresh & b.buttons.pressed) != 0 && !b.down) : (match && !b.down);
    // A press that comes less than kBounceMs after the last release is dropped. If the clock is
    // not past the release time the gap counts as 0 instead of wrapping to a huge number.
    const bool bounced = b.released && (ctx.now_ms > b.released_ms ? ctx.now_ms - b.released_ms : 0) < kBounceMs;
    if (!match && b.down) {
      b.released = true;
      b.released_ms = ctx.now_ms;
    }
    // Stored before the row is worked, so a reread carries the down state over, and also for a
    // held back or bounced press, so that a chord still held does not fire later.
    b.down = match;
    if (edge && !held_back && !bounced) {
      const RowBinding fired = b;  // working the row may reread the list
      work_binding(ctx, menu, fired);
    }
  }
}

}  // namespace korvex
