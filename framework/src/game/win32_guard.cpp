// The read guard's installation: one handler per copy of the library, recorded with its handle.
#include <atomic>

#include "framework/src/game/win32.h"
#include "framework/src/game/win32_os.h"

namespace korvex {

namespace {
constinit std::atomic<void*> g_guard_handle{nullptr};
}  // namespace

GuardInstall install_read_guard() {
  if (g_guard_handle.load(std::memory_order_acquire) != nullptr) return GuardInstall::AlreadyInstalled;
  const VehFunctions* veh = veh_functions();
  if (veh == nullptr) return GuardInstall::Unavailable;
  // First in the chain, so that no other handler sees our probes' faults.
  void* handle = veh->add(1, reinterpret_cast<VectoredHandlerFn>(os::guard_handler()));
  if (handle == nullptr) return GuardInstall::Unavailable;
  void* expected = nullptr;
  if (!g_guard_handle.compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
    // Another thread recorded one meanwhile: keep that one.
    veh->remove(handle);
    return GuardInstall::AlreadyInstalled;
  }
  return GuardInstall::Installed;
}

void remove_read_guard() {
  void* handle = g_guard_handle.exchange(nullptr, std::memory_order_acq_rel);
  if (handle == nullptr) return;
  if (const VehFunctions* veh = veh_functions()) veh->remove(handle);
}

bool read_guard_installed() { return g_guard_handle.load(std::memory_order_acquire) != nullptr; }

std::uint32_t read_guard_faults() { return os::guard_faults(); }

}  // namespace korvex
