// The text prompt: a page that asks the player for one line of text, shown in the mod's menu
// while that menu is closed.
//
// The page has number 165, the question as its title, a text field holding the initial text,
// and two Action rows: "OK" (showing the current text, help "Enter accepts") and "Cancel"
// (help "Escape cancels"). Typing and erasing edit the text; OK answers with it; Cancel, Back
// (Escape) or closing the menu answer with no text. The answer handler runs exactly once; its
// error is logged as "text prompt: the answer's handler failed: {}". The mod's own handler
// hears nothing of the prompt. Home thread only.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"
#include "framework/src/menu/navigation.h"
#include "framework/src/runtime/run_context.h"

namespace korvex {

struct Menu;

// Gets the text, or none when the player cancelled.
using PromptAnswer = std::function<Status(RunContext& ctx, std::optional<String> text)>;

struct TextPrompt {
  String question;
  PromptAnswer answer;
};

// Shows the prompt in `menu`; refused (false, with "text prompt `{}`: not shown, {}") while the
// menu is open ("the mod's menu is open") or can't be shown ("the menu can't be shown").
bool show_text_prompt(RunContext& ctx, Menu& menu, std::string_view question, std::string_view initial,
                      PromptAnswer answer);

// One navigation code for an open prompt.
void prompt_key(RunContext& ctx, Menu& menu, MenuKey key, bool repeat);
// Closes the prompt and runs its answer handler with `text`.
void end_prompt(RunContext& ctx, Menu& menu, std::optional<String> text);

}  // namespace korvex
