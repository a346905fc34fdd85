#include "framework-rt/src/config/toml.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace korvex {
namespace {

struct Kv {
  std::string key;
  std::string value;
  std::uint32_t line;
  bool operator==(const Kv&) const = default;
};

std::vector<Kv> entries_of(const ConfigEntries& c) {
  std::vector<Kv> out;
  for (const ConfigEntry& e : c.entries) out.push_back({std::string(e.key), std::string(e.value), e.line});
  return out;
}

std::vector<std::string> errors_of(const TomlResult& r) {
  std::vector<std::string> out;
  for (const ConfigError& e : r.errors) out.emplace_back(e.display());
  return out;
}

void PrintTo(const Kv& kv, std::ostream* os) { *os << kv.key << "=" << kv.value << "@" << kv.line; }

// "k = VALUE" reads without an error as the one entry k with the expected text.
struct ValueCase {
  const char* value;
  const char* expected;
};
void expect_values(std::span<const ValueCase> cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.value);
    const TomlResult r = read_toml(std::string("k = ") + c.value);
    ASSERT_TRUE(r.errors.empty()) << errors_of(r)[0];
    ASSERT_EQ(r.config.entries.size(), 1u);
    EXPECT_EQ(std::string(r.config.entries[0].value), c.expected);
  }
}

// Every error text, each on the line it is found on, with the good lines around it kept.
TEST(TomlReader, EveryErrorTextWithItsLine) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"[[tables]]", "arrays of tables (`[[...]]`) are not supported"},
      {"[speech", "section header without `]`"},
      {"[speech] mode = 1", "unexpected text after the section header"},
      {"[a..b]", "bad section name"},
      {"[]", "bad section name"},
      {"[.a]", "bad section name"},
      {"[a b]", "bad section name"},
      {"just words", "expected `key = value`"},
      {"= 5", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"a b = 5", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"a. = 5", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"a..b = 5", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"k\xC3\xA9 = 5", "bad key (use letters, digits, `_`, `-` and `.`)"},
      {"key =", "missing value"},
      {"key = # only a comment", "missing value"},
      {"key = \"a\\qb\"", "unknown escape (use \\\" \\\\ \\n \\t)"},
      {"key = \"ab\\", "unknown escape (use \\\" \\\\ \\n \\t)"},
      {"key = \"abc", "string without a closing `\"`"},
      {"key = 'abc", "string without a closing `'`"},
      {"key = \"abc\" def", "unexpected text after the closing quote"},
      {"key = 'abc' def", "unexpected text after the closing quote"},
      {"key = [1, 2]", "arrays and inline tables are not supported"},
      {"key = {a = 1}", "arrays and inline tables are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("before = 1\n") + c.line + "\nafter = 2\n";
    const TomlResult r = read_toml(text);
    EXPECT_EQ(errors_of(r), std::vector<std::string>{std::string("line 2: ") + c.error});
    EXPECT_EQ(entries_of(r.config), (std::vector<Kv>{{"korvex.before", "1", 1}, {"korvex.after", "2", 3}}));
  }
}

TEST(TomlReader, KeysAndSections) {
  const TomlResult r = read_toml(
      "Speech.Mode = Bubble\n"  // dotted key outside a section: kept as written, lower-cased
      "Width = Wide\n"          // undotted: the framework's own section
      "[Speech]\n"
      "Mode = Subtitle\n"
      "[mod.Tie]\n"
      "Knot.Size = 3\n"
      "[bad..name]\n"  // error: the section stays mod.tie
      "after = x\n"
      "[keys] # comment after a header\n"
      "menu = F5\n");
  EXPECT_EQ(errors_of(r), std::vector<std::string>{"line 7: bad section name"});
  EXPECT_EQ(entries_of(r.config), (std::vector<Kv>{{"speech.mode", "Bubble", 1},
                                                   {"korvex.width", "Wide", 2},
                                                   {"speech.mode", "Subtitle", 4},
                                                   {"mod.tie.knot.size", "3", 6},
                                                   {"mod.tie.after", "x", 8},
                                                   {"keys.menu", "F5", 10}}));
}

TEST(TomlReader, Values) {
  const ValueCase cases[] = {
      {"\"a#b\" # comment", "a#b"},
      {"a#b", "a"},
      {"  spaced out  ", "spaced out"},
      {"'C:\\path\\n'", "C:\\path\\n"},
      {"\"tab\\there\\nline \\\"q\\\" \\\\\"", "tab\there\nline \"q\" \\"},
      {"\"\"", ""},
      {"''", ""},
      {"CaseKept", "CaseKept"},
      {"\"x = y\"", "x = y"},
      {"1 = 2", "1 = 2"},
  };
  expect_values(cases);
}

