// Stored Windows-order pixels (B, G, R[, A]) to RGBA texels, for the bitmap and TGA readers.
//
// Each function converts `count` consecutive pixels from `src` to `count` texels at `dst` and
// reads exactly the stored bytes of those pixels (3 or 4 * count), never past them, so a span
// ending at the end of a file is safe. Three-byte pixels get alpha 255. `src` and `dst` must
// not overlap. SSSE3 where the processor has it, else SSE2 on x86-64, plain C++ elsewhere; all
// give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace neckties {

void bgr_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);
void bgra_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t count);

// Writes the texel `rgba` (4 bytes) `count` times from `dst` on.
void fill_texels(std::uint8_t* dst, const std::uint8_t* rgba, std::size_t count);

}  // namespace neckties
