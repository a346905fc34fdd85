// The six pages of the tie menu, built from the mod state for one editing target.
#include "framework-rt/src/log/format.h"
#include "mod/src/lib/native_wardrobe.h"
#include "mod/src/menu/tie_menu.h"

namespace neckties {
namespace {

using korvex::MenuPage;
using korvex::MenuRow;
using korvex::RowValue;
using korvex::String;
using korvex::Vec;

// Indexed by page number minus one, so the order must follow the page numbers: page 1 takes the
// first title.
constexpr std::string_view kPageTitles[6] = {
    "Neckties & Bow Ties",          "Geometry & Collar Fit",  "Colors, Patterns & Fabrics",
    "Custom Textures (mods/ties/)", "Native GTA VI Wardrobe", "Nearest NPC & Settings",
};

// Rows made from data, such as texture files and neckwear items, pass nullopt as id; the fixed
// rows pass a literal.
MenuRow row(std::string_view label, RowValue value, std::optional<std::string_view> id, std::string_view help) {
  MenuRow r = korvex::with_help(korvex::new_row(label, value), help);
  r.id = id;
  return r;
}

// The tie's own value rows: kept per wearer in the settings file, never remembered.
MenuRow tie_row(MenuRow r) {
  // The preset is the one source of these values. A value remembered by the menu could belong to
  // another wearer after a change of target or protagonist.
  r.no_remember = 1;
  return r;
}

// N only sizes the reservation; the loop takes the whole table. The names come out in table order,
// which must match the enum values, because callers pass the enum cast to an integer as the
// selected index.
template <std::size_t N, class Table>
Vec<String> names_of(const Table& table) {
  Vec<String> out;
  out.reserve(N);
  for (const auto& entry : table) out.push_back(korvex::to_string(entry.display_name));
  return out;
}

// The index is passed on unchecked, so the caller must give one that fits the options. The list is
// taken by value and moved into the row.
MenuRow choice(std::string_view label, Vec<String> options, std::uint64_t index, std::string_view id,
               std::string_view help) {
  MenuRow r = korvex::with_help(korvex::new_choice_row(label, std::move(options), index), help);
  r.id = id;
  return r;
}

// The detail is a summary worked out when the page is built, so a later change of the preset shows
// up with the next build.
MenuRow submenu(std::string_view label, std::string_view id, String detail, std::string_view help) {
  MenuRow r = row(label, RowValue::submenu(), id, help);
  r.detail = std::move(detail);
  return r;
}

// The target is used twice: to find the preset all rows show, and as the selected index of the
// first row. The order of kEditTargetNames must therefore match the numbers preset_for_target
// understands.
Vec<MenuRow> root_rows(const ModState& s, std::uint8_t target) {
  const TiePreset& p = preset_for_target(s.wardrobe, target, s.current_is_lucia);
  Vec<MenuRow> rows;
  // One place for each row below: six value rows and five submenus.
  rows.reserve(11);

  Vec<String> targets;
  for (std::string_view t : kEditTargetNames) targets.push_back(korvex::to_string(t));
  MenuRow t = choice("Editing Target", std::move(targets), target, "target",
                     "Choose Jason, Lucia, Current Player, or Nearest NPC.");
  // Targets 0 and 3 depend on the running game, so the row tells whose preset target 0 means now
  // and whether an NPC is bound for target 3. The other targets get no detail.
  if (target == 0) t.detail = korvex::format("Active: {}", s.current_is_lucia ? "Lucia" : "Jason");
  if (target == 3) t.detail = korvex::to_string(s.npc_bound ? "NPC Bound" : "No NPC");
  rows.push_back(std::move(t));

  rows.push_back(tie_row(
      row("Wear Tie", RowValue::toggle(p.enabled), "enabled", "Toggle the tie on or off for the selected target.")));
  rows.push_back(tie_row(choice("Wear Style (Tie Knot)", names_of<kKnotStyleCount>(kKnotStyles),
                                static_cast<std::uint64_t>(p.knot_style), "knot_style",
                                "Change the sculpted tie knot (Four-in-Hand, Windsor, Eldredge, Trinity, Loosened, "
                                "Bow, Bolo).")));
  rows.push_back(tie_row(choice("Tie Style", names_of<kTieTypeCount>(kTieTypes), static_cast<std::uint64_t>(p.type),
                                "tie_type", "Select one of 8 sculpted 3D tie silhouettes.")));
  Vec<String> widths;
  for (std::string_view w : kWidthPresetNames) widths.push_back(korvex::to_string(w));
  MenuRow w =
      tie_row(choice("Width Preset", std::move(widths), static_cast<std::uint64_t>(classify_width(p.width)),
                     "width_preset", "Quick Skinny / Classic / Wide tie widths (fine-tune in Geometry & Fit)."));
  // The width is a free number that the fit page also sets, so the choice can only show the class
  // it falls in; the detail gives the actual factor, for example 1.05x.
  w.detail = korvex::format("{:.2}x", p.width);
  rows.push_back(std::move(w));
  rows.push_back(tie_row(choice("Mode", names_of<kTieModeCount>(kTieModes), static_cast<std::uint64_t>(p.mode), "mode",
                                "Switch between Custom 3D Ties and Native GTA VI Wardrobe Neckwear.")));

  rows.push_back(submenu("Geometry & Collar Fit", "sub_fit", korvex::format("W {:.2}x / L {:.2}x", p.width, p.length),
                         "Live sliders for Width, Length, Knot Scale, Forward/Up offsets, and Tilt."));
  // The custom colour has a display name of its own outside the swatch table, so it is sorted out
  // before the table is asked.
  const std::string_view swatch = p.color == kCustomColor ? kCustomColorDisplayName : swatch_display_name(p.color);
  rows.push_back(submenu("Colors, Patterns & Fabrics", "sub_style",
                         korvex::format("{} / {}", swatch, display_name(p.pattern)),
                         "16 curated colors, custom Primary/Accent RGB, 9 patterns, and 4 fabric finishes."));
  // An empty name means that no custom texture is chosen.
  rows.push_back(submenu("Custom Textures (mods/ties/)", "sub_tex",
                         p.custom_tex.empty() ? korvex::to_string("None") : p.custom_tex,
                         "Load your own PNG, JPG, BMP, or TGA fabric texture from mods/ties/."));
  rows.push_back(submenu("Native GTA VI Wardrobe", "sub_native", korvex::format("{} items", kNeckwearCount),
                         "Browse and equip GTA VI's built-in neck gaiters, chokers, chains & scarves."));
  rows.push_back(submenu("Nearest NPC & Settings", "sub_npc", {},
                         "Equip or remove ties on the nearest NPC, auto-reapply, and save presets."));
  return rows;
}

// The member pointer ties a table entry to the preset field it shows, so one loop can build all
// the sliders. A new float field needs only a new entry here and a larger reservation in fit_rows.
struct Slider {
  std::string_view label;
  std::string_view id;
  float TiePreset::*field;
  float min, max, step;
  std::string_view help;
};

// Minimum, maximum and step follow the member pointer, in the unit of the field itself. Width, for
// example, runs from 0.55 to 1.60 in 21 steps of 0.05, and tilt from -20 to 25 in 45 steps of 1.
constexpr Slider kFitSliders[] = {
    {"Tie Width", "width", &TiePreset::width, 0.55f, 1.60f, 0.05f,
     "Scale tie width from Skinny (0.55x) to Extra Wide (1.60x)."},
    {"Tie Length", "length", &TiePreset::length, 0.70f, 1.30f, 0.05f, "Scale tie blade length (0.70x to 1.30x)."},
    {"Knot Scale", "knot_scale", &TiePreset::knot, 0.70f, 1.45f, 0.05f, "Scale knot size (0.70x to 1.45x)."},
    {"Forward / Back (cm)", "off_fwd", &TiePreset::offset_fwd, -4.0f, 6.0f, 0.25f,
     "Nudge tie forward or back to sit flush on any shirt or jacket."},
    {"Up / Down (cm)", "off_up", &TiePreset::offset_up, -6.0f, 6.0f, 0.25f, "Adjust vertical collar placement."},
    {"Collar Tilt (deg)", "tilt", &TiePreset::tilt, -20.0f, 25.0f, 1.0f,
     "Pitch tie blade forward or back over the chest."},
};

Vec<MenuRow> fit_rows(const TiePreset& p) {
  Vec<MenuRow> rows;
  // Six sliders and the reset row.
  rows.reserve(7);
  // The preset's value goes to the row as it is; this loop does not clamp it to the slider's
  // range.
  for (const Slider& s : kFitSliders) {
    // The single-precision values, widened: a step of 0.05 arrives as 0.05000000074505806.
    MenuRow r = korvex::with_help(korvex::new_float_row(s.label, static_cast<double>(p.*s.field), s.min, s.max, s.step),
                                  s.help);
    r.id = s.id;
    rows.push_back(tie_row(std::move(r)));
  }
  // An action row holds no value, so it does not go through tie_row.
  rows.push_back(row("Reset Fit to Defaults", RowValue::action(), "reset_fit",
                     "Restore calibrated anatomical fit for this protagonist."));
  return rows;
}

Vec<MenuRow> style_rows(const TiePreset& p) {
  Vec<MenuRow> rows;
  // Three choices and six colour channels.
  rows.reserve(9);
  Vec<String> swatches = names_of<kSwatchCount>(kSwatches);
  // The custom entry goes last, at index kSwatchCount. As p.color is passed on as the selected
  // index, this relies on kCustomColor having that same value.
  swatches.push_back(korvex::to_string(kCustomColorDisplayName));
  rows.push_back(tie_row(choice("Color Swatch", std::move(swatches), p.color, "color_swatch",
                                "16 curated silk & Vice City swatches plus Custom RGB.")));
  rows.push_back(tie_row(choice("Pattern", names_of<kPatternCount>(kPatterns), static_cast<std::uint64_t>(p.pattern),
                                "pattern", "9 procedural fabric patterns or Custom Texture.")));
  rows.push_back(
      tie_row(choice("Fabric Finish", names_of<kFinishCount>(kFinishes), static_cast<std::uint64_t>(p.finish), "finish",
                     "Silk Sheen, Matte Wool, Satin Gloss, or Textured Knit.")));
  struct Channel {
    std::string_view label, id;
    std::uint8_t value;
  };
  // The values are copies of the preset's bytes, taken when the page is built; the ids are what
  // separates the six otherwise equal sliders.
  const Channel channels[] = {
      {"Primary Red", "pr", p.primary_rgb[0]},  {"Primary Green", "pg", p.primary_rgb[1]},
      {"Primary Blue", "pb", p.primary_rgb[2]}, {"Accent Red", "ar", p.accent_rgb[0]},
      {"Accent Green", "ag", p.accent_rgb[1]},  {"Accent Blue", "ab", p.accent_rgb[2]},
  };
  // The step of 8 does not divide the range: counted from 0, 31 steps give 248, so 255 lies off
  // that grid.
  for (const Channel& c : channels)
    rows.push_back(tie_row(row(c.label, RowValue::int_slider(c.value, 0, 255, 8), c.id, {})));
  return rows;
}

Vec<MenuRow> texture_rows(const ModState& s, const TiePreset& p) {
  Vec<MenuRow> rows;
  // Two fixed rows plus one per file, or plus the placeholder when there is none: no files give 3,
  // five files give 7.
  rows.reserve(2 + (s.textures.empty() ? 1 : s.textures.size()));
  rows.push_back(row("Refresh mods/ties/ Folder", RowValue::action(), "tex_refresh",
                     "Scan <game>/mods/ties/ for .png, .jpg, .bmp, and .tga textures."));
  rows.push_back(
      row("Clear Custom Texture", RowValue::action(), "tex_clear", "Switch back to procedural silk patterns."));
  for (const String& name : s.textures) {
    MenuRow r = row(name, RowValue::action(), std::nullopt, "Apply this image file as the tie fabric texture.");
    // The whole name must match. When the preset names a file that is not in the scanned list, no
    // row is marked, though the preset keeps the name.
    r.marker = name == p.custom_tex ? 1 : 0;
    rows.push_back(std::move(r));
  }
  // The placeholder has the same form as a file row, an action without an id, so its label must
  // not be taken for a file name.
  if (s.textures.empty())
    rows.push_back(row("(No textures found in mods/ties/)", RowValue::action(), std::nullopt,
                       "Drop any PNG, JPG, BMP, or TGA file into <game>/mods/ties/ and press Refresh."));
  return rows;
}

Vec<MenuRow> native_rows(const TiePreset& p) {
  Vec<MenuRow> rows;
  rows.reserve(1 + kNeckwearCount);
  rows.push_back(row("Remove Native Neckwear", RowValue::action(), "native_remove",
                     "Take off the currently equipped native GTA VI neckwear piece."));
  for (const NeckwearItem& item : kNeckwear) {
    MenuRow r = row(neckwear_label(item.item), RowValue::action(), std::nullopt,
                    "Equip this native GTA VI 1.0.2.1 wardrobe neckwear piece.");
    // The item number in hexadecimal, padded with zeros to eight digits: 0x1A2B shows as 00001A2B.
    r.detail = korvex::format("{:08X}", item.item);
    // Marks the item stored in the preset, not what the ped is wearing: the mark stays when the
    // mode is Custom or the tie is off.
    r.marker = item.item == p.native_item ? 1 : 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Takes no preset, because its one value belongs to the wardrobe as a whole; the page is the same
// for each editing target.
Vec<MenuRow> npc_rows(const ModState& s) {
  Vec<MenuRow> rows;
  rows.reserve(4);
  rows.push_back(row("Equip Current Tie on Nearest NPC", RowValue::action(), "npc_equip",
                     "Copies your active tie preset onto the closest NPC within 15m."));
  rows.push_back(row("Remove Tie from Nearest NPC", RowValue::action(), "npc_remove",
                     "Removes any custom or native tie from the tracked NPC."));
  // Not a preset field, but it too is read from the wardrobe, so it gets the same mark as the tie
  // values.
  rows.push_back(tie_row(row("Auto-Reapply on Protagonist Switch", RowValue::toggle(s.wardrobe.auto_reapply),
                             "auto_reapply", "Automatically swap between Jason's and Lucia's saved tie presets.")));
  rows.push_back(row("Save All Presets Now", RowValue::action(), "save_now",
                     "Write Jason, Lucia, and NPC presets to settings.toml."));
  return rows;
}

}  // namespace

// Builds the page anew on each call and only reads the state. The rows are made for the wearer
// that target stands for at this moment, so target 0 can give other values after a protagonist
// switch.
MenuPage build_menu_page(std::uint32_t number, const ModState& s, std::uint8_t target) {
  const TiePreset& p = preset_for_target(s.wardrobe, target, s.current_is_lucia);
  Vec<MenuRow> rows;
  switch (number) {
    case kRootPage:
      rows = root_rows(s, target);
      break;
    case kFitPage:
      rows = fit_rows(p);
      break;
    case kStylePage:
      rows = style_rows(p);
      break;
    case kTexturePage:
      rows = texture_rows(s, p);
      break;
    case kNativePage:
      rows = native_rows(p);
      break;
    case kNpcPage:
      rows = npc_rows(s);
      break;
    // An unknown number is no error: it gives a page with that number, no rows and an empty title.
    default:
      break;
  }
  // The lower bound is needed because number is unsigned: for 0 the subtraction would wrap to
  // 4294967295 and index far outside the six titles.
  const std::string_view title = number >= 1 && number <= 6 ? kPageTitles[number - 1] : std::string_view();
  return korvex::new_page(number, title, std::move(rows));
}

}  // namespace neckties
