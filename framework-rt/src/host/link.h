// The host link table: the one way the loader's services reach the library.
//
// `KORVEX_LINK` is a 4328-byte table on a 4096-byte boundary that the library exports and the
// loader fills before the first call. The library sets the magic and the layout version; the
// loader sets everything else and finally the ready word. Each service slot holds the address
// of an 8-byte cell that holds the function, so a loader can swap a service by rewriting a cell.
//
// Only this module knows the table's layout; everything else asks `link()` for typed services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex {

// Platform calling convention for services: the Windows x64 convention in the DLL, the native
// one in the Linux host build (where the simulated loader fills the cells).
using AllocFn = void* (*)(std::size_t size);
using FreeFn = void (*)(void* p);
using ReallocFn = void* (*)(void* p, std::size_t size);
using AbortFn = void (*)();
using MemcpyFn = void* (*)(void* dst, const void* src, std::size_t n);
using MemsetFn = void* (*)(void* dst, int value, std::size_t n);
using MemcmpFn = int (*)(const void* a, const void* b, std::size_t n);
using ThreadIdFn = std::uint32_t (*)();
using SleepFn = void (*)(std::uint32_t ms);
using LockFn = void (*)(std::uintptr_t* word);
using CounterFn = std::int32_t (*)(std::int64_t* out);  // non-zero on success
using DebugOutFn = void (*)(const char* text);
using CreateFileWFn = void* (*)(const char16_t* path, std::uint32_t access, std::uint32_t share, void* security,
                                std::uint32_t disposition, std::uint32_t flags, void* templ);
using ReadFileFn = std::int32_t (*)(void* file, void* buffer, std::uint32_t size, std::uint32_t* done,
                                    void* overlapped);
using WriteFileFn = std::int32_t (*)(void* file, const void* buffer, std::uint32_t size, std::uint32_t* done,
                                     void* overlapped);
using FlushFileBuffersFn = std::int32_t (*)(void* file);
using CloseHandleFn = std::int32_t (*)(void* handle);
using GetModuleFileNameWFn = std::uint32_t (*)(void* module, char16_t* buffer, std::uint32_t capacity);

template <class Fn>
using Cell = Fn*;  // address of an 8-byte cell holding the function

inline constexpr char kLinkMagic[8] = {'K', 'R', 'V', 'X', 'L', 'N', 'K', '1'};
inline constexpr std::uint32_t kLinkVersion = 2;
inline constexpr std::size_t kEmbeddedConfigSize = 4096;

struct LinkTable {
  char magic[8];                                // 0
  std::uint32_t version;                        // 8
  std::uint32_t ready;                          // 12
  std::uint64_t game_base;                      // 16
  std::uint64_t input_handler;                  // 24: the game's own cheat-input handler
  std::uint64_t reserved32;                     // 32
  std::uint32_t game_timestamp;                 // 40
  std::uint32_t mod_slot;                       // 44: index (low 16 bits), count (high 16 bits, 0 = 1)
  Cell<AllocFn> allocate;                       // 48
  Cell<FreeFn> free;                            // 56
  Cell<ReallocFn> reallocate;                   // 64
  Cell<AbortFn> abort;                          // 72
  Cell<MemcpyFn> memcpy;                        // 80
  Cell<MemcpyFn> memmove;                       // 88
  Cell<MemsetFn> memset;                        // 96
  Cell<MemcmpFn> memcmp;                        // 104
  Cell<void*> frame_handler;                    // 112: the platform's exception frame handler
  std::uint64_t reserved120;                    // 120
  Cell<ThreadIdFn> thread_id;                   // 128
  Cell<SleepFn> sleep;                          // 136
  Cell<LockFn> lock;                            // 144
  Cell<LockFn> unlock;                          // 152
  Cell<CounterFn> counter;                      // 160
  Cell<CounterFn> frequency;                    // 168
  Cell<DebugOutFn> debug_out;                   // 176
  Cell<CreateFileWFn> create_file;              // 184
  Cell<ReadFileFn> read_file;                   // 192
  Cell<WriteFileFn> write_file;                 // 200
  Cell<FlushFileBuffersFn> flush_file;          // 208
  Cell<CloseHandleFn> close_handle;             // 216
  Cell<GetModuleFileNameWFn> module_file_name;  // 224
  char embedded_config[kEmbeddedConfigSize];    // 232: NUL-terminated UTF-8
};

