// zlib's inflate under the contract of neckties::inflate_zlib: the reference that the PNG
// reader's own inflate (libdeflate) is compared with. Host builds only.
#pragma once

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <span>

#include "mod/src/textures/inflate.h"

namespace fuzz_support {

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
  inflateEnd(&z);
  return status;
}

}  // namespace fuzz_support
