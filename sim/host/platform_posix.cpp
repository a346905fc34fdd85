// Linux: the loader's sleep and file services over the sandbox.
#include <unistd.h>

#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace sim {

// usleep counts in microseconds, so 5 ms becomes 5000.
void platform_sleep_ms(std::uint32_t ms) { ::usleep(ms * 1000); }

// Only the path, access and disposition reach the sandbox; share mode, security, flags and
// template are dropped. A Host must be alive, since the sandbox is found through it.
void* platform_create_file(const char16_t* path, std::uint32_t access, std::uint32_t, void*, std::uint32_t disposition,
                           std::uint32_t, void*) {
  return Host::current()->fs()->create_file(path, access, disposition);
}
// The overlapped argument is ignored, so a read starts at the descriptor's current position.
std::int32_t platform_read_file(void* h, void* b, std::uint32_t n, std::uint32_t* done, void*) {
  return Host::current()->fs()->read_file(h, b, n, done) ? 1 : 0;
}
std::int32_t platform_write_file(void* h, const void* b, std::uint32_t n, std::uint32_t* done, void*) {
  return Host::current()->fs()->write_file(h, b, n, done) ? 1 : 0;
}
std::int32_t platform_flush_file(void* h) { return Host::current()->fs()->flush_file(h) ? 1 : 0; }
std::int32_t platform_close_handle(void* h) { return Host::current()->fs()->close_handle(h) ? 1 : 0; }

}  // namespace sim