static_assert(offsetof(LinkTable, version) == 8);
static_assert(offsetof(LinkTable, ready) == 12);
static_assert(offsetof(LinkTable, game_base) == 16);
static_assert(offsetof(LinkTable, input_handler) == 24);
static_assert(offsetof(LinkTable, game_timestamp) == 40);
static_assert(offsetof(LinkTable, mod_slot) == 44);
static_assert(offsetof(LinkTable, allocate) == 48);
static_assert(offsetof(LinkTable, abort) == 72);
static_assert(offsetof(LinkTable, memcpy) == 80);
static_assert(offsetof(LinkTable, memcmp) == 104);
static_assert(offsetof(LinkTable, frame_handler) == 112);
static_assert(offsetof(LinkTable, thread_id) == 128);
static_assert(offsetof(LinkTable, lock) == 144);
static_assert(offsetof(LinkTable, counter) == 160);
static_assert(offsetof(LinkTable, debug_out) == 176);
static_assert(offsetof(LinkTable, create_file) == 184);
static_assert(offsetof(LinkTable, close_handle) == 216);
static_assert(offsetof(LinkTable, module_file_name) == 224);
static_assert(offsetof(LinkTable, embedded_config) == 232);
static_assert(sizeof(LinkTable) == 4328);

// File access words of the platform's CreateFileW.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kShareAll = 7;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// A handle of 0 or all ones is a failed open.
inline bool handle_ok(void* h) { return h != nullptr && reinterpret_cast<std::uintptr_t>(h) != ~std::uintptr_t{0}; }

// The table this copy of the library exports.
LinkTable& link_table();

// True when the magic reads "KRVXLNK1" and the ready word is non-zero. Compared as one word:
// before the link is valid the memory services may not be there.
inline bool link_valid(const LinkTable& table) {
  std::uint64_t magic;
  std::uint64_t expected;
  __builtin_memcpy(&magic, table.magic, 8);
  __builtin_memcpy(&expected, kLinkMagic, 8);
  return magic == expected && table.ready != 0;
}

// Clock: whole microseconds from the counter (0 when the frequency is below 1), and milliseconds
// (the microseconds / 1000). Inline: the tick reads it every frame. counter x 1,000,000 /
// frequency without overflowing for long uptimes: in 64 bits while the product fits (weeks of
// uptime at common frequencies), the same quotient in 128 bits after (out of line).
std::uint64_t now_us_wide(std::uint64_t counter, std::uint64_t frequency);
inline constexpr std::uint64_t kClockNarrowEdge = ~std::uint64_t{0} / 1000000u;  // largest counter kept in 64 bits

// The counter and the frequency, false when the clock is missing or broken (the time is then 0).
inline bool read_clock(const LinkTable& table, std::uint64_t& counter_out, std::uint64_t& frequency_out) {
  const Cell<CounterFn> counter_cell = table.counter;
  const Cell<CounterFn> frequency_cell = table.frequency;
  if (counter_cell == nullptr || frequency_cell == nullptr) return false;
  std::int64_t frequency = 0;
  (*frequency_cell)(&frequency);
  if (frequency < 1) return false;
  std::int64_t counter = 0;
  (*counter_cell)(&counter);
  if (counter < 0) return false;
  counter_out = static_cast<std::uint64_t>(counter);
  frequency_out = static_cast<std::uint64_t>(frequency);
  return true;
}

inline std::uint64_t now_us(const LinkTable& table) {
  std::uint64_t c = 0;
  std::uint64_t f = 0;
  if (!read_clock(table, c, f)) return 0;
  if (c <= kClockNarrowEdge) [[likely]]
    return c * 1000000u / f;
  return now_us_wide(c, f);
}

// The microseconds / 1000 in one division while the product fits: floor(floor(c x 10^6 / f) /
// 1000) is floor(c x 1000 / f).
inline std::uint64_t now_ms(const LinkTable& table) {
  std::uint64_t c = 0;
  std::uint64_t f = 0;
  if (!read_clock(table, c, f)) return 0;
  if (c <= kClockNarrowEdge) [[likely]]
    return c * 1000u / f;
  return now_us_wide(c, f) / 1000;
}

}  // namespace korvex

// The exported table itself (C name, data), placed on its own 4096-byte aligned page.
extern "C" korvex::LinkTable KORVEX_LINK;
