// Import cells, module and export lookups, the function groups and the game folder.
#include "framework/src/game/win32.h"

#include <atomic>

#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/lookup_cell.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/win32_os.h"

namespace korvex {

namespace {

// A small spin lock for the caches: lookups may come from any thread.
class SpinLock {
 public:
  // The acquire exchange pairs with the release store in `unlock`, so a new holder sees the cache
  // entries the previous one wrote. The lock is not reentrant: a thread that takes it twice spins
  // forever, so nothing called under it may reach `find_module`.
  void lock() {
    while (flag_.exchange(1, std::memory_order_acquire) != 0) __builtin_ia32_pause();
  }
  void unlock() { flag_.store(0, std::memory_order_release); }

 private:
  std::atomic<std::uint8_t> flag_{0};
};

// Scope guard: the early returns inside the cache scan of `find_module` release the lock through
// the destructor.
struct Held {
  explicit Held(SpinLock& l) : lock(l) { lock.lock(); }
  ~Held() { lock.unlock(); }
  SpinLock& lock;
};

// Guards `g_modules` and `g_module_count`; the reset function also holds it while it clears the
// lookup cells.
constinit SpinLock g_cache_lock;
// Null until a table is accepted; `import_function` then falls back to the measured build's own
// cells.
constinit std::atomic<const GameTable*> g_game_table{nullptr};

// ---- import cells: each slot's function, looked up once the link table names the game.
constinit LookupCell<void*> g_imports[kImportSlotCount];

// ---- modules: a few names, lower-cased.
constexpr int kModuleCacheSize = 24;
constexpr std::size_t kModuleNameMax = 64;
// One remembered lookup, hit or miss. The name is stored lower-cased and without a NUL, so
// `length` decides where it ends.
struct ModuleCacheEntry {
  char name[kModuleNameMax];
  std::uint8_t length;
  // False records a miss: the same name is then answered with nothing, without another walk, until
  // the caches are reset.
  bool found;
  ModuleSpan span;
};
constinit ModuleCacheEntry g_modules[kModuleCacheSize] = {};
// Entries below this count are valid. It only grows between resets, and entries are not replaced.
constinit int g_module_count = 0;

// ---- groups: each group's functions are looked up once for the process, the failure included
// (the tick asks every frame: a settled cell answers without the lock).
constinit LookupCell<MemoryFunctions> g_memory;
constinit LookupCell<VehFunctions> g_veh;
constinit LookupCell<FileEndFunctions> g_file_end;

// ---- game folder: looked up once the link table is filled.
constexpr std::size_t kGameFolderMax = 520;
struct GameFolder {
  char16_t path[kGameFolderMax + 1];  // NUL-terminated
  // Characters up to and including the last separator; zero means no folder was found.
  std::size_t length;
};
constinit LookupCell<GameFolder> g_folder;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// State handed to the visitors through the walk's `void*` context. `visit_by_name` reads `name`,
// `visit_by_base` reads `base`, and both write `found`.
struct WalkSearch {
  std::string_view name;
  std::optional<ModuleSpan> found;
  const void* base;  // search by base instead when set
};

bool visit_by_name(void* context, std::u16string_view base_name, const void* base, std::size_t size) {
  auto* search = static_cast<WalkSearch*>(context);
  if (!module_name_equals(base_name, search->name)) return false;
  search->found = ModuleSpan{static_cast<const std::uint8_t*>(base), size};
  return true;
}

bool visit_by_base(void* context, std::u16string_view, const void* base, std::size_t size) {
  auto* search = static_cast<WalkSearch*>(context);
  if (base != search->base) return false;
  search->found = ModuleSpan{static_cast<const std::uint8_t*>(base), size};
  return true;
}

// The span of a module given only its base: the module list's size, else the image's own.
std::optional<ModuleSpan> span_of(const void* base) {
  if (base == nullptr) return std::nullopt;
  WalkSearch search{{}, std::nullopt, base};
  os::walk_modules(visit_by_base, &search, kMaxModuleEntries);
  if (search.found) return search.found;
  // The module list does not know this base, so the size comes from the image's headers. They are
  // copied under guard first because the address may not be readable. An image size below the 1024
  // bytes just read is refused.
  std::uint8_t header[1024];
  if (!guarded_copy(header, base, sizeof header)) return std::nullopt;
  auto headers = pe::parse_headers(std::span<const std::uint8_t>(header, sizeof header));
  if (!headers || headers->size_of_image < sizeof header) return std::nullopt;
  return ModuleSpan{static_cast<const std::uint8_t*>(base), headers->size_of_image};
}

// Looks up by ordinal when one is given, else by name. A forwarded export is followed by calling
// this function again on the target module; `depth` counts those hops, so forwarders that point at
// each other end in null instead of endless recursion.
void* export_at(const ModuleSpan& module, std::string_view name, std::optional<std::uint32_t> ordinal, int depth) {
  if (module.base == nullptr || module.size == 0) return nullptr;
  const std::span<const std::uint8_t> image(module.base, module.size);
  // The image's own size bounds it too (a module list entry may claim more than is mapped).
  auto headers = pe::parse_headers(image);
  if (!headers) return nullptr;
  // The smaller of the two sizes wins: a list size of 0x5000 with a header size of 0x4000 searches
  // the first 0x4000 bytes. A header size of zero leaves the list's size in force.
  const std::span<const std::uint8_t> bounded =
      headers->size_of_image != 0 && headers->size_of_image < module.size ? image.first(headers->size_of_image) : image;
  const pe::Export hit = ordinal ? pe::find_export_ordinal(bounded, *ordinal) : pe::find_export(bounded, name);
  if (hit.kind == pe::Export::Address) return const_cast<std::uint8_t*>(module.base) + hit.rva;
  if (hit.kind != pe::Export::Forwarder || depth >= kMaxForwarderDepth) return nullptr;
  auto target = pe::split_forwarder(hit.forwarder);
  // The 4 leaves room for an appended ".dll", so the copy below cannot overrun the buffer. A
  // 60-character name without extension still fits here, but its 64 characters are then refused by
  // `find_module`.
  if (!target || target->module.size() + 4 > kModuleNameMax) return nullptr;
  // The forwarder's text lives in the image; copy the module part before the next lookup.
  char module_name[kModuleNameMax];
  std::size_t n = 0;
  for (char c : target->module) module_name[n++] = c;
  const std::string_view dll = ".dll";
  // More than four characters are required, which keeps `size() - 4` from wrapping and leaves at
  // least one character before the extension. "NTDLL" ends in "TDLL", not ".dll", so it becomes
  // "NTDLL.dll"; "ntdll.dll" stays as it is.
  bool has_extension = target->module.size() > 4;
  if (has_extension) {
    for (std::size_t i = 0; i < 4; ++i)
      if (ascii_lower(target->module[target->module.size() - 4 + i]) != dll[i]) has_extension = false;
  }
  if (!has_extension)
    for (char c : dll) module_name[n++] = c;
  auto next = find_module(std::string_view(module_name, n));
  if (!next) return nullptr;
  return export_at(*next, target->name, target->ordinal, depth + 1);
}

// Tries the second module only when the first lacks the export; an empty second name means there
// is no fallback. `*out` is written on failure too, as null.
template <class Fn>
bool resolve_into(Fn* out, std::string_view first_module, std::string_view second_module, std::string_view name) {
  void* p = module_export(first_module, name);
  if (p == nullptr && !second_module.empty()) p = module_export(second_module, name);
  *out = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool game_table_acceptable(const void* record) {
  if (record == nullptr) return false;
  const auto* table = static_cast<const GameTable*>(record);
  return __builtin_memcmp(table->magic, kGameTableMagic, sizeof kGameTableMagic) == 0 &&
         table->version == kGameTableVersion;
}

// Stores the pointer without checking or copying the record: the caller tests it with
// `game_table_acceptable` first and keeps it alive while lookups may read it.
void set_accepted_game_table(const void* table) {
  g_game_table.store(static_cast<const GameTable*>(table), std::memory_order_release);
}

const GameTable* accepted_game_table() { return g_game_table.load(std::memory_order_acquire); }

void* import_function(ImportSlot slot) {
  const auto index = static_cast<std::size_t>(slot);
  if (index >= static_cast<std::size_t>(kImportSlotCount)) return nullptr;
  // Without a valid link there is no game to look in yet; that is not a lookup result to keep.
  const auto game_named = [] {
    const LinkTable& link = link_table();
    return link_valid(link) && link.game_base != 0;
  };
  void* const* found = g_imports[index].get_when(game_named, [index]() -> std::optional<void*> {
    const LinkTable& link = link_table();
    // Zero means the cell is unknown. An accepted table has the final say, even where its entry is
    // zero; the built-in offsets apply only when the link timestamp matches the measured build,
    // since they would point at unrelated data in another one.
    std::uint32_t cell = 0;
    if (const GameTable* table = accepted_game_table())
      cell = table->import_cells[index];
    else if (link.game_timestamp == game::kMeasuredTimestamp)
      cell = game::kImportCells[index];
    void* stored = nullptr;
    // The cell holds the function's address, so one pointer is read from it. With a game base of
    // 0x140000000, index 0 of the built-in cells is read at 0x146A3C2F8.
    if (cell == 0 || !guarded_copy(&stored, reinterpret_cast<const void*>(link.game_base + cell), sizeof stored) ||
        stored == nullptr)
      return std::nullopt;
    return stored;
  });
  return found != nullptr ? *found : nullptr;
}

bool module_name_equals(std::u16string_view base_name, std::string_view ascii) {
  if (base_name.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    const char16_t u = base_name[i];
    // Must come before the narrowing cast: U+016B would otherwise shrink to 0x6B and match the
    // letter "k".
    if (u >= 0x80) return false;
    if (ascii_lower(static_cast<char>(u)) != ascii_lower(ascii[i])) return false;
  }
  return true;
}

std::optional<ModuleSpan> find_module(std::string_view name) {
  if (name.empty() || name.size() >= kModuleNameMax) return std::nullopt;
  {
    Held held(g_cache_lock);
    for (int i = 0; i < g_module_count; ++i) {
      const ModuleCacheEntry& e = g_modules[i];
      if (e.length != name.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) same = e.name[k] == ascii_lower(name[k]);
      if (!same) continue;
      if (!e.found) return std::nullopt;
      return e.span;
    }
  }
  // The walk runs without the lock, so other lookups are not held up by it. Two threads may
  // therefore both add the same name; the scan above takes the first match.
  WalkSearch search{name, std::nullopt, nullptr};
  os::walk_modules(visit_by_name, &search, kMaxModuleEntries);
  Held held(g_cache_lock);
  // Once all 24 entries are taken, new names are still found but cost a walk on every call.
  if (g_module_count < kModuleCacheSize) {
    ModuleCacheEntry& e = g_modules[g_module_count++];
    for (std::size_t k = 0; k < name.size(); ++k) e.name[k] = ascii_lower(name[k]);
    e.length = static_cast<std::uint8_t>(name.size());
    e.found = search.found.has_value();
    e.span = search.found.value_or(ModuleSpan{});
  }
  return search.found;
}

void* find_export(const ModuleSpan& module, std::string_view name) { return export_at(module, name, std::nullopt, 0); }

void* find_export(const void* module_base, std::string_view name) {
  auto span = span_of(module_base);
  if (!span) return nullptr;
  return export_at(*span, name, std::nullopt, 0);
}

void* module_export(std::string_view module, std::string_view name) {
  auto span = find_module(module);
  if (!span) return nullptr;
  return export_at(*span, name, std::nullopt, 0);
}

const MemoryFunctions* memory_functions() {
  return g_memory.get([]() -> std::optional<MemoryFunctions> {
    MemoryFunctions f{};
    constexpr std::string_view a = "kernelbase.dll", b = "kernel32.dll";
    // The single `&` makes every lookup run even after one has failed. The group is all or
    // nothing: one missing function leaves the caller with null, so a non-null result needs no
    // check per field.
    const bool ok = resolve_into(&f.virtual_alloc, a, b, "VirtualAlloc") &
                    resolve_into(&f.virtual_free, a, b, "VirtualFree") &
                    resolve_into(&f.virtual_protect, a, b, "VirtualProtect") &
                    resolve_into(&f.flush_instruction_cache, a, b, "FlushInstructionCache") &
                    resolve_into(&f.current_process, a, b, "GetCurrentProcess") &
                    resolve_into(&f.current_process_id, a, b, "GetCurrentProcessId") &
                    resolve_into(&f.environment_variable, a, b, "GetEnvironmentVariableW");
    if (!ok) return std::nullopt;
    return f;
  });
}

// The window group's cell is read inline (win32.h); its resolver is here.
constinit LookupCell<WindowFunctions> function_groups::g_window;

std::optional<WindowFunctions> function_groups::resolve_window_functions() {
  WindowFunctions f{};
  constexpr std::string_view u = "user32.dll";
  const bool ok = resolve_into(&f.async_key_state, u, {}, "GetAsyncKeyState") &
                  resolve_into(&f.foreground_window, u, {}, "GetForegroundWindow") &
                  resolve_into(&f.window_thread_process_id, u, {}, "GetWindowThreadProcessId") &
                  resolve_into(&f.get_window_long_ptr, u, {}, "GetWindowLongPtrW") &
                  resolve_into(&f.set_window_long_ptr, u, {}, "SetWindowLongPtrW") &
                  resolve_into(&f.call_window_proc, u, {}, "CallWindowProcW");
  if (!ok) return std::nullopt;
  return f;
}

const VehFunctions* veh_functions() {
  return g_veh.get([]() -> std::optional<VehFunctions> {
    VehFunctions f{};
    bool ok = false;
    // Both functions must come from the same module: if the first has only one of them, the next
    // pass looks up both again and overwrites the partial result.
    for (std::string_view module : {std::string_view("kernelbase.dll"), std::string_view("kernel32.dll")}) {
      ok = resolve_into(&f.add, module, {}, "AddVectoredExceptionHandler") &
           resolve_into(&f.remove, module, {}, "RemoveVectoredExceptionHandler");
      if (ok) break;
    }
    if (!ok)
      ok = resolve_into(&f.add, "ntdll.dll", {}, "RtlAddVectoredExceptionHandler") &
           resolve_into(&f.remove, "ntdll.dll", {}, "RtlRemoveVectoredExceptionHandler");
    if (!ok) return std::nullopt;
    return f;
  });
}

const FileEndFunctions* file_end_functions() {
  return g_file_end.get([]() -> std::optional<FileEndFunctions> {
    FileEndFunctions f{};
    constexpr std::string_view a = "kernelbase.dll", b = "kernel32.dll";
    const bool ok = resolve_into(&f.set_file_pointer, a, b, "SetFilePointerEx") &
                    resolve_into(&f.set_end_of_file, a, b, "SetEndOfFile");
    if (!ok) return std::nullopt;
    return f;
  });
}

// Moves the file pointer to `size` bytes from the start (method 0), then ends the file there. A
// size beyond the current end extends the file, and on success the pointer stays at the new end.
bool cut_file(void* file, std::uint64_t size) {
  const FileEndFunctions* f = file_end_functions();
  return f != nullptr && f->set_file_pointer(file, static_cast<std::int64_t>(size), nullptr, 0) != 0 &&
         f->set_end_of_file(file) != 0;
}

std::u16string_view game_folder() {
  // Not an answer yet while the link is unfilled: asked again once it is.
  const auto linked = [] { return link_valid(link_table()); };
  const GameFolder* folder = g_folder.get_when(linked, []() -> std::optional<GameFolder> {
    const LinkTable& link = link_table();
    // The link holds the address of a cell that holds the function, so both levels are tested
    // before the call.
    if (link.module_file_name == nullptr || *link.module_file_name == nullptr) return std::nullopt;
    char16_t path[kGameFolderMax + 1] = {};
    std::uint32_t n = (*link.module_file_name)(nullptr, path, static_cast<std::uint32_t>(kGameFolderMax));
    if (n > kGameFolderMax) n = 0;  // a failed or truncated answer is no path
    GameFolder f{};
    // Ends just past the last separator of either kind: "C:\Games\x.exe" gives 9, which keeps
    // "C:\Games\".
    for (std::uint32_t i = 0; i < n; ++i)
      if (path[i] == u'\\' || path[i] == u'/') f.length = i + 1;
    if (f.length == 0) return std::nullopt;
    for (std::size_t i = 0; i < f.length; ++i) f.path[i] = path[i];
    return f;
  });
  if (folder == nullptr) return {};
  // The view points into the cell's own storage, so it must not be used after a reset.
  return std::u16string_view(folder->path, folder->length);
}

// Forgets the cached lookups but keeps the accepted game table. Pointers and views handed out
// earlier must not be used afterwards.
void reset_win32_caches() {
  {
    Held held(g_cache_lock);
    for (LookupCell<void*>& cell : g_imports) cell.reset_for_tests();
    g_module_count = 0;
    g_memory.reset_for_tests();
    function_groups::g_window.reset_for_tests();
    g_veh.reset_for_tests();
    g_file_end.reset_for_tests();
    g_folder.reset_for_tests();
  }
  // Called after the guard's scope has closed, so it does not run with the non-reentrant lock
  // held.
  release_native_index();
}

}  // namespace korvex
