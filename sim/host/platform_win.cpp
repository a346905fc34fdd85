// Windows: the loader's sleep and file services are the process's own.
#include <windows.h>

#include <cstdint>

namespace sim {

void platform_sleep_ms(std::uint32_t ms) { ::Sleep(ms); }

// wchar_t is 16 bits wide on Windows, so the cast passes the same UTF-16 units through unchanged.
void* platform_create_file(const char16_t* path, std::uint32_t access, std::uint32_t share, void* security,
                           std::uint32_t disposition, std::uint32_t flags, void* templ) {
  return ::CreateFileW(reinterpret_cast<const wchar_t*>(path), access, share,
                       static_cast<SECURITY_ATTRIBUTES*>(security), disposition, flags, templ);
}
std::int32_t platform_read_file(void* h, void* b, std::uint32_t n, std::uint32_t* done, void* ovl) {
  // The count goes through a local because done may be null here, and because DWORD is a different
  // type from std::uint32_t. It is copied out on failure too, so the caller then sees zero or
  // whatever ReadFile reported.
  DWORD got = 0;
  BOOL ok = ::ReadFile(h, b, n, &got, static_cast<OVERLAPPED*>(ovl));
  if (done) *done = got;
  return ok ? 1 : 0;
}
std::int32_t platform_write_file(void* h, const void* b, std::uint32_t n, std::uint32_t* done, void* ovl) {
  DWORD put = 0;
  BOOL ok = ::WriteFile(h, b, n, &put, static_cast<OVERLAPPED*>(ovl));
  if (done) *done = put;
  return ok ? 1 : 0;
}
std::int32_t platform_flush_file(void* h) { return ::FlushFileBuffers(h) ? 1 : 0; }
std::int32_t platform_close_handle(void* h) { return ::CloseHandle(h) ? 1 : 0; }

}  // namespace sim
