// What a C++ DLL without a C runtime needs: global operator new/delete on the host
// allocator, the few C functions that statically linked compiler-library pieces call, and the
// standard library's throw hooks (nothing is thrown; each is a fatal error).
#include <cstddef>
#include <new>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/fatal.h"

namespace {

void* allocate(std::size_t n) {
  if (n == 0) n = 1;
  const korvex::LinkTable& link = KORVEX_LINK;
  void* p = (link.allocate != nullptr && *link.allocate != nullptr) ? (*link.allocate)(n) : nullptr;
  if (p == nullptr) korvex::fatal_allocation(n);
  return p;
}

void release(void* p) {
  const korvex::LinkTable& link = KORVEX_LINK;
  if (p != nullptr && link.free != nullptr && *link.free != nullptr) (*link.free)(p);
}

}  // namespace

#include "framework-rt/src/host/global_new.inc"

namespace std {
[[noreturn]] void __throw_length_error(const char* what) { korvex::fatal(what ? what : "length error"); }
[[noreturn]] void __throw_bad_alloc() { korvex::fatal("bad allocation"); }
[[noreturn]] void __throw_bad_array_new_length() { korvex::fatal("bad array length"); }
[[noreturn]] void __throw_logic_error(const char* what) { korvex::fatal(what ? what : "logic error"); }
[[noreturn]] void __throw_out_of_range(const char* what) { korvex::fatal(what ? what : "out of range"); }
[[noreturn]] void __throw_out_of_range_fmt(const char* what, ...) { korvex::fatal(what ? what : "out of range"); }
[[noreturn]] void __throw_invalid_argument(const char* what) { korvex::fatal(what ? what : "invalid argument"); }
[[noreturn]] void __throw_bad_function_call() { korvex::fatal("bad function call"); }
[[noreturn]] void __throw_bad_optional_access() { korvex::fatal("bad optional access"); }
}  // namespace std

extern "C" {

// `_fltused`: the exported 32-bit zero that object files using floating point refer to.
__declspec(dllexport) int _fltused = 0;

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

const void* memchr(const void* p, int c, std::size_t n) {
  const unsigned char* s = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] == static_cast<unsigned char>(c)) return s + i;
  return nullptr;
}

[[noreturn]] void abort() { korvex::fatal("abort"); }

// The C allocation names that statically linked libraries (zlib's default allocator) call.
void* malloc(std::size_t n) { return allocate(n); }
void free(void* p) { release(p); }
void* calloc(std::size_t count, std::size_t size) {
  const std::size_t n = count * size;
  if (size != 0 && n / size != count) korvex::fatal_allocation(~std::size_t{0});
  void* p = allocate(n);
  __builtin_memset(p, 0, n);
  return p;
}

int fegetround() { return 0; }
int fesetround(int) { return 0; }

// Only long double formatting reaches this; the project never uses long double.
int __mingw_vsprintf(char*, const char*, void*) { korvex::fatal("long double formatting is not available"); }

static void assert_failed(const char* message, const char*, unsigned) { korvex::fatal(message); }
void (*__imp__assert)(const char*, const char*, unsigned) = assert_failed;

// The statically linked pieces name a personality routine; nothing unwinds through them.
int __gxx_personality_seh0() { return 1; }

int _errno_value = 0;
int* _errno() { return &_errno_value; }
int __mingw_raise_matherr(int, const char*, double, double, double) { return 0; }
}
