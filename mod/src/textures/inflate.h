// Inflating a whole zlib stream (RFC 1950) in one call, with libdeflate.
//
// `inflate_zlib` decompresses all of `in` as one zlib stream into `out`: Ok when the stream is
// whole and valid (its Adler-32 included) and fits, with `written` set to its inflated size;
// TooLong when it inflates to more than `out.size()` bytes (`out` then holds nothing usable);
// Corrupt for any other fault (bad header, preset dictionary, bad code, truncation, checksum).
// Bytes after the stream's checksum are ignored. Safe for untrusted bytes; allocates only the
// decompressor's state, through the host allocator, and frees it before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace neckties {

enum class InflateStatus : std::uint8_t { Ok, Corrupt, TooLong };

using InflateFn = InflateStatus (*)(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                    std::size_t& written);

InflateStatus inflate_zlib(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& written);

}  // namespace neckties
