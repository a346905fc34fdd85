/*
 * Builds the texts a menu shows from its state: title, search, position, rows, help, path and key
 * hints. The builder keeps the translated texts of one language and refills the caller's view in
 * place, so repeated builds can reuse its strings. Rows and hints become single strings in which
 * tabs and line feeds are separators, so text from the mod passes through `append_clean` on its
 * way in. A comparison of two views tells whether anything shown, or any row behind it, differs.
 */
#include "framework/src/menu/view.h"

#include <charconv>

#include "framework/src/menu/navigation.h"
#include "framework/src/menu/upper.h"
#include "framework/src/menu/values.h"

namespace korvex {
namespace {

// The largest 64-bit number has 20 digits, so the buffer always suffices and `ec` needs no test.
void append_number(String& out, std::uint64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void set_clean(String& out, std::string_view text) {
  out.clear();
  append_clean(out, text);
}

// One hint: "~" when dimmed, then the template with {keys} (and {clear}) filled, cleaned.
class HintWriter {
 public:
  HintWriter(String& out, String& scratch) : out_(out), scratch_(scratch) {}
  // The next hint starts a new line instead of following a tab. Before the first hint this changes
  // nothing, as `any_` is still off.
  void group() { group_started_ = false; }
  void add(std::string_view tmpl, std::string_view keys, bool dimmed, std::string_view clear = {}) {
    // Two hints, a group break and a third hint come out as first, tab, second, line feed, third.
    if (group_started_)
      out_ += '\t';
    else if (any_)
      out_ += '\n';
    group_started_ = true;
    any_ = true;
    if (dimmed) out_ += '~';
    // Cleared before `keys` is read, so `keys` must not be a view of this same string.
    scratch_.clear();
    const TextArg args[] = {{"keys", keys}, {"clear", clear}};
    append_placeholders(scratch_, tmpl, args);
    append_clean(out_, scratch_);
  }

 private:
  String& out_;
  String& scratch_;
  bool group_started_ = false;
  bool any_ = false;
};

// Compares the fields that `copy_row` copies, and the key text. A field added there must be added
// here too, or a change in it alone would leave two views counted as the same.
bool same_row(const ViewRow& a, const ViewRow& b) {
  const MenuRow& x = a.row;
  const MenuRow& y = b.row;
  return x.value == y.value && x.label == y.label && x.detail == y.detail && x.help == y.help &&
         x.options == y.options && x.id == y.id && x.marker == y.marker && x.wraps == y.wraps &&
         x.no_remember == y.no_remember && x.status == y.status && a.key_text == b.key_text;
}

// Copies `from` into `to` reusing `to`'s storage.
void copy_row(MenuRow& to, const MenuRow& from) {
  to.label.assign(from.label);
  to.detail.assign(from.detail);
  to.help.assign(from.help);
  // Resized only when the count differs; the strings already there keep their buffers.
  if (to.options.size() != from.options.size()) to.options.resize(from.options.size());
  for (std::size_t i = 0; i < from.options.size(); ++i) to.options[i].assign(from.options[i]);
  to.value = from.value;
  to.id = from.id;
  to.marker = from.marker;
  to.wraps = from.wraps;
  to.no_remember = from.no_remember;
  to.status = from.status;
}

}  // namespace

void append_clean(String& out, std::string_view text) {
  // Clean runs are appended whole; a tab, line feed or carriage return becomes a space, any
  // other control character is dropped.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because bytes of multi-byte UTF-8 characters are 0x80 and above; as a signed char
    // they would be negative and be dropped as control characters.
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u != 0x7F) continue;
    // "a", tab, "b", 0x01, "c" becomes "a bc": the run before each control byte is copied, and the
    // next run starts after it.
    out.append(text.data() + start, i - start);
    if (u == '\t' || u == '\n' || u == '\r') out += ' ';
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

bool same_view(const MenuView& a, const MenuView& b) {
  if (a.title != b.title || a.search != b.search || a.position != b.position || a.rows != b.rows ||
      a.highlight != b.highlight || a.help != b.help || a.search_label != b.search_label ||
      a.no_matches != b.no_matches || a.path != b.path || a.hints != b.hints || a.visible.size() != b.visible.size())
    return false;
  // The sizes were found equal above, so one index is good for both lists.
  for (std::size_t i = 0; i < a.visible.size(); ++i)
    if (!same_row(a.visible[i], b.visible[i])) return false;
  return true;
}

void ViewBuilder::load_texts(const StringTable& s) {
  Texts& t = texts_;
  // `build` compares this with the language of its string table to decide whether to load again.
  t.language = s.language();
  t.on = s.translate("menu.on");
  t.off = s.translate("menu.off");
  t.unavailable = s.translate("menu.status.unavailable");
  t.experimental = s.translate("menu.status.experimental");
  t.locked = s.translate("menu.status.locked");
  t.search = s.translate("menu.search");
  t.no_matches = s.translate("menu.no_matches");
  // Upper-cased once per load, since the path line begins with it on every build.
  t.home_upper = to_upper(s.translate("menu.home"));
  t.navigate = s.translate("menu.hint.navigate");
  t.page = s.translate("menu.hint.page");
  t.adjust = s.translate("menu.hint.adjust");
  t.back = s.translate("menu.hint.back");
  t.select = s.translate("menu.hint.select");
  t.open = s.translate("menu.hint.open");
  t.toggle = s.translate("menu.hint.toggle");
  t.next = s.translate("menu.hint.next");
  t.unlock = s.translate("menu.hint.unlock");
  t.bind = s.translate("menu.hint.bind");
  t.bind_hold = s.translate("menu.hint.bind_hold");
  t.unbind = s.translate("menu.hint.unbind");
  t.unbind_hold = s.translate("menu.hint.unbind_hold");
  t.close = s.translate("menu.hint.close");
  t.close_hold = s.translate("menu.hint.close_hold");
  t.filter = s.translate("menu.hint.filter");
  t.text = s.translate("menu.hint.text");
  t.erase = s.translate("menu.hint.erase");
  t.capture_keys = s.translate("menu.hint.capture_keys");
  t.capture_pad = s.translate("menu.hint.capture_pad");
  t.cancel = s.translate("menu.hint.cancel");
  t.remove = s.translate("menu.hint.remove");
  t.bind_keys = s.translate("menu.bind.keys");
  t.bind_pad = s.translate("menu.bind.pad");
}

// Returns false, with `out` left as it was, when the menu is closed or its top page is custom;
// otherwise every part of `out` is set afresh, since it may still hold the view of another page.
bool ViewBuilder::build(const Menu& menu, const ViewStyle& style, const StringTable& strings, MenuView& out) {
  const MenuState& st = menu.state;
  // `top()` needs a page on the stack, so `open()` is tested first.
  if (!st.open() || st.top().custom) return false;
  if (texts_.language != strings.language()) load_texts(strings);
  const Texts& t = texts_;
  const MenuPage& page = st.top();
  const bool unlocked = st.experimental_unlocked;
  const std::uint32_t n = static_cast<std::uint32_t>(page.rows.size());
  // The highlight and the window as the page logic keeps them, made safe for any page.
  const std::uint32_t sel = n == 0 ? 0 : (page.selected < n ? page.selected : n - 1);
  // Gets the clamped highlight, not `page.selected`. The differences `n - top` and `sel - top`
  // below are unsigned and need a top that is not beyond the highlight.
  const std::uint32_t top = window_top(n, sel, page.scroll_top);
  const MenuRow* row = n == 0 ? nullptr : &page.rows[sel];
  const bool pad = style.controller;
  const bool ps = style.buttons == ButtonStyle::PlayStation;
  const std::optional<BindCapture>& capture = menu.capture;

  // 0 title, 1 search.
  out.title.clear();
  // Cleaned first, then upper-cased, because `append_upper` lets control characters through.
  scratch_.clear();
  append_clean(scratch_, page.title);
  append_upper(out.title, scratch_);
  if (page.search) {
    // Made only when absent, so that a string already there keeps its buffer.
    if (!out.search) out.search.emplace();
    set_clean(*out.search, *page.search);
  } else {
    out.search.reset();
  }
  // 2 position.
  out.position.clear();
  // Counted from 1 for the player: index 11 of 25 rows reads "12 / 25", and an empty page reads "0
  // / 0".
  append_number(out.position, n == 0 ? 0 : sel + 1);
  out.position += " / ";
  append_number(out.position, n);

  // 3 rows, with the rows they were made from.
  const std::uint32_t shown = n - top < kWindowRows ? n - top : kWindowRows;
  if (out.visible.size() != shown) out.visible.resize(shown);
  out.rows.clear();
  for (std::uint32_t k = 0; k < shown; ++k) {
    const MenuRow& r = page.rows[top + k];
    ViewRow& v = out.visible[k];
    copy_row(v.row, r);
    v.key_text.clear();
    const bool capturing = capture && binding_names_capture(*capture, menu.prefix, page, r);
    // A row waiting for its new key shows dots in place of the binding it may already have.
    if (capturing) {
      v.key_text = "...";
    } else {
      // The first binding that names the row supplies the text; later ones are not shown.
      for (const RowBinding& b : menu.bindings)
        if (binding_names(b, menu.prefix, page, r)) {
          append_binding_text(v.key_text, b, style.buttons);
          break;
        }
    }
    if (k > 0) out.rows += '\n';
    // A row's line has six fields with tabs between them: kind, label, value or detail, marker,
    // status, key text. An empty field keeps its tab, so the places hold. A Toggle that is on,
    // labelled "Fog", with nothing else set gives "1", tab, "Fog", tab, tab, "0", tab, tab.
    switch (r.kind()) {
      case RowKind::Action:
        out.rows += 'a';
        break;
      case RowKind::Submenu:
        out.rows += 's';
        break;
      case RowKind::Toggle:
        out.rows += r.value.on ? '1' : '0';
        break;
      default:
        out.rows += 'v';
        break;
    }
    out.rows += '\t';
    // A tab or line feed left in the label would shift the fields or split the row.
    append_clean(out.rows, r.label);
    out.rows += '\t';
    // A Toggle's state is already in the kind field, so its third field holds the detail alone, as
    // for Action and Submenu rows.
    if (r.is_value_row() && r.kind() != RowKind::Toggle) {
      scratch_.clear();
      append_value_text(scratch_, r, t.on, t.off);
      append_clean(out.rows, scratch_);
      if (!r.detail.empty()) {
        out.rows += ' ';
        append_clean(out.rows, r.detail);
      }
    } else {
      append_clean(out.rows, r.detail);
    }
    out.rows += '\t';
    out.rows += r.marker != 0 ? '1' : '0';
    out.rows += '\t';
    // An experimental row is "e" once unlocked and "x" while locked; a row with neither status
    // leaves the field empty.
    if (r.status == RowStatus::Unavailable)
      out.rows += 'u';
    else if (r.status == RowStatus::Experimental)
      out.rows += unlocked ? 'e' : 'x';
    out.rows += '\t';
    append_clean(out.rows, v.key_text);
  }
  // 4 highlight.
  out.highlight = n == 0 ? -1 : static_cast<std::int32_t>(sel - top);

  // 5 help.
  out.help.clear();
  // While a key is being captured, the help line says what to press, and the row's own help and
  // status give way.
  if (capture) {
    scratch_.clear();
    const TextArg args[] = {{"label", capture->label}};
    append_placeholders(scratch_, capture->pad ? t.bind_pad : t.bind_keys, args);
    append_clean(out.help, scratch_);
  } else if (row != nullptr) {
    append_clean(out.help, row->help);
    const String* status = nullptr;
    if (row->status == RowStatus::Unavailable)
      status = &t.unavailable;
    else if (row->status == RowStatus::Experimental)
      status = unlocked ? &t.experimental : &t.locked;
    if (status != nullptr && !status->empty()) {
      if (!out.help.empty()) out.help += ' ';
      append_clean(out.help, *status);
    }
  }
  // 6, 7 labels.
  set_clean(out.search_label, t.search);
  set_clean(out.no_matches, t.no_matches);
  // 8 path.
  out.path.clear();
  append_clean(out.path, t.home_upper);
  // The root page stands as the home text, so titles start at index 1: three open pages give home,
  // the second title and the third.
  for (std::size_t p = 1; p < st.pages.size(); ++p) {
    out.path += " > ";
    scratch_.clear();
    append_clean(scratch_, st.pages[p].title);
    append_upper(out.path, scratch_);
  }

  // 9 hints.
  out.hints.clear();
  // The writer gets its own scratch string because key names are built in `scratch_` and passed to
  // it as views.
  HintWriter hints(out.hints, scratch2_);
  // Capture has its own hints; those for moving and for the row are left out by the early return.
  if (capture) {
    hints.add(capture->pad ? t.capture_pad : t.capture_keys, {}, false);
    hints.group();
    hints.add(t.cancel, capture->pad ? (ps ? "Circle" : "B") : "Esc", false);
    hints.add(t.remove, capture->pad ? (ps ? "Square" : "X") : "Del", false);
    return true;
  }
  const bool usable = row != nullptr && row_usable(*row, unlocked);
  // With text in the field Backspace erases instead of going back, so this decides both the back
  // hint and whether the erase hint is dimmed.
  const bool field_text = page.search && !page.search->empty();
  // Group 1: moving.
  hints.add(t.navigate, pad ? "D-Pad" : "Up/Down", false);
  // Paging is offered only when the rows don't all fit in the window.
  if (n > kWindowRows) {
    scratch_.clear();
    if (pad) {
      scratch_ += button_display_name(kButtonLB, style.buttons);
      scratch_ += '/';
      scratch_ += button_display_name(kButtonRB, style.buttons);
    } else {
      scratch_ += "PgUp/PgDn";
    }
    hints.add(t.page, scratch_, false);
  }
  // Toggle rows are left out because `adjust_value` does not step them.
  const bool adjustable = row != nullptr && row->is_value_row() && row->kind() != RowKind::Toggle && usable;
  // Dimmed rather than dropped, so the hints after it keep their places as the highlight moves.
  hints.add(t.adjust, "Left/Right", !adjustable);
  hints.add(t.back, pad ? (ps ? "Circle" : "B") : (field_text ? "Esc" : "Esc/Backspace"), false);
  // Group 2: the row.
  hints.group();
  const std::string_view select_keys = pad ? (ps ? "Cross" : "A") : "Enter";
  if (row == nullptr) {
    hints.add(t.select, select_keys, true);
  } else if (row->status == RowStatus::Unavailable) {
    hints.add(t.select, select_keys, true);
  } else if (row->status == RowStatus::Experimental && !unlocked) {
    // Not dimmed: Select does work on a locked row, as the way to unlock it.
    hints.add(t.unlock, select_keys, false);
  } else {
    switch (row->kind()) {
      case RowKind::Action:
        hints.add(t.select, select_keys, false);
        break;
      case RowKind::Submenu:
        hints.add(t.open, select_keys, false);
        break;
      case RowKind::Toggle:
        hints.add(t.toggle, select_keys, false);
        break;
      default:
        hints.add(t.next, select_keys, false);
        break;
    }
  }
  // Also guards the dereference of `bind_key` below, which a keyboard style may leave unset.
  const bool bind_configured = pad ? style.bind_button != 0 : style.bind_key.has_value();
  if (style.binding_offered && bind_configured) {
    scratch_.clear();
    if (pad)
      scratch_ += button_display_name(style.bind_button, style.buttons);
    else
      append_key_chord(scratch_, *style.bind_key);
    // A Submenu row has no value or action to put on a key, so its bind hint is dimmed.
    const bool bindable = row != nullptr && row->kind() != RowKind::Submenu && usable;
    hints.add(pad ? t.bind_hold : t.bind, scratch_, !bindable);
    bool on_key = false;
    if (row != nullptr)
      for (const RowBinding& b : menu.bindings)
        if (binding_names(b, menu.prefix, page, *row)) on_key = true;
    // `scratch_` still holds the bind key's name, which the unbind hint shares; it lights up only
    // when a binding names this row.
    hints.add(pad ? t.unbind_hold : t.unbind, scratch_, !on_key, pad ? (ps ? "Square" : "X") : "Del");
  }
  if (pad) {
    if (style.close_chord != 0) {
      scratch_.clear();
      append_pad_chord_hint(scratch_, style.close_chord, style.buttons);
      hints.add(style.close_hold ? t.close_hold : t.close, scratch_, false);
    }
  } else if (style.close_key && !(page.search && chord_types_character(*style.close_key))) {
    // Reached without a text field, or with a close key that types no character. Otherwise the key
    // belongs to the field, and no close hint is given.
    scratch_.clear();
    append_key_chord(scratch_, *style.close_key);
    hints.add(t.close, scratch_, false);
  }
  // Group 3: the text field (keyboard only).
  if (!pad && page.search) {
    hints.group();
    // The prompt and the filter share one field; the page number tells which wording fits.
    hints.add(page.number == kPromptPageNumber ? t.text : t.filter, {}, false);
    hints.add(t.erase, "Backspace", !field_text);
  }
  return true;
}

}  // namespace korvex
