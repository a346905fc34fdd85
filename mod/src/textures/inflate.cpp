/*
 * Each call makes and frees its own libdeflate decompressor, so calls share no state and can run
 * in any order.
 */
#include "mod/src/textures/inflate.h"

#include <new>

#include "third_party/libdeflate/libdeflate.h"

namespace neckties {
namespace {

void* deflate_alloc(std::size_t n) { return ::operator new(n); }
void deflate_free(void* p) { ::operator delete(p); }

}  // namespace

InflateStatus inflate_zlib(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t& written) {
  written = 0;
  libdeflate_options options{};
  // libdeflate uses this size to tell which layout of the struct the caller was built with, so it
  // must be set before the allocation call.
  options.sizeof_options = sizeof(options);
  options.malloc_func = deflate_alloc;
  options.free_func = deflate_free;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor_ex(&options);
  if (d == nullptr) return InflateStatus::Corrupt;  // never: the host allocator does not fail
  // Passing a non-null size pointer lets a stream that fills only part of `out` succeed.
  std::size_t n = 0;
  const libdeflate_result r = libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &n);
  libdeflate_free_decompressor(d);
  switch (r) {
    case LIBDEFLATE_SUCCESS:
      written = n;
      return InflateStatus::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return InflateStatus::TooLong;
    default:
      return InflateStatus::Corrupt;
  }
}

}  // namespace neckties
