/*
 * Upper-cases UTF-8 text one code point at a time through two sorted tables. ASCII is mapped
 * directly; other characters are decoded, looked up first among the sequences and then among the
 * runs, and encoded again.
 */
#include "framework/src/menu/upper.h"

#include "framework-rt/src/host/utf.h"
#include "framework/src/menu/upper_table.h"

namespace korvex {

int upper_codepoint(std::uint32_t cp, std::uint32_t out[3]) {
  // The sequences first (they take precedence over the simple mapping).
  std::size_t lo = 0, hi = kUpperSequenceCount;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (kUpperSequences[mid].cp < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < kUpperSequenceCount && kUpperSequences[lo].cp == cp) {
    int n = 0;
    for (std::uint32_t u : kUpperSequences[lo].upper)
      if (u != 0) out[n++] = u;
    return n;
  }
  // The last run starting at or before `cp`.
  lo = 0, hi = kUpperRunCount;
  // Ends with `lo` one past the run wanted, so 0 means that `cp` lies before the first run.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (kUpperRuns[mid].first <= cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  out[0] = cp;
  if (lo == 0) return 1;
  const UpperRun& run = kUpperRuns[lo - 1];
  const std::uint32_t offset = cp - run.first;
  // With first 0x101, stride 2 and count 3, the code points 0x101, 0x103 and 0x105 map; 0x102
  // fails the remainder test and 0x107 the count, so both stay as they are.
  if (offset % run.stride == 0 && offset / run.stride < run.count)
    out[0] = static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + run.delta);
  return 1;
}

void append_upper(String& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t up[3];
    // The loop relies on `decode_utf8` to move `i` on.
    const int n = upper_codepoint(decode_utf8(text, i), up);
    for (int k = 0; k < n; ++k) append_utf8_codepoint(out, up[k]);
  }
}

String to_upper(std::string_view text) {
  String out;
  out.reserve(text.size());
  append_upper(out, text);
  return out;
}

}  // namespace korvex
