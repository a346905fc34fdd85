// Widening unfiltered 8-bit PNG rows to RGBA texels: grey, RGB, palette indices, grey + alpha.
//
// `expand_row` writes `width` texels at `dst` from one row of samples at `src` (colour type 0,
// 2, 3 or 4; RGBA rows need no widening and are ignored). Grey and palette texels get alpha 255,
// as does RGB; palette indices go through `lut` (256 RGBA entries). The row may be widened in
// place: `src` may lie inside the texels' own bytes, at least (4 - samples per texel) * width
// bytes after `dst` (the narrower row at the end of the wider one), since every sample is read
// before a texel reaches its bytes. Reads exactly the row's samples, never past them. RGB rows
// go through rgb_to_rgba (texel_convert.h); SSE2 on x86-64, plain C++ elsewhere; all give the
// same bytes.
#pragma once

#include <cstdint>

namespace neckties {

void expand_row(std::uint8_t colour, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width,
                const std::uint8_t (*lut)[4]);

}  // namespace neckties
