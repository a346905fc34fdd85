// zlib's default allocation hooks. The PNG reader always hands zlib allocation functions of its
// own, but zlib's inflate still names these two; defining them here keeps zlib's zutil.o (which
// calls the C runtime's malloc and free) out of the DLL.
#include <cstddef>
#include <new>

extern "C" {

void* zcalloc(void*, unsigned items, unsigned size) { return ::operator new(std::size_t{items} * size); }

void zcfree(void*, void* p) { ::operator delete(p); }

}  // extern "C"
