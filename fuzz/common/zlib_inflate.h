// zlib's inflate under the contract of neckties::inflate_zlib: the reference that the PNG
// reader's own inflate (libdeflate) is compared with. Host builds only.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>

#include "mod/src/textures/inflate.h"

namespace fuzz_support {

// Whether zlib's last refusal (by zlib_inflate) was of a stream that libdeflate decodes on
// purpose: a code with one codeword whose unused codeword appears (libdeflate gives both
// codewords to the one symbol), literal/length symbols 286 and 287 or distance symbols 30 and 31
// in a fixed-code block, or more than 286 literal/length or 30 distance codes in a block header.
// zlib calls these corrupt; libdeflate's own notes describe accepting them, and what follows
// them is checked as any other data (the Adler-32 included).
inline bool& zlib_refused_what_libdeflate_takes() {
  static bool refused = false;
  return refused;
}

inline bool libdeflate_takes(const char* zlib_message) {
  if (zlib_message == nullptr) return false;
  for (const char* m : {"invalid literal/length code", "invalid distance code", "too many length or distance symbols",
                        "invalid code lengths set"})
    if (std::strcmp(zlib_message, m) == 0) return true;
  return false;
}

inline neckties::InflateStatus zlib_inflate(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                            std::size_t& written) {
  written = 0;
  if (in.size() > UINT_MAX || out.size() > UINT_MAX) std::abort();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) std::abort();
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  neckties::InflateStatus status = neckties::InflateStatus::Corrupt;
  if (r == Z_STREAM_END) {
    status = neckties::InflateStatus::Ok;
    written = z.total_out;
  } else if (r == Z_BUF_ERROR && z.avail_out == 0) {
    status = neckties::InflateStatus::TooLong;
  }
  zlib_refused_what_libdeflate_takes() = r == Z_DATA_ERROR && libdeflate_takes(z.msg);
  inflateEnd(&z);
  return status;
}

}  // namespace fuzz_support
