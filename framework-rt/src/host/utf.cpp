/*
 * Converts between UTF-8 and UTF-16 one code point at a time, appending to the caller's string.
 * Malformed input never stops a conversion: it becomes U+FFFD and reading goes on. decode_utf8
 * needs i below s.size(), which append_utf16's loop ensures.
 */
#include "framework-rt/src/host/utf.h"

namespace korvex {

std::uint32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // C0 and C1 could only start overlong forms, and F5 and up would pass U+10FFFF, so they get 0
  // like stray continuation bytes.
  const std::size_t need = (c >= 0xC2 && c <= 0xDF)   ? 2
                           : (c >= 0xE0 && c <= 0xEF) ? 3
                           : (c >= 0xF0 && c <= 0xF4) ? 4
                                                      : 0;
  if (need != 0 && i + need <= s.size()) {
    std::uint32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < need; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      v = (v << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
    // 0xD800.
    if (ok &&
        !((need == 3 && v < 0x800) || (need == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))) {
      i += need;
      return v;
    }
  }
  // Skips only the lead byte, so E2 28 gives U+FFFD and then still yields the parenthesis 28.
  ++i;
  return 0xFFFD;
}

void append_utf16(U16String& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = decode_utf8(s, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

U16String utf16(std::string_view utf8) {
  U16String out;
  append_utf16(out, utf8);
  return out;
}

// Does not check cp: a surrogate would be written as three bytes, so append_utf8 replaces those
// first.
void append_utf8_codepoint(String& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_utf8(String& out, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step skips the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8_codepoint(out, cp);
  }
}

}  // namespace korvex
