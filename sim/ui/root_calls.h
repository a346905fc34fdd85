// The root calls the simulated movie player received, and `menu.txt`, the file korvex-sim
// writes beside the log with every one of them.
//
// menu.txt is UTF-8 with LF line ends, one call per line, in the order the movie received them:
//
//   MOVIE <TAB> PATH [<TAB> VALUE]...
//
// MOVIE is the movie's name as loaded ("korvex_menu"), PATH the called path ("root.korvex_set"),
// then one field per argument, in argument order:
//
//   null          the null value
//   undefined     the undefined value
//   true, false   booleans
//   int:N         signed 32-bit integer, decimal ("int:-1")
//   uint:N        unsigned 32-bit integer, decimal
//   num:N         double, shortest text that reads back to the same bits ("num:0.5", "num:inf",
//                 "num:-inf", "num:nan")
//   str:TEXT      string; in TEXT a backslash is written "\\", a tab "\t", a line feed "\n", a
//                 carriage return "\r" and any other byte below 0x20 or 0x7F as "\xHH" (two
//                 upper-case hex digits); every other byte (UTF-8 included) as it is
//   type:N        a value of another game type number N (no payload)
//
// A call with no arguments is just MOVIE <TAB> PATH. The movie generator's replay reads this
// file and makes the same calls on the real movie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct MovieArgValue {
  enum Kind : std::uint8_t { Undefined, Null, Bool, Int, UInt, Num, Str, Other };
  Kind kind = Undefined;
  bool flag = false;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  double num = 0;
  std::string text;
  std::uint32_t type = 0;  // Other: the game's type number

  bool operator==(const MovieArgValue&) const = default;
};

struct RootCall {
  std::string movie;
  std::string path;
  std::vector<MovieArgValue> values;

  bool operator==(const RootCall&) const = default;
};

// One value as a menu.txt field, and back (none for a malformed field).
std::string format_value(const MovieArgValue& value);
std::optional<MovieArgValue> parse_value(std::string_view field);
// One call as a menu.txt line (without its line feed), and back.
std::string format_root_call(const RootCall& call);
std::optional<RootCall> parse_root_call(std::string_view line);
// The whole file.
std::string format_menu_txt(const std::vector<RootCall>& calls);

}  // namespace sim
