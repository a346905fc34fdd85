// Stored Windows-order pixels (B, G, R[, A]) to RGBA texels, for the bitmap and TGA readers,
// and R G B pixels to RGBA for the PNG reader.
//
// Each function converts `count` consecutive pixels from `src` to `count` texels at `dst` and
// reads exactly the stored bytes of those pixels (3 or 4 * count), never past them, so a span
// ending at the end of a file is safe. Three-byte pixels get alpha 255. `src` and `dst` must
// not overlap. SSSE3 where the processor has it, else SSE2 on x86-64, plain C++ elsewhere; all
// give the same bytes.
//
// `TexelWrites::Streamed` sends the texels past the caches (x86 streaming stores), for an image
// too large to stay in them: its bytes are not read for ownership first, which is a third of
// the memory traffic of a conversion. After the last streamed call of an image, and before the
// image is handed on, `finish_texel_writes` orders those stores before everything after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace neckties {

enum class TexelWrites : std::uint8_t { Cached, Streamed };

// Streamed for an output of `bytes` bytes that would not stay in a core's cache anyway.
TexelWrites texel_writes_for(std::size_t bytes);

void bgr_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count,
                 TexelWrites writes = TexelWrites::Cached);
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count,
                  TexelWrites writes = TexelWrites::Cached);

// R G B pixels (a PNG's RGB rows) to RGBA texels, alpha 255, through the cache. Unlike the
// others it may widen a row in place: `src` may lie inside the texels' own bytes, `count` bytes
// or more after `dst` (every group of pixels is read before its texels are written).
void rgb_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

// Writes the texel `rgba` (4 bytes) `count` times from `dst` on.
void fill_texels(std::uint8_t* dst, const std::uint8_t* rgba, std::size_t count,
                 TexelWrites writes = TexelWrites::Cached);

void finish_texel_writes(TexelWrites writes);

}  // namespace neckties
