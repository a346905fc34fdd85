// The text prompt in the test mod's menu.
#include <gtest/gtest.h>

#include "framework/src/menu/prompt.h"
#include "tests/framework/menu/menu_fixture.h"

namespace korvex::testing {
namespace {

using K = MenuKey;

// Starts the test mod before each test, so a test can call `ask` at once. Answers pile up in
// `answers` in the order the handler ran, with an empty optional for a prompt that ended without
// text.
class MenuPrompt : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    start();
  }
  // Returns whether the prompt was shown; the answer comes later through the handler. `fail` is
  // captured by value because the handler runs after this call has returned. With `fail` set, the
  // answer is recorded first and then refused, so a failing handler still counts as one answer.
  bool ask(const char* question, const char* initial, std::optional<std::string> fail = std::nullopt) {
    RunContext ctx = context();
    return show_text_prompt(ctx, menu(), question, initial,
                            [this, fail](RunContext&, std::optional<String> text) -> Status {
                              answers.push_back(text ? std::optional<std::string>(std::string(*text)) : std::nullopt);
                              if (fail) return Error::with_text(ErrorKind::Failed, String(*fail));
                              return {};
                            });
  }
  std::vector<std::optional<std::string>> answers;
};

TEST_F(MenuPrompt, ShowsTheQuestionAndAnswersWithTheText) {
  ASSERT_TRUE(ask("Name your tie", "Red"));
  ASSERT_TRUE(state().open());
  EXPECT_EQ(top().number, 165u);
  EXPECT_EQ(top().title, "Name your tie");
  EXPECT_EQ(*top().search, "Red");
  ASSERT_EQ(top().rows.size(), 2u);
  EXPECT_EQ(top().rows[0].label, "OK");
  EXPECT_EQ(top().rows[0].detail, "Red");
  EXPECT_EQ(top().rows[0].help, "Enter accepts");
  EXPECT_EQ(top().rows[1].label, "Cancel");
  EXPECT_EQ(top().rows[1].help, "Escape cancels");
  MenuView v = view();
  EXPECT_EQ(std::string(v.title), "NAME YOUR TIE");
  EXPECT_NE(std::string(v.hints).find("\nType your text\tBackspace: Erase"), std::string::npos);
  // Erase takes the last character of "Red" and the typed " Bow" goes on the end: "Re" + " Bow" =
  // "Re Bow". The OK row's detail must follow the field on every change.
  key(K::Erase);
  type(" Bow");
  EXPECT_EQ(top().rows[0].detail, "Re Bow");
  key(K::Select);
  EXPECT_FALSE(state().open());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], "Re Bow");
  EXPECT_TRUE(mod().events.empty());  // the mod's handler hears nothing of the prompt
  EXPECT_EQ(mod().closed_calls, 0);
}

TEST_F(MenuPrompt, CancelBackAndClosingAnswerWithNoText) {
  struct Case {
    const char* how;
    std::function<void()> act;
  } cases[] = {
      {"Cancel row",
       [&] {
         keys({K::Down, K::Select});
       }},
      {"Back", [&] { key(K::Back); }},
      {"Erase on an empty field", [&] { key(K::Erase); }},
      {"the menu action", [&] { toggle(); }},
  };
  for (const Case& c : cases) {
    // Cleared for every case, so the size of 1 below proves that this way out answered exactly
    // once.
    answers.clear();
    ASSERT_TRUE(ask("Q", ""));
    c.act();
    EXPECT_FALSE(state().open()) << c.how;
    ASSERT_EQ(answers.size(), 1u) << c.how;
    EXPECT_FALSE(answers[0].has_value()) << c.how;
  }
}

TEST_F(MenuPrompt, RefusalsAndAFailingAnswer) {
  // The open menu is the first reason for a refusal. The second toggle closes it again, so that
  // the next refusal can come from `unsupported` alone.
  toggle();
  EXPECT_FALSE(ask("Q", ""));
  EXPECT_EQ(log_lines_with("text prompt `Q`: not shown, the mod's menu is open").size(), 1u);
  toggle();
  menu().unsupported = true;
  EXPECT_FALSE(ask("Q2", ""));
  EXPECT_EQ(log_lines_with("text prompt `Q2`: not shown, the menu can't be shown").size(), 1u);
  menu().unsupported = false;
  ASSERT_TRUE(ask("Q3", "x", "no room"));
  key(K::Select);
  key(K::Select);  // the page is gone: nothing runs twice
  // `answers` is not cleared in this test, so a count of 1 also shows that the two refused prompts
  // never called their handlers.
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(log_lines_with("text prompt: the answer's handler failed: failed: no room").size(), 1u);
}

}  // namespace
}  // namespace korvex::testing
