// Undoing the PNG row filters (None, Sub, Up, Average, Paeth) for 8-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace neckties {

// Unfilters one row of `stride` bytes: `src` is the filtered row (after its filter byte), `prev`
// the unfiltered row above (all zeros for the first row), `out` receives the unfiltered row.
// `bpp` is the number of bytes per pixel (1 to 4); `filter` must be 0 to 4. `out` may be `src`
// or lie before it (rows unfiltered in place): every byte is read before the byte at its own
// offset in `out` is written. `out` must not overlap `prev`.
void unfilter_row(std::uint8_t filter, int bpp, const std::uint8_t* src, const std::uint8_t* prev, std::uint8_t* out,
                  std::size_t stride);

// Average or Paeth (`filter` 3 or 4) on two consecutive rows with that filter at once, about
// twice as fast as one row after the other: row 0 as unfilter_row with `src0`, `prev0`, `out0`;
// row 1, the row below, unfiltered against `out0` from `src1` into `out1`, which may be `src1`
// or lie before it. Neither output may overlap `prev0`, the other row's input or the other
// output.
void unfilter_pair(std::uint8_t filter, int bpp, const std::uint8_t* src0, const std::uint8_t* prev0,
                   std::uint8_t* out0, const std::uint8_t* src1, std::uint8_t* out1, std::size_t stride);

}  // namespace neckties
