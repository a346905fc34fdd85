// Owned strings and containers that allocate only through the host allocator.
//
// Global operator new/delete route to the link table's allocate and free (a null result takes
// the fatal path), so standard containers are safe to use. `String` uses an allocator of our
// own so that the compiler instantiates it from the headers instead of linking the standard
// library's compiled copy.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  constexpr Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
  template <class U>
  bool operator==(const Allocator<U>&) const noexcept {
    return true;
  }
};

// The same allocator, but a vector's new elements are left uninitialised (default-initialised)
// instead of zeroed: for buffers whose every byte is written next (images, meshes), where a fill
// would cost as much as the writing.
template <class T>
struct UninitAllocator : Allocator<T> {
  using value_type = T;
  UninitAllocator() = default;
  template <class U>
  constexpr UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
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

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;
using U16String = std::basic_string<char16_t, std::char_traits<char16_t>, Allocator<char16_t>>;
template <class T>
using Vec = std::vector<T, Allocator<T>>;
template <class T>
using UninitVec = std::vector<T, UninitAllocator<T>>;

inline String to_string(std::string_view s) { return String(s.data(), s.size()); }

}  // namespace korvex
