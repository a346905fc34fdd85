#include "framework-rt/src/config/text_file.h"

#include <cstdint>

namespace korvex {
namespace {

// Length of the well-formed sequence starting at `s[i]`, or the number of bytes (at least 1)
// that form the maximal ill-formed prefix to replace, negated.
int sequence_at(std::string_view s, std::size_t i) {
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
  if (cut != nullptr) *cut = false;
  if (link.create_file == nullptr || *link.create_file == nullptr || link.read_file == nullptr ||
      *link.read_file == nullptr || link.close_handle == nullptr || *link.close_handle == nullptr)
    return Error(ErrorKind::NotFound);
  U16String name(path.data(), path.size());
  void* file =
      (*link.create_file)(name.c_str(), kGenericRead, kShareAll, nullptr, kOpenExisting, kAttributeNormal, nullptr);
  if (!handle_ok(file)) return Error(ErrorKind::NotFound);

  String buffer;
  std::size_t size = 0;
  bool read_failed = false;
  while (size < limit) {
    if (size == buffer.size()) {
      std::size_t grown = buffer.size() < 4096 ? 4096 : buffer.size() * 2;
      if (grown > limit) grown = limit;
      buffer.resize(grown);
    }
    std::size_t want = buffer.size() - size;
    if (want > 0x40000000u) want = 0x40000000u;
    std::uint32_t done = 0;
    if ((*link.read_file)(file, buffer.data() + size, static_cast<std::uint32_t>(want), &done, nullptr) == 0) {
      read_failed = true;
      break;
    }
    if (done == 0) break;
    size += done < want ? done : want;
  }
  if (!read_failed && size == limit && cut != nullptr) {
    char more = 0;
    std::uint32_t done = 0;
    *cut = (*link.read_file)(file, &more, 1, &done, nullptr) != 0 && done > 0;
  }
  (*link.close_handle)(file);
  if (read_failed) return io_error(to_string("can't read the file"));
  return replace_invalid_utf8(std::string_view(buffer.data(), size));
}

}  // namespace korvex
