// The menu's per-frame view: building the ten values of an open 11-row page and comparing them
// with the last view the movie accepted (the steady state: nothing changed, no movie call).
#include <benchmark/benchmark.h>

#include "framework/src/menu/view.h"

namespace {

// The second page gets one choice row, one toggle, three float rows, one slider, one action and
// four submenu rows: 1 + 1 + 3 + 1 + 1 + 4 = 11.
korvex::Menu eleven_row_menu() {
  using namespace korvex;
  Menu m;
  m.prefix = "menu:";
  m.state.pages.push_back(new_page(1, "Neckties & Bow Ties", {new_row("Fit", RowValue::submenu())}));
  Vec<MenuRow> rows;
  rows.push_back(new_choice_row("Editing Target", {"Current Player", "Jason", "Lucia", "Nearest NPC"}, 0));
  rows.push_back(new_row("Wear Tie", RowValue::toggle(true)));
  for (const char* label : {"Tie Width", "Tie Length", "Knot Scale"})
    rows.push_back(new_float_row(label, 1.0, 0.55, 1.6, static_cast<double>(0.05f)));
  rows.push_back(new_row("Primary Red", RowValue::int_slider(128, 0, 255, 8)));
  rows.push_back(new_row("Reset Fit to Defaults", RowValue::action()));
  for (const char* label : {"Colors", "Textures", "Wardrobe", "Nearest NPC & Settings"})
    rows.push_back(new_row(label, RowValue::submenu()));
  for (MenuRow& r : rows) r.help = "Scale tie width from Skinny (0.55x) to Extra Wide (1.60x).";
  // Index 2 is "Tie Width", after the choice row and the toggle. Its id has to equal the binding's
  // row_key below, and it is set here because the rows are moved into the page next.
  rows[2].id = "width";
  MenuPage page = new_page(2, "Geometry & Collar Fit", std::move(rows));
  // Highlights the same row that carries the binding.
  page.selected = 2;
  m.state.pages.push_back(std::move(page));
  RowBinding b;
  b.page_key = "menu:p2";
  b.row_key = "width";
  b.keys = KeyChord::make(kKeyF1 + 4, true);
  m.bindings.push_back(b);
  return m;
}

void BM_MenuViewUnchanged(benchmark::State& state) {
  const korvex::Menu menu = eleven_row_menu();
  korvex::ViewStyle style;
  style.bind_key = korvex::KeyChord::make(korvex::kKeyInsert);
  style.binding_offered = true;
  style.close_key = korvex::KeyChord::make(korvex::kKeyF1 + 6);
  const korvex::StringTable strings = korvex::StringTable::for_language(0);
  korvex::ViewBuilder builder;
  korvex::MenuView last, next;
  // The baseline is built once from the inputs the loop uses and is not touched again, so each
  // comparison is between equal views and can't stop early at a difference. Both views live
  // outside the loop, so their construction isn't timed.
  builder.build(menu, style, strings, last);
  for (auto _ : state) {
    builder.build(menu, style, strings, next);
    benchmark::DoNotOptimize(korvex::same_view(next, last));
  }
}
BENCHMARK(BM_MenuViewUnchanged);

}  // namespace
