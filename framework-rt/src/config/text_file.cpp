/*
 * Cleans and checks text as UTF-8 and supplies configuration text from a file or from the link
 * table. Replacing and checking share one decoding step, so they agree on what is ill-formed. File
 * bytes are read first and cleaned afterwards, while the embedded text is returned as a view with
 * no clean-up.
 */
#include "framework-rt/src/config/text_file.h"

#include <cstdint>

#include "framework-rt/src/host/file_read.h"

namespace korvex {
namespace {

// Length of the well-formed sequence starting at `s[i]`, or the number of bytes (at least 1)
// that form the maximal ill-formed prefix to replace, negated.
int sequence_at(std::string_view s, std::size_t i) {
  // The first byte narrows the range of the second, which catches overlong forms and surrogates
  // without decoding the code point. The negated count stops before the byte that failed, so the
  // caller looks at that byte again: E2 82 41 gives -2, one replacement for two bytes, and the
  // 0x41 is kept.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  int need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (c < min || c > max) return -k;
  }
  return need + 1;
}

}  // namespace

String replace_invalid_utf8(std::string_view bytes) {
  String out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_at(bytes, i);
    if (n > 0) {
      out.append(bytes.data() + i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

bool valid_utf8_text(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain ASCII, eight bytes at a time: most texts checked here are.
    if (bytes.size() - i >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, bytes.data() + i, 8);
      // A byte of 0x80 or more in the word leads to one step of `sequence_at`, after which the
      // word test is tried again from the new position.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const int n = sequence_at(bytes, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string_view embedded_config_text(const LinkTable& link) {
  std::size_t n = 0;
  while (n < kEmbeddedConfigSize && link.embedded_config[n] != '\0') ++n;
  return std::string_view(link.embedded_config, n);
}

ErrorOr<String> read_text_file(const LinkTable& link, std::u16string_view path, std::size_t limit, bool* cut) {
  const U16String name(path.data(), path.size());
  String bytes;
  switch (read_file_bytes(file_read_functions(link), name.c_str(), limit, bytes, cut)) {
    case FileRead::Missing:
      return Error(ErrorKind::NotFound);
    case FileRead::Failed:
      return io_error(to_string("can't read the file"));
    case FileRead::Read:
      break;
  }
  // The clean-up runs after the cut at `limit`, so a character split there ends as U+FFFD. The
  // result can be longer than `limit`, since one bad byte becomes three.
  return replace_invalid_utf8(bytes);
}

}  // namespace korvex
