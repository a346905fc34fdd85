// Conversions between the framework's movie values and the game's 48-byte values.
#include <cstring>

#include "framework-rt/src/config/text_file.h"
#include "framework/src/ui/movie.h"

namespace korvex {

namespace gm = game::movie;

std::uint32_t game_value_type(MovieArg::Tag tag) {
  switch (tag) {
    case MovieArg::Null:
      return gm::kTypeNull;
    case MovieArg::Str:
      return gm::kTypeString;
    case MovieArg::Int:
      return gm::kTypeInt;
    case MovieArg::UInt:
      return gm::kTypeUInt;
    case MovieArg::Num:
      return gm::kTypeNumber;
    case MovieArg::Bool:
      return gm::kTypeBool;
  }
  // Reached only when tag holds no listed value; to_game_value then builds a null with a zero
  // payload.
  return gm::kTypeNull;
}

std::string_view movie_value_kind_name(MovieValueKind kind) {
  constexpr std::string_view kNames[] = {"Undefined", "Null", "Bool", "Int", "UInt", "Num", "Str", "Other"};
  // Indexed by the kind's number, so the order has to follow MovieValueKind; a number past 7 gives
  // Other.
  const auto i = static_cast<std::size_t>(kind);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "Other";
}

gm::GameValue to_game_value(const MovieArg& arg, const char* text) {
  gm::GameValue v;
  v.reserved0 = ~std::uint64_t{0};
  v.reserved1 = ~std::uint64_t{0};
  v.zero = 0;
  v.type = game_value_type(arg.tag);
  v.flags = 0;
  // Cleared first, so a narrow member such as flag leaves no indeterminate bytes beside it.
  v.payload.bits = 0;
  v.reserved40 = 0;
  switch (arg.tag) {
    case MovieArg::Null:
      break;
    case MovieArg::Str:
      // Borrowed, not copied: the caller keeps text alive for as long as the value is used. For
      // other tags text is ignored.
      v.payload.text = text;
      break;
    case MovieArg::Int:
      v.payload.i32 = arg.i32;
      break;
    case MovieArg::UInt:
      v.payload.u32 = arg.u32;
      break;
    case MovieArg::Num:
      v.payload.number = arg.num;
      break;
    case MovieArg::Bool:
      v.payload.flag = arg.flag ? 1 : 0;
      break;
  }
  return v;
}

MovieValue from_game_value(const gm::GameValue& value) {
  MovieValue out;
  switch (value.type) {
    case gm::kTypeUndefined:
      out.kind = MovieValueKind::Undefined;
      break;
    case gm::kTypeNull:
      out.kind = MovieValueKind::Null;
      break;
    case gm::kTypeBool:
      out.kind = MovieValueKind::Bool;
      out.flag = value.payload.flag != 0;
      break;
    case gm::kTypeInt:
      out.kind = MovieValueKind::Int;
      out.i32 = value.payload.i32;
      break;
    case gm::kTypeUInt:
      out.kind = MovieValueKind::UInt;
      out.u32 = value.payload.u32;
      break;
    case gm::kTypeNumber:
      out.kind = MovieValueKind::Num;
      out.num = value.payload.number;
      break;
    case gm::kTypeString: {
      out.kind = MovieValueKind::Str;
      const char* p = value.payload.text;
      // A null pointer still gives kind Str, with the text left as constructed.
      if (p == nullptr) break;
      // Bounds the search for the end: "abc" gives a length of 3, while text with no NUL in its
      // first kMovieTextLimit bytes is cut there.
      const void* nul = std::memchr(p, 0, kMovieTextLimit);
      const std::size_t n =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : kMovieTextLimit;
      // The cut can split a multi-byte character, and the bytes come from the game, so invalid
      // UTF-8 is replaced.
      out.text = replace_invalid_utf8(std::string_view(p, n));
      break;
    }
    default:
      out.kind = MovieValueKind::Other;
      // The raw type is kept so a caller can tell which unhandled type arrived.
      out.other_type = value.type;
      break;
  }
  return out;
}

}  // namespace korvex
