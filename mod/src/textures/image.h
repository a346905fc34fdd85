// The decoded picture of a custom fabric: RGBA, 8 bits per channel, rows top to bottom.
//
// Texel (x, y) starts at byte 4 * (x + width * y); `pixels` holds exactly 4 * width * height
// bytes. Every decoder of this module returns one of these or nothing; the fabric code takes
// `pixels`, `width` and `height` over (move them) as the tie's fabric texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace neckties {

// An allocator that leaves new bytes uninitialised (a decoder writes every byte anyway, and a
// 16 MiB zero fill would cost as much as the copy of a whole image). Memory comes from the host
// allocator through the global operator new.
template <class T>
struct UninitAllocator {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  constexpr UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  bool operator==(const UninitAllocator<U>&) const noexcept {
    return true;
  }
};

using PixelBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// Largest accepted side of a custom image, in texels.
inline constexpr std::uint32_t kMaxImageSide = 2048;

struct TextureImage {
  PixelBytes pixels;  // RGBA, 4 * width * height bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A new image of `width` x `height` texels with uninitialised pixels; the sides must already
// have been checked against 1..kMaxImageSide.
inline TextureImage make_image(std::uint32_t width, std::uint32_t height) {
  TextureImage image;
  image.pixels.resize(std::size_t{width} * height * 4);
  image.width = width;
  image.height = height;
  return image;
}

}  // namespace neckties
