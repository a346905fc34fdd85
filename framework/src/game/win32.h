// Reaching Windows and the game without an import table.
//
// Four lookups, each cached after its first use, failures included (the import cells and the
// game folder from the first use once the link table is filled; `reset_win32_caches` is for
// tests):
//  - functions from the game's own import cells (imports.h: `import_function`), taken from the
//    accepted game table or, for the measured build only, from the built-in cell offsets;
//  - loaded modules by base name (ASCII, case-insensitive, at most 4096 entries of the process's
//    loaded-module list) and their exports by exact name, forwarders followed at most 5 deep;
//    Windows functions are resolved in fixed groups that are absent as a whole when one is missing;
//  - the game folder (from the loader's module-file-name service);
//  - the native handler index: hash -> handler, built once from the game's function table.
// And the process's read guard: a vectored exception handler that turns an access violation or
// a guard page's fault inside `guarded_copy` into a failed copy. Each copy of the library installs and removes its
// own, at most one at a time.
//
// The PE reader (`pe::`) works on a bounded byte span and is safe for untrusted images: every
// offset is checked, nothing is allocated, a bad image is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework-rt/src/host/lookup_cell.h"
#include "framework-rt/src/host/memory.h"
#include "framework/src/game/imports.h"
#include "framework/src/game/win32_os.h"

