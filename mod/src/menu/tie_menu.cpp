// The tie menu's handler: what each menu event does to the presets, and its registration.
#include "mod/src/menu/tie_menu.h"

#include "framework-rt/src/log/format.h"
#include "framework/include/korvex/mod.h"
#include "mod/src/lib/native_wardrobe.h"
#include "mod/src/lib/npc.h"
#include "mod/src/textures/texture_scan.h"

namespace neckties {
namespace {

using korvex::MenuEvent;
using korvex::MenuEventKind;
using korvex::MenuState;

// An absent id matches no name, so a row without an id fails every id test and only the tests on
// its row number can still pick it.
bool is(std::optional<std::string_view> id, std::string_view name) { return id && *id == name; }

// Run after choices that only a custom tie can show (type, knot style, width preset, texture
// file): they switch the tie on and take the preset out of Native mode.
void pin(TiePreset& p) {
  p.enabled = true;
  p.mode = TieMode::Custom;
}

// The id of the row an Activated or Toggled event names: on the topmost open page with the
// event's page number, the row at its index (none past the end, or for a row without id).
std::optional<std::string_view> row_id(const MenuState& menu, std::uint32_t page, std::uint32_t row) {
  for (auto it = menu.pages.rbegin(); it != menu.pages.rend(); ++it) {
    if (it->number != page) continue;
    // The topmost match settles the search: a row past its end gives no id, and a lower page with
    // the same number is not tried.
    if (row >= it->rows.size()) return std::nullopt;
    return it->rows[row].id;
  }
  return std::nullopt;
}

// Ties a slider's row id to the preset member it sets, so one loop in `on_event` serves the six
// sliders. A new slider needs an entry here.
struct FitField {
  std::string_view id;
  float TiePreset::*field;
};
constexpr FitField kFitFields[] = {
    {"width", &TiePreset::width},        {"length", &TiePreset::length},    {"knot_scale", &TiePreset::knot},
    {"off_fwd", &TiePreset::offset_fwd}, {"off_up", &TiePreset::offset_up}, {"tilt", &TiePreset::tilt},
};

// The same idea for the colour rows, with a channel in place of a member pointer, since
// `set_colour_channel` does the writing.
struct ChannelField {
  std::string_view id;
  ColourChannel channel;
};
constexpr ChannelField kChannels[] = {
    {"pr", ColourChannel::PrimaryRed}, {"pg", ColourChannel::PrimaryGreen}, {"pb", ColourChannel::PrimaryBlue},
    {"ar", ColourChannel::AccentRed},  {"ag", ColourChannel::AccentGreen},  {"ab", ColourChannel::AccentBlue},
};

}  // namespace

// Looked up afresh for each event, because the result depends on both `target_` and the
// protagonist last noted by `root_page`. Writes through the reference change the shared state
// directly.
TiePreset& TieMenu::edited() { return preset_for_target(state_->wardrobe, target_, state_->current_is_lucia); }

// Call it after the last write to the preset, since it saves what the state holds at that moment.
// A failed save is not reported here.
void TieMenu::done(korvex::RunContext& ctx) {
  state_->invalidate_slots();
  (void)save_settings(ctx, *state_);
}

// Swaps the rows of a page that is already open, so it does nothing when the menu is closed or the
// page is not among the open ones. Call it after the state has changed, as the rows are built from
// it.
void TieMenu::rebuild(MenuState& menu, std::uint32_t page) {
  if (!menu.open()) return;
  korvex::MenuPage* target = menu.top().number == page ? &menu.top() : menu.find_page(page);
  if (target == nullptr) return;
  korvex::replace_rows(*target, std::move(build_menu_page(page, *state_, target_).rows));
}

// The protagonist is noted before the page is built, because for some targets it decides which
// preset is edited. `target_` is kept from the last time the menu was open.
korvex::ErrorOr<korvex::MenuPage> TieMenu::root_page(korvex::RunContext&) {
  state_->current_is_lucia = current_protagonist_is_lucia();
  return build_menu_page(kRootPage, *state_, target_);
}

korvex::Status TieMenu::on_event(korvex::RunContext& ctx, MenuState& menu, const MenuEvent& event) {
  switch (event.kind) {
    case MenuEventKind::Activated:
      // Activated and Toggled events give a row number, which is turned into an id here; the
      // change events below bring their own id.
      activated(ctx, menu, event.page, event.row, row_id(menu, event.page, event.row));
      break;
    case MenuEventKind::Toggled:
      toggled(ctx, event.page, row_id(menu, event.page, event.row), event.flag);
      break;
    case MenuEventKind::ChoiceChanged:
      choice_changed(ctx, menu, event);
      break;
    case MenuEventKind::IntChanged:
      if (event.page == kStylePage) {
        TiePreset& p = edited();
        // The value is cut to its low byte, not clamped: 300 would be passed on as 44.
        for (const ChannelField& c : kChannels)
          if (is(event.id, c.id)) set_colour_channel(p, c.channel, static_cast<std::uint8_t>(event.int_value & 0xFF));
        // Unlike `pin`, this leaves the mode alone, so recolouring a preset in Native mode keeps
        // it Native.
        p.enabled = true;
        done(ctx);
      }
      break;
    case MenuEventKind::FloatChanged:
      if (event.page == kFitPage) {
        TiePreset& p = edited();
        for (const FitField& f : kFitFields)
          if (is(event.id, f.id)) p.*f.field = static_cast<float>(event.float_value);
        // Must come between the write and `done`, so that the file receives the sanitised values.
        sanitise(p);
        done(ctx);
      } else if (event.page == kStylePage) {
        edited().enabled = true;
        done(ctx);
      }
      break;
    default:
      break;
  }
  return {};
}

void TieMenu::activated(korvex::RunContext& ctx, MenuState& menu, std::uint32_t page, std::uint32_t row,
                        std::optional<std::string_view> id) {
  ModState& s = *state_;
  TiePreset& p = edited();
  if (page == kRootPage) {
    const struct {
      std::string_view id;
      std::uint32_t page;
    } submenus[] = {{"sub_fit", kFitPage},
                    {"sub_style", kStylePage},
                    {"sub_tex", kTexturePage},
                    {"sub_native", kNativePage},
                    {"sub_npc", kNpcPage}};
    for (const auto& sub : submenus) {
      if (!is(id, sub.id)) continue;
      // The scan comes before the build so that the page lists the files present now, in the order
      // the row numbers are later matched against.
      if (sub.page == kTexturePage) scan_texture_folders(s.game_folder, s.textures);
      menu.push(build_menu_page(sub.page, s, target_));
    }
  } else if (page == kFitPage && is(id, "reset_fit")) {
    // Targets 1 and 2 name their wearer; 0 and 3 follow the protagonist being played. With target
    // 3 while playing Lucia, the fit resets to Lucia's profile.
    const bool lucia = target_ == 2 || ((target_ == 0 || target_ == 3) && s.current_is_lucia);
    reset_fit(p, lucia ? FitProfile::Lucia : FitProfile::Jason);
    done(ctx);
    rebuild(menu, kFitPage);
    korvex::show_notification("Tie fit reset to defaults");
  } else if (page == kTexturePage) {
    if (is(id, "tex_clear")) {
      p.custom_tex.clear();
      // Only a preset that was showing the file falls back to Solid; another pattern stays as
      // chosen.
      if (p.pattern == Pattern::CustomFile) p.pattern = Pattern::Solid;
      done(ctx);
      rebuild(menu, kTexturePage);
    } else if (is(id, "tex_refresh")) {
      scan_texture_folders(s.game_folder, s.textures);
      rebuild(menu, kTexturePage);
      korvex::show_notification(korvex::format("Found {} custom tie texture(s)", s.textures.size()));
    } else if (row >= 2 && row - 2 < s.textures.size()) {
      // Rows 0 and 1 are the page's own commands, so row 5 is `textures[3]`. The test for `row >=
      // 2` comes first because the unsigned subtraction would wrap.
      const korvex::String name = s.textures[row - 2];
      p.custom_tex = name;
      p.pattern = Pattern::CustomFile;
      pin(p);
      done(ctx);
      rebuild(menu, kTexturePage);
      korvex::show_notification(korvex::format("Applied custom texture: {}", name));
    }
  } else if (page == kNativePage) {
    if (is(id, "native_remove")) {
      // Kept before the field is zeroed, as the removal needs the old number.
      const std::uint32_t item = p.native_item;
      if (std::optional<korvex::EntityRef> player = korvex::local_player()) (void)remove_native(*player, item);
      p.native_item = 0;
      // A custom tie stays on when the native piece goes.
      if (p.mode == TieMode::Native) p.enabled = false;
      (void)save_settings(ctx, s);
      rebuild(menu, kNativePage);
      korvex::show_notification("Removed native neckwear");
    } else if (row >= 1 && row <= static_cast<std::uint32_t>(kNeckwearCount)) {
      // Row 0 is the remove command, so row 1 is `kNeckwear[0]` and the last valid row is
      // `kNeckwearCount`.
      const NeckwearItem& item = kNeckwear[row - 1];
      p.native_item = item.item;
      p.native_variant = 0;
      p.enabled = true;
      p.mode = TieMode::Native;
      // Saved before equipping, so the choice is kept even when there is no local player to dress.
      done(ctx);
      if (std::optional<korvex::EntityRef> player = korvex::local_player())
        equip_native(ctx, *player, item.item, 0, neckwear_label(item.item));
      rebuild(menu, kNativePage);
    }
  } else if (page == kNpcPage) {
    if (is(id, "save_now")) {
      // The one save in this handler whose outcome is shown to the player.
      const korvex::Status saved = save_settings(ctx, s);
      korvex::show_notification(saved.is_error() ? korvex::format("Save failed: {}", saved.error().display())
                                                 : korvex::to_string("Saved Jason, Lucia & NPC tie presets"));
    } else if (is(id, "npc_remove")) {
      (void)unbind(s);
      (void)save_settings(ctx, s);
      korvex::show_notification("Removed tie from nearest NPC");
    } else if (is(id, "npc_equip")) {
      // The NPC takes a copy of the active preset, whatever the editing target is, replacing the
      // NPC preset held so far. It is written to the file only when an NPC was found.
      s.wardrobe.npc = copy_preset(active_preset(s.wardrobe, s.current_is_lucia));
      const korvex::ErrorOr<BindResult> bound = bind_nearest(ctx, s);
      if (bound.is_error()) {
        korvex::show_notification(korvex::format("NPC equip failed: {}", bound.error().display()));
      } else if (bound.value() == BindResult::Found) {
        (void)save_settings(ctx, s);
        korvex::show_notification("Equipped tie on nearest NPC!");
      } else {
        korvex::show_notification("No NPC found within 15m");
      }
    }
  }
}

void TieMenu::toggled(korvex::RunContext& ctx, std::uint32_t page, std::optional<std::string_view> id, bool on) {
  ModState& s = *state_;
  if (page == kRootPage && is(id, "enabled")) {
    TiePreset& p = edited();
    p.enabled = on;
    // A native piece is worn by the player itself, so switching off has to take it off as well.
    // `native_item` is kept in the preset.
    if (!on && p.mode == TieMode::Native)
      if (std::optional<korvex::EntityRef> player = korvex::local_player()) (void)remove_native(*player, p.native_item);
    done(ctx);
  } else if (page == kNpcPage && is(id, "auto_reapply")) {
    // A setting of the wardrobe and not of a preset, so it is saved without invalidating the tie
    // slots.
    s.wardrobe.auto_reapply = on;
    (void)save_settings(ctx, s);
  }
}

void TieMenu::choice_changed(korvex::RunContext& ctx, MenuState& menu, const MenuEvent& event) {
  const std::uint64_t n = event.index;
  if (event.page == kRootPage) {
    if (is(event.id, "target")) {
      // An index out of range selects target 0. The new target alters no preset, so the page is
      // rebuilt for it and nothing is saved.
      target_ = n >= kEditTargetCount ? 0 : static_cast<std::uint8_t>(n);
      rebuild(menu, kRootPage);
      return;
    }
    // Fetched only after the target row has been dealt with, so it is the preset of the target in
    // force.
    TiePreset& p = edited();
    if (is(event.id, "mode")) {
      p.mode = n == 1 ? TieMode::Native : TieMode::Custom;
      done(ctx);
    } else if (is(event.id, "tie_type")) {
      set_type(p, n > kTieTypeCount ? kTieTypeCount : static_cast<std::uint32_t>(n));
      pin(p);
      done(ctx);
      rebuild(menu, kRootPage);
    } else if (is(event.id, "knot_style")) {
      // Wraps round instead of clamping: an index equal to `kKnotStyleCount` gives style 0.
      p.knot_style = static_cast<KnotStyle>(n % kKnotStyleCount);
      pin(p);
      done(ctx);
    } else if (is(event.id, "width_preset")) {
      // The page is not rebuilt: the row's detail keeps the old width until it is built again.
      p.width = width_of_preset(n > 2 ? 1 : static_cast<int>(n));
      pin(p);
      done(ctx);
    }
  } else if (event.page == kStylePage) {
    TiePreset& p = edited();
    if (is(event.id, "finish")) {
      p.finish = n < kFinishCount ? static_cast<Finish>(n) : Finish::Silk;
    } else if (is(event.id, "pattern")) {
      // Index 0 and those above 9 give Solid, so the cast only sees 1 to 9.
      p.pattern = n >= 1 && n <= 9 ? static_cast<Pattern>(n) : Pattern::Solid;
    } else if (is(event.id, "color_swatch")) {
      choose_swatch(p, n);
      p.enabled = true;
      done(ctx);
      rebuild(menu, kStylePage);
      // Leaves here because the swatch has already been saved; falling through would save a second
      // time.
      return;
    }
    p.enabled = true;
    done(ctx);
  }
}

void add_tie_menu(korvex::ModBuilder& builder, const SharedModState& state) {
  // The framework publishes a mod's first menu on the bus, so that the controller's chord and
  // the other mods' pickers find it.
  korvex::add_menu(builder, std::make_shared<TieMenu>(state));
}

}  // namespace neckties
