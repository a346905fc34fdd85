/*
 * Puts a one-line text question on a menu's own page stack. Showing it replaces the stack with a
 * single page and keeps the answer handler in the menu; each key then goes through the shared page
 * logic, whose events either rebuild the rows or end the prompt. An ending takes the handler out
 * of the menu and empties the stack before it calls the handler, which may therefore open
 * something new.
 */
#include "framework/src/menu/prompt.h"

#include "framework-rt/src/log/log.h"
#include "framework/src/i18n/strings.h"
#include "framework/src/menu/menu.h"
#include "framework/src/runtime/runtime.h"

namespace korvex {
namespace {

Vec<MenuRow> prompt_rows(std::string_view text) {
  const StringTable strings = StringTable::current();
  Vec<MenuRow> rows;
  MenuRow ok =
      with_help(new_row(strings.translate("prompt.ok"), RowValue::action()), strings.translate("prompt.enter_accepts"));
  ok.detail = to_string(text);
  rows.push_back(std::move(ok));
  rows.push_back(with_help(new_row(strings.translate("prompt.cancel"), RowValue::action()),
                           strings.translate("prompt.escape_cancels")));
  return rows;
}

}  // namespace

bool show_text_prompt(RunContext& ctx, Menu& menu, std::string_view question, std::string_view initial,
                      PromptAnswer answer) {
  std::string_view refusal;
  if (menu.state.open() && !menu.unseen)
    refusal = "the mod's menu is open";
  else if (menu.unsupported)
    refusal = "the menu can't be shown";
  if (!refusal.empty()) {
    log("text prompt `{}`: not shown, {}", question, refusal);
    return false;
  }
  if (menu.state.open()) close_menu(ctx, menu);  // an unseen walk left open
  menus_changed(ctx.runtime.menu_progress.settled);
  MenuPage page = new_page(kPromptPageNumber, question, prompt_rows(initial));
  page.search = to_string(initial);
  menu.state.pages.clear();
  menu.state.notice.reset();
  menu.state.pending.reset();
  menu.state.arm = UnlockArm{};
  menu.state.pages.push_back(std::move(page));
  menu.prompt = TextPrompt{to_string(question), std::move(answer)};
  menu.unseen = false;
  menu.openings += 1;
  return true;
}

void end_prompt(RunContext& ctx, Menu& menu, std::optional<String> text) {
  if (!menu.prompt) return;
  // Moved out and cleared before the handler runs: a second ending from inside it finds no prompt
  // and returns, and pages the handler puts up are not wiped by the clearing below.
  TextPrompt prompt = std::move(*menu.prompt);
  menu.prompt.reset();
  menu.state.pages.clear();
  menu.state.notice.reset();
  menus_changed(ctx.runtime.menu_progress.settled);
  if (!prompt.answer) return;
  Status s = prompt.answer(ctx, std::move(text));
  if (s.is_error()) log("text prompt: the answer's handler failed: {}", s.error().display());
}

void prompt_key(RunContext& ctx, Menu& menu, MenuKey key, bool repeat) {
  MenuState& st = menu.state;
  if (!menu.prompt || !st.open()) return;
  std::optional<MenuEvent> event = page_logic(st, key, repeat, StringTable::current());
  if (!event) {
    show_notice(st);
    return;
  }
  switch (event->kind) {
    case MenuEventKind::SearchChanged:
      // The OK row shows the text as its detail, so the rows are built anew after each edit.
      replace_rows(st.top(), prompt_rows(event->text));
      break;
    case MenuEventKind::Activated:
      // Row 0 is OK because `prompt_rows` pushes it first. `value_or` copies the text out of the
      // page, which `end_prompt` then destroys.
      if (event->row == 0)
        end_prompt(ctx, menu, st.top().search.value_or(String()));
      else
        end_prompt(ctx, menu, std::nullopt);
      break;
    case MenuEventKind::MenuClosed:
      // The stack is already empty here; `end_prompt` goes by `menu.prompt`, so the handler still
      // gets its answer.
      end_prompt(ctx, menu, std::nullopt);
      break;
    default:
      break;
  }
  show_notice(st);
}

}  // namespace korvex
