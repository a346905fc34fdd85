// In-process builds: global operator new/delete use the link table's allocator once the
// simulated loader has filled it (so that it can count allocations), the C library before.
#include <cstdlib>
#include <new>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/fatal.h"

namespace {

void* allocate(std::size_t n) {
  if (n == 0) n = 1;
  const korvex::LinkTable& link = KORVEX_LINK;
  void* p =
      (link.ready != 0 && link.allocate != nullptr && *link.allocate != nullptr) ? (*link.allocate)(n) : std::malloc(n);
  if (p == nullptr) korvex::fatal_allocation(n);
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  const korvex::LinkTable& link = KORVEX_LINK;
  // The simulated allocator is malloc-backed, so either path may free either kind of block.
  if (link.ready != 0 && link.free != nullptr && *link.free != nullptr)
    (*link.free)(p);
  else
    std::free(p);
}

}  // namespace

// Referenced from the link table's file, so that every program holding the library takes these
// definitions from the archive (a sanitizer runtime would otherwise supply operator new first).
extern "C" const int korvex_inproc_memory = 1;

// clang's sanitizer runtimes are static and bring their own operator new; there they keep it
// (allocation counting then sees only what goes through the link table explicitly).
#if !defined(KORVEX_SANITIZER_OWNS_NEW)
#include "framework-rt/src/host/global_new.inc"
#endif