namespace korvex {

// ---------------------------------------------------------------------------------------------
// The loader's game table (`KORVEX_GAME_TABLE` points at one).

inline constexpr char kGameTableMagic[8] = {'K', 'R', 'V', 'X', 'G', 'T', 'B', '1'};
inline constexpr std::uint32_t kGameTableVersion = 1;

struct GameTable {
  char magic[8];                                 // 0: "KRVXGTB1"
  std::uint32_t version;                         // 8: 1
  std::uint32_t reserved12;                      // 12
  std::uint32_t reserved16[2];                   // 16
  std::uint32_t code_start;                      // 24: offsets from the game base
  std::uint32_t code_end;                        // 28
  std::uint32_t function_table;                  // 32: offset of the function table (12-byte entries)
  std::uint32_t function_count;                  // 36
  std::uint8_t reserved40[188];                  // 40
  std::uint32_t import_cells[kImportSlotCount];  // 228: offsets of the import cells (0 = none)
};
static_assert(offsetof(GameTable, version) == 8);
static_assert(offsetof(GameTable, code_start) == 24);
static_assert(offsetof(GameTable, code_end) == 28);
static_assert(offsetof(GameTable, function_table) == 32);
static_assert(offsetof(GameTable, function_count) == 36);
static_assert(offsetof(GameTable, import_cells) == 228);
static_assert(sizeof(GameTable) == 276);

// True when `record` starts with the magic and holds version 1 at offset 8.
bool game_table_acceptable(const void* record);
// The lifecycle records the table it accepted (null: none); lookups read it from here.
void set_accepted_game_table(const void* table);
const GameTable* accepted_game_table();

// ---------------------------------------------------------------------------------------------
// PE images (pure, bounded).

namespace pe {

struct Headers {
  std::uint32_t nt_offset;
  std::uint32_t timestamp;
  std::uint32_t size_of_image;
  std::uint32_t size_of_headers;
  std::uint32_t export_rva, export_size;
  std::uint32_t exception_rva, exception_size;
  std::uint32_t section_table;  // offset of the first section header
  std::uint16_t section_count;
};

struct Section {
  char name[8];
  std::uint32_t rva;
  std::uint32_t virtual_size;
  std::uint32_t characteristics;
};
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionCode = 0x00000020;

// "MZ", "PE\0\0" and the 64-bit optional header magic 0x20B; nothing else is accepted.
std::optional<Headers> parse_headers(std::span<const std::uint8_t> image);
std::optional<Section> section(std::span<const std::uint8_t> image, const Headers& headers, std::uint16_t index);

// Executable code range [start, end) over the executable sections, leaving out a section whose
// name starts with ".krvex"; nothing when there is none.
struct CodeRange {
  std::uint32_t start, end;
};
std::optional<CodeRange> code_range(std::span<const std::uint8_t> image, const Headers& headers);

struct Export {
  enum Kind : std::uint8_t { Absent, Address, Forwarder } kind = Absent;
  std::uint32_t rva = 0;       // Address: where the function is
  std::string_view forwarder;  // Forwarder: "module.name" or "module.#ordinal", in the image
};
// Exact, case-sensitive scan of the name table, in order. `image` is the mapped image (offsets
// are RVAs).
Export find_export(std::span<const std::uint8_t> image, std::string_view name);
Export find_export_ordinal(std::span<const std::uint8_t> image, std::uint32_t ordinal);

// "kernelbase.VirtualAlloc" -> module "kernelbase", name "VirtualAlloc" (or ordinal for "#12").
struct ForwarderTarget {
  std::string_view module;
  std::string_view name;
  std::optional<std::uint32_t> ordinal;
};
std::optional<ForwarderTarget> split_forwarder(std::string_view forwarder);

}  // namespace pe

// ---------------------------------------------------------------------------------------------
// Modules and exports.

struct ModuleSpan {
  const std::uint8_t* base = nullptr;
  std::size_t size = 0;
};

inline constexpr std::uint32_t kMaxModuleEntries = 4096;
inline constexpr int kMaxForwarderDepth = 5;

// Base name comparison: UTF-16 base name against an ASCII name, ASCII case ignored.
bool module_name_equals(std::u16string_view base_name, std::string_view ascii);

// The loaded module `name` (cached per name, failures included), or nothing.
std::optional<ModuleSpan> find_module(std::string_view name);
// The export `name` of the module at `base` (forwarders followed), or null. Not cached.
void* find_export(const void* module_base, std::string_view name);
void* find_export(const ModuleSpan& module, std::string_view name);
// find_module then find_export.
void* module_export(std::string_view module, std::string_view name);

// Windows functions, the platform's convention.
using VirtualFreeFn = std::int32_t (*)(void* address, std::size_t size, std::uint32_t type);
using VirtualProtectFn = std::int32_t (*)(void* address, std::size_t size, std::uint32_t protect,
                                          std::uint32_t* old_protect);
using FlushInstructionCacheFn = std::int32_t (*)(void* process, const void* address, std::size_t size);
using GetCurrentProcessIdFn = std::uint32_t (*)();
using GetEnvironmentVariableWFn = std::uint32_t (*)(const char16_t* name, char16_t* buffer, std::uint32_t size);
using GetAsyncKeyStateFn = std::int16_t (*)(std::int32_t key);
using GetForegroundWindowFn = void* (*)();
using GetWindowThreadProcessIdFn = std::uint32_t (*)(void* window, std::uint32_t* process_id);
using GetWindowLongPtrWFn = std::intptr_t (*)(void* window, std::int32_t index);
using SetWindowLongPtrWFn = std::intptr_t (*)(void* window, std::int32_t index, std::intptr_t value);
using CallWindowProcWFn = std::intptr_t (*)(void* previous, void* window, std::uint32_t message, std::uintptr_t wparam,
                                            std::intptr_t lparam);
using VectoredHandlerFn = std::int32_t (*)(void* exception_pointers);
using AddVectoredHandlerFn = void* (*)(std::uint32_t first, VectoredHandlerFn handler);
using RemoveVectoredHandlerFn = std::uint32_t (*)(void* handle);

// Memory and process functions: each from "kernelbase.dll", else "kernel32.dll".
struct MemoryFunctions {
  VirtualAllocFn virtual_alloc;
  VirtualFreeFn virtual_free;
  VirtualProtectFn virtual_protect;
  FlushInstructionCacheFn flush_instruction_cache;
  GetCurrentProcessFn current_process;
  GetCurrentProcessIdFn current_process_id;
  GetEnvironmentVariableWFn environment_variable;
};
// Window and keyboard functions from "user32.dll".
struct WindowFunctions {
  GetAsyncKeyStateFn async_key_state;
  GetForegroundWindowFn foreground_window;
  GetWindowThreadProcessIdFn window_thread_process_id;
  GetWindowLongPtrWFn get_window_long_ptr;
  SetWindowLongPtrWFn set_window_long_ptr;
  CallWindowProcWFn call_window_proc;
};
// Vectored exception handler functions: AddVectoredExceptionHandler and
// RemoveVectoredExceptionHandler from "kernelbase.dll", else "kernel32.dll", else
// RtlAddVectoredExceptionHandler and RtlRemoveVectoredExceptionHandler from "ntdll.dll".
struct VehFunctions {
  AddVectoredHandlerFn add;
  RemoveVectoredHandlerFn remove;
};
// SetFilePointerEx and SetEndOfFile from "kernelbase.dll", else "kernel32.dll".
using SetFilePointerExFn = std::int32_t (*)(void* file, std::int64_t distance, std::int64_t* position,
                                            std::uint32_t method);
using SetEndOfFileFn = std::int32_t (*)(void* file);
struct FileEndFunctions {
  SetFilePointerExFn set_file_pointer;
  SetEndOfFileFn set_end_of_file;
};
// Each group is resolved once as a whole; null when any of its functions is missing.
const MemoryFunctions* memory_functions();
namespace function_groups {
extern LookupCell<WindowFunctions> g_window;
std::optional<WindowFunctions> resolve_window_functions();
}  // namespace function_groups
// Inline: the keyboard asks on every tick, and a settled cell answers with one load.
inline const WindowFunctions* window_functions() {
  return function_groups::g_window.get(&function_groups::resolve_window_functions);
}
const VehFunctions* veh_functions();
const FileEndFunctions* file_end_functions();
// Cuts an open file back to `size` bytes (the log's cutter); false when it cannot.
bool cut_file(void* file, std::uint64_t size);

// ---------------------------------------------------------------------------------------------
// The game folder: the game executable's path up to and including its last separator (empty
// when the loader's service fails or the path has none). Cached.
std::u16string_view game_folder();

// ---------------------------------------------------------------------------------------------
// The native handler index.

struct NativeIndexEntry {
  std::uint64_t hash;
  std::uint32_t offset;  // handler offset from the game base
};

// Reads `n` bytes at game offset `offset` into `dst`; false when they cannot be read.
struct GameReader {
  void* context;
  bool (*read)(void* context, std::uint64_t offset, void* dst, std::size_t n);
};

// Builds the index from a function table (pure: all game memory through `reader`). Sorted by
// hash; a hash carried by two different functions is dropped.
Vec<NativeIndexEntry> build_native_index(const GameReader& reader, std::uint32_t code_end, std::uint64_t table_offset,
                                         std::uint32_t entry_count);
// Where the index comes from: the accepted game table, the game's headers, or the built-in
// values of the measured build.
struct FunctionTableSource {
  enum Kind : std::uint8_t { GameTableRecord, Headers, Builtin } kind;
  std::uint32_t code_start, code_end;
  std::uint32_t table_offset, entry_count;
};
FunctionTableSource function_table_source();

// Handler address of a native by hash (game base + offset), or null. The index is built on
// first use, under a lock, and kept.
void* native_handler(std::uint64_t hash);
// Entries in the built index (builds it when needed).
std::size_t native_index_size();
// Frees the index (at unload); the next lookup builds it again.
void release_native_index();

// ---------------------------------------------------------------------------------------------
// The read guard.

#if defined(KORVEX_INPROC) && !defined(_WIN32)
namespace os {
// A plain copy of what the simulated platform mapped: the source is game memory the compiler
// knows nothing of (an address worked out from the game's base), and another thread of the game
// writes it, so the copy is made here, in order with the caller's other reads, as the raw copy's
// call would make it.
inline void ordered_copy(void* dst, const void* src, std::size_t n) {
  asm("" : "+r"(src));
  __builtin_memcpy(dst, src, n);
  asm volatile("" ::: "memory");
}
}  // namespace os
#endif

// Copies `n` bytes; false (nothing promised about `dst`) when the source could not be read.
// Inline: the tick and the frame make many small guarded reads. In-process builds off Windows
// copy what the simulated platform mapped here, at the caller's size (a read of a few bytes
// stays a move or two), and leave everything else to the raw copy.
inline bool guarded_copy(void* dst, const void* src, std::size_t n) {
  if (n == 0) return true;
  if (src == nullptr || dst == nullptr) return false;
#if defined(KORVEX_INPROC) && !defined(_WIN32)
  if (os::inside_mapped_memory(src, n)) {
    os::ordered_copy(dst, src, n);
    return true;
  }
#endif
  return os::guarded_copy(dst, src, n) != 0;
}

// Guarded copies made one after another from one stretch of `Size` bytes of game memory (the
// keyboard's index, half and index again), each named by its offset into the stretch and made in
// order with the others. In-process builds off Windows look the stretch up once among what the
// simulated platform mapped; a copy from inside it is then a plain one, any other copy (one
// reaching past the end, or every copy when the stretch is not wholly mapped, and always in the
// DLL, whose guard costs nothing per copy) goes through guarded_copy as it would alone. A stretch
// at null copies nothing.
template <std::size_t Size>
class GuardedStretch {
 public:
  explicit GuardedStretch(const void* begin) : begin_(reinterpret_cast<std::uintptr_t>(begin)) {
#if defined(KORVEX_INPROC) && !defined(_WIN32)
    mapped_ = begin != nullptr && begin_ + Size >= begin_ && os::inside_mapped_memory(begin, Size);
#endif
  }
  // The same, for a reader of the same stretch read after read: the lookup is answered from
  // `kept` while neither the stretch nor what the simulated platform mapped has changed.
  GuardedStretch(const void* begin, os::KeptMappedAnswer& kept) : begin_(reinterpret_cast<std::uintptr_t>(begin)) {
#if defined(KORVEX_INPROC) && !defined(_WIN32)
    mapped_ = begin != nullptr && begin_ + Size >= begin_ && os::inside_mapped_memory(begin, Size, kept);
#else
    (void)kept;
#endif
  }
  bool copy(void* dst, std::size_t offset, std::size_t n) const {
    const void* src = at(offset);
#if defined(KORVEX_INPROC) && !defined(_WIN32)
    if (dst != nullptr && holds(offset, n)) {
      os::ordered_copy(dst, src, n);
      return true;
    }
#endif
    return begin_ != 0 && guarded_copy(dst, src, n);
  }
  // The value of type T at `offset`, copied as `copy` would (a plain copy of it stays in a register).
  template <class T>
  bool read(std::size_t offset, T& out) const {
#if defined(KORVEX_INPROC) && !defined(_WIN32)
    if (holds(offset, sizeof(T))) {
      T value;
      os::ordered_copy(&value, at(offset), sizeof value);
      out = value;
      return true;
    }
#endif
    T value;
    if (!copy(&value, offset, sizeof value)) return false;
    out = value;
    return true;
  }
  // Reads `n` bytes at `offset` as `copy` would, for `look(bytes)` to look at once, in order with
  // the other copies: inside a stretch whose copies are plain ones they are looked at where they
  // are (that read cannot fault), anywhere else first copied through guarded_copy into `scratch`
  // (`n` bytes), which `look` then gets. False, and `look` not called, when they cannot be read.
  template <class Look>
  bool look(std::size_t offset, std::size_t n, void* scratch, Look&& look) const {
    const void* src = at(offset);
#if defined(KORVEX_INPROC) && !defined(_WIN32)
    if (holds(offset, n)) {
      asm("" : "+r"(src));
      look(static_cast<const std::uint8_t*>(src));
      asm volatile("" ::: "memory");
      return true;
    }
#endif
    if (begin_ == 0 || !guarded_copy(scratch, src, n)) return false;
    look(static_cast<const std::uint8_t*>(scratch));
    return true;
  }

 private:
  const void* at(std::size_t offset) const { return reinterpret_cast<const void*>(begin_ + offset); }
  std::uintptr_t begin_;
#if defined(KORVEX_INPROC) && !defined(_WIN32)
  // With the size known at compile time, a copy at a fixed offset only looks at `mapped_`.
  bool holds(std::size_t offset, std::size_t n) const { return mapped_ && n <= Size && offset <= Size - n; }
  bool mapped_ = false;
#endif
};

enum class GuardInstall : std::uint8_t {
  Installed,         // this copy installed it now ("read veh: active")
  AlreadyInstalled,  // this copy had installed it before
  Unavailable,       // the handler functions are missing or refused
};
GuardInstall install_read_guard();
// Removes the handler this copy installed; nothing when it installed none.
void remove_read_guard();
bool read_guard_installed();
// Access violations the handler turned into failed copies.
std::uint32_t read_guard_faults();

// Tests: forget every cached lookup (imports, modules, groups, game folder, native index).
void reset_win32_caches();

}  // namespace korvex