// A value written as a quoted string that itself holds a quoted (or escaped-quoted) text is read
// again until it stops looking quoted, at most 16 times.
TEST(TomlReader, Unwrapping) {
  const ValueCase cases[] = {
      {R"("\"inner\"")", "inner"},
      {R"("'inner'")", "inner"},
      {R"('"inner"')", "inner"},
      {R"("\"\\\"deep\\\"\"")", "deep"},      // two levels of escaped quotes
      {R"("\\\"inner\\\"")", "inner"},        // starts with a backslash holding \" : wrapped in quotes, read again
      {R"("\"unclosed")", "\"unclosed"},      // the second read fails: kept
      {R"("\"a\" tail")", "\"a\" tail"},      // text after the inner quote: kept
      {R"("\\plain")", "\\plain"},            // a backslash without \" : not read again
      {R"("x\"y\"")", "x\"y\""},              // does not start with a quote
      {R"("'80s' #2.png")", "'80s' #2.png"},  // a comment after the inner quote: kept whole
      {R"("\"a\" # b")", "\"a\" # b"},
      {R"("'a''b'")", "'a''b'"},        // two quoted parts are not one string
      {R"("\\\"a\" x")", "\\\"a\" x"},  // the backslash form with text after the quote
  };
  expect_values(cases);
}

TEST(TomlReader, UnwrappingStopsAfterSixteenRounds) {
  // 20 levels of double-quoted strings, each escaping the one inside it.
  std::string v = "x";
  for (int i = 0; i < 20; ++i) {
    std::string escaped;
    for (char c : v) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    v = "\"" + escaped + "\"";
  }
  const TomlResult r = read_toml("k = " + v);
  ASSERT_TRUE(r.errors.empty());
  // The line read takes one level, unwrapping 16 more: 3 levels remain.
  std::string expected = "x";
  for (int i = 0; i < 3; ++i) {
    std::string escaped;
    for (char c : expected) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    expected = "\"" + escaped + "\"";
  }
  EXPECT_EQ(std::string(r.config.entries[0].value), expected);
}

TEST(TomlReader, LineEndsAndByteOrderMark) {
  const std::string lf = "a = 1\n[s]\nb = \"two\"\n\n# c\nc = 3";
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const TomlResult r1 = read_toml(lf);
  const TomlResult r2 = read_toml(crlf);
  const TomlResult r3 = read_toml("\xEF\xBB\xBF" + crlf);
  EXPECT_EQ(entries_of(r1.config), entries_of(r2.config));
  EXPECT_EQ(entries_of(r1.config), entries_of(r3.config));
  EXPECT_TRUE(r2.errors.empty());
  EXPECT_TRUE(r3.errors.empty());
  EXPECT_EQ(entries_of(r1.config), (std::vector<Kv>{{"korvex.a", "1", 1}, {"s.b", "two", 3}, {"s.c", "3", 6}}));
}

TEST(TomlReader, ErrorLinesCountEveryPhysicalLine) {
  const TomlResult r = read_toml("\n\n# x\n\r\nbad\n");
  EXPECT_EQ(errors_of(r), std::vector<std::string>{"line 5: expected `key = value`"});
}

TEST(ConfigEntries, LookupTakesTheLastEntryIgnoringCase) {
  ConfigEntries c = read_toml("a = 1\n[Speech]\nmode = x\n").config;
  c.append(read_toml("A = 2\nspeech.MODE = y\n").config);
  EXPECT_EQ(c.lookup("korvex.a"), std::optional<std::string_view>("2"));
  EXPECT_EQ(c.lookup("KORVEX.A"), std::optional<std::string_view>("2"));
  EXPECT_EQ(c.lookup("speech.mode"), std::optional<std::string_view>("y"));
  EXPECT_EQ(c.lookup("speech.missing"), std::nullopt);
  EXPECT_EQ(c.lookup("korvex"), std::nullopt);
}

TEST(ConfigEntries, SectionViewReplacesInPlace) {
  const ConfigEntries c = read_toml(
                              "[mod]\nb = 1\na = 2\n[mod.tie]\nwidth = 3\n[other]\nz = 0\n"
                              "[mod]\nb = 4\n[modx]\nq = 1\n")
                              .config;
  const Vec<SectionItem> all = section_view(c, "MOD");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].key, "b");
  EXPECT_EQ(all[0].value, "4");
  EXPECT_EQ(all[0].line, 9u);
  EXPECT_EQ(all[1].key, "a");
  EXPECT_EQ(all[2].key, "tie.width");
  const Vec<SectionItem> direct = section_view(c, "mod", true);
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct[0].key, "b");
  EXPECT_EQ(direct[1].key, "a");

  const Vec<std::string_view> names = section_names(c);
  EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()),
            (std::vector<std::string_view>{"mod", "other", "modx"}));
}

TEST(ConfigEntries, LongInputsStayCheap) {
  // 20,000 distinct keys and 20,000 repeats of one: views and names must not be quadratic.
  std::string text = "[s]\n";
  for (int i = 0; i < 20000; ++i) text += "k" + std::to_string(i) + " = v\nsame = " + std::to_string(i) + "\n";
  const ConfigEntries c = read_toml(text).config;
  const Vec<SectionItem> v = section_view(c, "s");
  ASSERT_EQ(v.size(), 20001u);
  EXPECT_EQ(v[1].key, "same");
  EXPECT_EQ(v[1].value, "19999");
  EXPECT_EQ(section_names(c).size(), 1u);
}

}  // namespace
}  // namespace korvex
