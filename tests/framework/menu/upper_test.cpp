// Full Unicode upper-casing, checked against Python's str.upper() over every text of the 21
// string tables (upper_cases.txt, written by tools/unicode/upper_cases.py) and a few hand cases.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/src/menu/upper.h"

namespace korvex {
namespace {

std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string upper(std::string_view s) { return std::string(to_upper(s)); }

TEST(MenuUpper, EveryStringTableTextAsPythonUpperCasesIt) {
  std::ifstream file(std::string(KORVEX_SOURCE_DIR) + "/tests/framework/menu/upper_cases.txt");
  ASSERT_TRUE(file.good());
  std::string line;
  std::size_t cases = 0;
  std::set<std::string> languages;
  while (std::getline(file, line)) {
    std::vector<std::string> f;
    std::stringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '\t')) f.push_back(part);
    ASSERT_EQ(f.size(), 4u) << line;
    languages.insert(f[0]);
    EXPECT_EQ(upper(unescape(f[2])), unescape(f[3])) << f[0] << " " << f[1];
    ++cases;
  }
  EXPECT_EQ(languages.size(), 21u);
  EXPECT_EQ(cases, 21u * 68u);
}

TEST(MenuUpper, FullMappingsAndBadBytes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Straße", "STRASSE"},
      {"ﬁnal", "FINAL"},
      {"ŉ", "ʼN"},
      {"ΐ", "\xCE\x99\xCC\x88\xCC\x81"},  // one letter, three code points
      {"ᾳ", "ΑΙ"},                        // iota subscript
      {"ς σ", "Σ Σ"},
      {"čeština", "ČEŠTINA"},
      {"ďábel", "ĎÁBEL"},
      {"istanbul", "ISTANBUL"},  // no language rules: dotless capital I
      {"ǆ", "Ǆ"},
      {"𐐨", "𐐀"},  // outside the basic plane
      {"x\xff"
       "y",
       "X\xEF\xBF\xBDY"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(upper(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korvex
