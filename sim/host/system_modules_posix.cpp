// Linux: the system module stand-ins as PE images whose exports jump into the functions below.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/src/game/simulated_process.h"
#include "sim/game/address_space.h"
#include "sim/game/pe_image.h"
#include "sim/host/system_modules.h"

#include "sim/host/sandbox_fs.h"
#include "sim/host/sim_host.h"

namespace sim {

namespace {

// Builds small PE images in executable memory and enters them in the simulated process's module
// list, so that a looked-up export lands in a function of this process. A call passes through a
// 16-byte stub to a free function, which works on the process itself (memory, environment, sandbox
// files) or hands over to the installed instance found through g_active. Setters and exports meet
// in that instance's state: keys, foreground and counters are atomics, while pads, handlers and
// window values are guarded by mu_. The instance claims g_active before its images are listed and
// gives it up after they are gone.
std::atomic<SystemModules*> g_active{nullptr};

// The exports are plain functions without an object, so they find the instance here. A call with
// none installed ends the process with a message instead of going on through a null pointer.
SystemModules& active_modules() {
  SystemModules* m = g_active.load();
  if (m == nullptr) {
    std::fprintf(stderr, "sim: a system module stand-in was called after its modules were removed\n");
    std::abort();
  }
  return *m;
}

// Layout of an image: headers from 0, stubs at 0x1000-0x1FFF, export data at 0x2000-0x3FFF, which
// together make up kImageSize. The text section holds 0x1000 / 16 = 256 stubs.
constexpr std::uint32_t kTextRva = 0x1000;
constexpr std::uint32_t kTextSize = 0x1000;
constexpr std::uint32_t kExportRva = 0x2000;
constexpr std::uint32_t kExportSpace = 0x2000;
constexpr std::size_t kImageSize = 0x4000;
constexpr std::uint32_t kStubSize = 16;

// mov r11, target; jmp r11
void put_stub(std::uint8_t* at, const void* target) {
  // The target is stored as a full 64-bit immediate because the image may lie further from the
  // functions than a relative jump reaches. The move takes 10 bytes and the jump 3; three int3
  // bytes fill the stub to 16. As it jumps and does not call, the stack and argument registers
  // reach the target unchanged and the target returns straight to the caller.
  const auto t = reinterpret_cast<std::uintptr_t>(target);
  at[0] = 0x49;
  at[1] = 0xBB;
  std::memcpy(at + 2, &t, 8);
  at[10] = 0x41;
  at[11] = 0xFF;
  at[12] = 0xE3;
  for (int i = 13; i < 16; ++i) at[i] = 0xCC;
}

// ---- kernelbase: memory and process functions on this process.

std::uint32_t protect_of(bool r, bool w, bool x) {
  // Turns the map's r/w/x flags into the Windows PAGE_ constants: rwx gives 0x40, r-x 0x20, rw-
  // 0x04, r-- 0x02. A mapped page without access gives 0x01, which keeps 0 free to mean unmapped
  // in current_protection. Writable pages report as readable too, since Windows has no write-only
  // protection.
  if (x) return w ? 0x40 : (r ? 0x20 : 0x10);
  if (w) return 0x04;
  return r ? 0x02 : 0x01;
}

// The protection of the page holding `address`, from the process's map; 0 when unmapped.
std::uint32_t current_protection(std::uintptr_t address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  char line[512];
  std::uint32_t result = 0;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
    // The upper bound in the map is exclusive, so an address equal to hi belongs to the next
    // mapping, if there is one.
    if (address >= lo && address < hi) {
      result = protect_of(perms[0] == 'r', perms[1] == 'w', perms[2] == 'x');
      break;
    }
  }
  std::fclose(maps);
  return result;
}

// Rounds up to whole pages; the mask works only while kPage is a power of two.
std::size_t round_up(std::size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

// Returns 1 or 0 like the Windows call. Its old value describes the page that holds address, even
// when the range spans pages with different protections.
std::int32_t s_virtual_protect(void* address, std::size_t size, std::uint32_t protect, std::uint32_t* old) {
  if (old == nullptr || size == 0) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t start = at & ~(kPage - 1);
  // The length counts from the page start, not from address, so that a range crossing a boundary
  // covers both pages. With 0x1000-byte pages, address 0x5FF8 and size 0x10 give start 0x5000 and
  // round_up(0x1008) = 0x2000.
  const std::size_t length = round_up(at + size - start);
  // Must be read before mprotect changes it. The caller's old value is written only once the
  // change has succeeded.
  const std::uint32_t before = current_protection(at);
  if (before == 0) return 0;
  if (mprotect(reinterpret_cast<void*>(start), length, page_protection(protect)) != 0) return 0;
  *old = before;
  return 1;
}

std::int32_t s_flush_instruction_cache(void*, const void* address, std::size_t size) {
  if (address != nullptr && size != 0) {
    auto* p = static_cast<char*>(const_cast<void*>(address));
    __builtin___clear_cache(p, p + size);
  }
  return 1;
}

// The value -1 is the pseudo handle that Windows gives for the current process.
void* s_current_process() { return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }
std::uint32_t s_current_process_id() { return static_cast<std::uint32_t>(getpid()); }

// The file functions work on the handles of the current loader's sandbox.
std::int32_t s_set_file_pointer(void* file, std::int64_t distance, std::int64_t* position, std::uint32_t method) {
  // Without a current loader, or with one that has no sandbox, the call reports failure (0) and
  // the file handle is not looked at.
  Host* host = Host::current();
  return host != nullptr && host->fs() != nullptr && host->fs()->set_file_pointer(file, distance, position, method);
}
std::int32_t s_set_end_of_file(void* file) {
  Host* host = Host::current();
  return host != nullptr && host->fs() != nullptr && host->fs()->set_end_of_file(file);
}

// Follows the return convention of the Windows call: the length without the terminator on success,
// the size needed with it when the buffer is too small, 0 when unset. For the value abc, size 3
// returns 4 and writes nothing, while size 4 copies three units plus the terminator and returns 3.
// A variable set to nothing also returns 0 when the buffer has room for the terminator.
std::uint32_t s_environment_variable(const char16_t* name, char16_t* buffer, std::uint32_t size) {
  if (name == nullptr) return 0;
  std::string narrow;
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p >= 0x80) return 0;  // the stand-in knows ASCII names only
    narrow.push_back(static_cast<char>(*p));
  }
  const char* value = std::getenv(narrow.c_str());
  if (value == nullptr) return 0;
  std::u16string wide;
  // Each byte is widened to one UTF-16 unit with no decoding; going through unsigned char keeps
  // bytes from 0x80 up from being sign-extended.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != 0; ++p) wide.push_back(*p);
  const auto n = static_cast<std::uint32_t>(wide.size());
  if (buffer == nullptr || size <= n) return n + 1;  // the size needed, with the terminator
  std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

void* s_add_vectored_handler(std::uint32_t first, void* handler) {
  return active_modules().add_vectored_handler(first, handler);
}
std::uint32_t s_remove_vectored_handler(void* handle) { return active_modules().remove_vectored_handler(handle); }

// ---- user32

std::int16_t s_async_key_state(std::int32_t vk) { return active_modules().async_key_state(vk); }
void* s_foreground_window() { return active_modules().foreground_window(); }
std::uint32_t s_window_thread_process_id(void* window, std::uint32_t* process_id) {
  return active_modules().window_process(window, process_id);
}
std::intptr_t s_get_window_long_ptr(void* window, std::int32_t index) {
  return active_modules().window_long(window, index);
}
std::intptr_t s_set_window_long_ptr(void* window, std::int32_t index, std::intptr_t value) {
  return active_modules().set_window_long(window, index, value);
}
using WindowProc = std::intptr_t (*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t);
std::intptr_t s_call_window_proc(void* previous, void* window, std::uint32_t message, std::uintptr_t wparam,
                                 std::intptr_t lparam) {
  if (previous == nullptr) return 0;
  return reinterpret_cast<WindowProc>(previous)(window, message, wparam, lparam);
}

// Windows of this process and of another one: addresses that identify them, nothing more.
char g_own_window, g_other_window;

// ---- xinput

std::uint32_t s_xinput_get_state(std::uint32_t slot, void* state) { return active_modules().xinput_state(slot, state); }

// ---- GameInput: an interface and readings with the vtable slots the runtime calls.

struct FakeCom {
  // Must stay the first member: a COM caller reads the vtable pointer from the start of the
  // object. The vtables are static arrays shared by the objects, so deleting an object leaves them
  // in place.
  void** vtable;
  std::atomic<std::uint32_t> references;
};

[[noreturn]] void s_unexpected() {
  std::fprintf(stderr, "sim: a GameInput method the stand-in does not serve was called\n");
  std::abort();
}
std::int32_t s_query_interface(FakeCom*, const void*, void** out) {
  if (out) *out = nullptr;
  return static_cast<std::int32_t>(0x80004002u);  // E_NOINTERFACE
}
std::uint32_t s_add_ref(FakeCom* self) { return self->references.fetch_add(1) + 1; }
// The object deletes itself when the last reference goes, and then lowers the count of objects
// handed out. g_active is read directly here, because active_modules would abort when an interface
// is released after the modules were removed.
std::uint32_t s_release(FakeCom* self) {
  const std::uint32_t left = self->references.fetch_sub(1) - 1;
  if (left == 0) {
    delete self;
    if (SystemModules* m = g_active.load()) m->game_input_object_released();
  }
  return left;
}
std::int32_t s_get_current_reading(FakeCom*, std::uint32_t kind, void*, void** reading) {
  if (reading) *reading = nullptr;
  // The output is already null at this point, so a refused kind leaves no stale pointer with the
  // caller.
  if (kind != 0x40000) return static_cast<std::int32_t>(0x80070057u);  // E_INVALIDARG
  return active_modules().game_input_reading(reading);
}
bool s_get_gamepad_state(FakeCom*, void* state) { return active_modules().game_input_gamepad(state); }

// Fills all 40 slots with a function that aborts, then sets the three IUnknown methods and the one
// method served. A call to another slot in the table thus stops with a message instead of jumping
// to null. special_slot must lie in 3 to 39, or it replaces an IUnknown entry or runs off the
// array.
std::array<void*, 40> make_vtable(int special_slot, void* special) {
  std::array<void*, 40> v{};
  v.fill(reinterpret_cast<void*>(&s_unexpected));
  v[0] = reinterpret_cast<void*>(&s_query_interface);
  v[1] = reinterpret_cast<void*>(&s_add_ref);
  v[2] = reinterpret_cast<void*>(&s_release);
  v[special_slot] = special;
  return v;
}
std::array<void*, 40> g_input_vtable = make_vtable(4, reinterpret_cast<void*>(&s_get_current_reading));
std::array<void*, 40> g_reading_vtable = make_vtable(22, reinterpret_cast<void*>(&s_get_gamepad_state));

std::int32_t s_game_input_create(void** out) { return active_modules().game_input_create(out); }

struct ExportTarget {
  const char* name;
  const void* target;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

SystemModules::SystemModules(SystemModuleOptions options) : options_(options) {
  SystemModules* expected = nullptr;
  // Claims the single place atomically, so of two instances built at once one aborts. This comes
  // before build_images because the exports need the instance as soon as their module is listed.
  if (!g_active.compare_exchange_strong(expected, this)) {
    std::fprintf(stderr, "sim: only one set of system modules may be installed at a time\n");
    std::abort();
  }
  build_images();
}

SystemModules::~SystemModules() {
  for (const Image& image : images_) {
    // The module leaves the list before its memory is released, so a later lookup cannot find an
    // image that is no longer mapped. Export addresses that a caller has cached go stale here.
    korvex::simulated_process::remove_module(image.base);
    release_range(image.base, image.size);
  }
  g_active.store(nullptr);
}

SystemModules* SystemModules::active() { return g_active.load(); }

void SystemModules::build_images() {
  // Makes one image: stubs first, then the export list with their addresses, then headers and
  // export data. Functions get consecutive stubs, so the second one is at 0x1010; forwarders get
  // address 0 and a target string instead.
  auto build = [this](const std::string& name, const std::vector<ExportTarget>& functions,
                      const std::vector<std::pair<std::string, std::string>>& forwarders) {
    auto* base = static_cast<std::uint8_t*>(reserve_executable(kImageSize));
    if (base == nullptr) {
      std::fprintf(stderr, "sim: no memory for the %s stand-in\n", name.c_str());
      std::abort();
    }
    std::vector<pe::ExportSpec> exports;
    std::uint32_t next = kTextRva;
    for (const ExportTarget& f : functions) {
      put_stub(base + next, f.target);
      exports.push_back({f.name, next, ""});
      next += kStubSize;
    }
    for (const auto& [export_name, target] : forwarders) exports.push_back({export_name, 0, target});
    const std::uint32_t export_size = pe::exports_size(name, exports);
    // Checked before the export data is written, so that a list too long for its section stops
    // here and does not run past the image. The eleven memory functions end at 0x10B0, well inside
    // the text section.
    if (next > kTextRva + kTextSize || export_size > kExportSpace) std::abort();
    pe::ImageSpec spec;
    spec.size_of_image = static_cast<std::uint32_t>(kImageSize);
    spec.export_rva = kExportRva;
    spec.export_size = export_size;
    spec.sections = {{".text", kTextRva, kTextSize, pe::kCode | pe::kExecute | pe::kRead},
                     {".rdata", kExportRva, kExportSpace, pe::kData | pe::kRead}};
    pe::write_headers(base, spec);
    pe::write_exports(base, kExportRva, name, exports);
    // Comes last, so that a lookup finds a finished image. It is then recorded in images_ for the
    // destructor to undo.
    if (!korvex::simulated_process::add_module(name, base, kImageSize)) {
      std::fprintf(stderr, "sim: the module list refused %s\n", name.c_str());
      std::abort();
    }
    images_.push_back(Image{name, base, kImageSize});
  };

  const std::vector<ExportTarget> memory = {
      {"VirtualAlloc", reinterpret_cast<const void*>(&virtual_alloc)},
      {"VirtualFree", reinterpret_cast<const void*>(&virtual_free)},
      {"VirtualProtect", reinterpret_cast<const void*>(&s_virtual_protect)},
      {"FlushInstructionCache", reinterpret_cast<const void*>(&s_flush_instruction_cache)},
      {"GetCurrentProcess", reinterpret_cast<const void*>(&s_current_process)},
      {"GetCurrentProcessId", reinterpret_cast<const void*>(&s_current_process_id)},
      {"GetEnvironmentVariableW", reinterpret_cast<const void*>(&s_environment_variable)},
      {"SetFilePointerEx", reinterpret_cast<const void*>(&s_set_file_pointer)},
      {"SetEndOfFile", reinterpret_cast<const void*>(&s_set_end_of_file)},
      {"AddVectoredExceptionHandler", reinterpret_cast<const void*>(&s_add_vectored_handler)},
      {"RemoveVectoredExceptionHandler", reinterpret_cast<const void*>(&s_remove_vectored_handler)},
  };
  if (options_.kernelbase) build("kernelbase.dll", memory, {});
  if (options_.kernel32) {
    if (options_.kernelbase) {
      std::vector<std::pair<std::string, std::string>> forwarders;
      // Gives strings such as kernelbase.VirtualAlloc, the module.export form of a PE forwarder,
      // which a lookup has to resolve in the other module. Without kernelbase there is nothing to
      // forward to, hence the direct stubs in the other branch.
      for (const ExportTarget& f : memory) forwarders.emplace_back(f.name, std::string("kernelbase.") + f.name);
      build("kernel32.dll", {}, forwarders);
    } else {
      build("kernel32.dll", memory, {});
    }
  }
  if (options_.user32)
    build("user32.dll",
          {
              {"CallWindowProcW", reinterpret_cast<const void*>(&s_call_window_proc)},
              {"GetAsyncKeyState", reinterpret_cast<const void*>(&s_async_key_state)},
              {"GetForegroundWindow", reinterpret_cast<const void*>(&s_foreground_window)},
              {"GetWindowLongPtrW", reinterpret_cast<const void*>(&s_get_window_long_ptr)},
              {"GetWindowThreadProcessId", reinterpret_cast<const void*>(&s_window_thread_process_id)},
              {"SetWindowLongPtrW", reinterpret_cast<const void*>(&s_set_window_long_ptr)},
          },
          {});
  if (options_.xinput)
    build("xinput1_4.dll", {{"XInputGetState", reinterpret_cast<const void*>(&s_xinput_get_state)}}, {});
  if (options_.game_input)
    build("GameInput.dll", {{"GameInputCreate", reinterpret_cast<const void*>(&s_game_input_create)}}, {});
}

// ---- user32

void SystemModules::set_key(std::uint8_t vk, bool down) {
  if (down) {
    const std::uint8_t before = keys_[vk].fetch_or(0x80);
    // Only a change from up to down leaves a press mark. Setting a held key down again after its
    // mark was read adds no new press.
    if ((before & 0x80) == 0) keys_[vk].fetch_or(0x01);
  } else {
    keys_[vk].fetch_and(0x7F);
  }
}

void SystemModules::tap(std::uint8_t vk) { keys_[vk].fetch_or(0x01); }

void SystemModules::release_all_keys() {
  // Clears the down bits but keeps the press marks, so a key pressed and released between two
  // reads still shows up once.
  for (auto& k : keys_) k.fetch_and(0x7F);
}

void SystemModules::set_foreground(Foreground foreground) { foreground_.store(foreground); }

std::int16_t SystemModules::async_key_state(std::int32_t vk) {
  async_calls_.fetch_add(1);
  if (vk < 0 || vk > 255) return 0;
  // Reads and clears the mark in one atomic step, so two threads cannot both report the same
  // press. A key just pressed holds 0x81 and gives 0x8001; the next read, with the key still held,
  // gives 0x8000.
  const std::uint8_t k = keys_[vk].fetch_and(0x80);  // the press mark is reported once
  return static_cast<std::int16_t>(((k & 0x80) != 0 ? 0x8000 : 0) | (k & 0x01));
}

void* SystemModules::foreground_window() {
  foreground_calls_.fetch_add(1);
  switch (foreground_.load()) {
    case Foreground::OwnWindow:
      return &g_own_window;
    case Foreground::OtherProcess:
      return &g_other_window;
    case Foreground::None:
      break;
  }
  return nullptr;
}

std::uint32_t SystemModules::window_process(void* window, std::uint32_t* process_id) {
  std::uint32_t pid = 0;
  if (window == &g_own_window) pid = static_cast<std::uint32_t>(getpid());
  // The neighbouring number only has to differ from this process's identifier; no such process
  // needs to exist.
  if (window == &g_other_window) pid = static_cast<std::uint32_t>(getpid()) + 1;
  if (process_id != nullptr) *process_id = pid;
  return pid != 0 ? 1 : 0;  // the window's thread, or 0 for no window
}

std::intptr_t SystemModules::window_long(void* window, std::int32_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = window_longs_.find({window, index});
  return it == window_longs_.end() ? 0 : it->second;
}

std::intptr_t SystemModules::set_window_long(void* window, std::int32_t index, std::intptr_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  // The first write to a window and index creates the entry as 0, so the previous value returned
  // agrees with what window_long gives for an unset one.
  std::intptr_t& slot = window_longs_[{window, index}];
  const std::intptr_t previous = slot;
  slot = value;
  return previous;
}

// ---- kernelbase

void* SystemModules::add_vectored_handler(std::uint32_t first, void* handler) {
  if (handler == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  // Each registration gets its own handle (0x1000, 0x1010 and so on), so a function added twice
  // can be removed one registration at a time. Removal takes this handle, not the function
  // address.
  void* handle = reinterpret_cast<void*>(next_handle_);
  next_handle_ += 0x10;
  // A nonzero first puts the handler ahead of those already there, which keeps the list in calling
  // order.
  if (first != 0)
    handlers_.insert(handlers_.begin(), Handler{handle, handler});
  else
    handlers_.push_back(Handler{handle, handler});
  return handle;
}

std::uint32_t SystemModules::remove_vectored_handler(void* handle) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->handle != handle) continue;
    handlers_.erase(it);
    return 1;
  }
  return 0;
}

std::vector<void*> SystemModules::vectored_handlers() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<void*> out;
  for (const Handler& h : handlers_) out.push_back(h.function);
  return out;
}

// ---- xinput

void SystemModules::set_xinput_pad(int slot, std::optional<XInputPad> pad) {
  if (slot < 0 || slot >= 4) return;
  std::lock_guard<std::mutex> lock(mu_);
  xinput_[slot] = pad;
  // The packet number rises with each set, even for an equal pad or a disconnect, so a reader
  // comparing numbers sees that something was set.
  ++xinput_packets_[slot];
}

std::uint32_t SystemModules::xinput_state(std::uint32_t slot, void* state) {
  xinput_calls_.fetch_add(1);
  constexpr std::uint32_t kNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
  constexpr std::uint32_t kBadArguments = 87;    // ERROR_BAD_ARGUMENTS
  // Slots are checked before the lock and the array access. Being unsigned, a slot passed as -1
  // also fails this test.
  if (slot >= 4 || state == nullptr) return kBadArguments;
  std::lock_guard<std::mutex> lock(mu_);
  if (!xinput_[slot]) return kNotConnected;
  const XInputPad& p = *xinput_[slot];
  // XINPUT_STATE: packet number, then the gamepad record.
  auto* out = static_cast<std::uint8_t*>(state);
  // The fields are copied to fixed offsets of the 16-byte record, so the caller's buffer must have
  // at least that much room. memcpy puts no alignment demand on it.
  std::memcpy(out + 0, &xinput_packets_[slot], 4);
  std::memcpy(out + 4, &p.buttons, 2);
  out[6] = p.left_trigger;
  out[7] = p.right_trigger;
  std::memcpy(out + 8, &p.left_x, 2);
  std::memcpy(out + 10, &p.left_y, 2);
  std::memcpy(out + 12, &p.right_x, 2);
  std::memcpy(out + 14, &p.right_y, 2);
  return 0;
}

// ---- GameInput

void SystemModules::set_game_input_pad(std::optional<GameInputPad> pad) {
  std::lock_guard<std::mutex> lock(mu_);
  game_input_pad_ = pad;
}

std::int32_t SystemModules::game_input_create(void** out) {
  if (out == nullptr) return static_cast<std::int32_t>(0x80004003u);  // E_POINTER
  *out = nullptr;
  if (game_input_create_fails_.load()) return static_cast<std::int32_t>(0x80004005u);  // E_FAIL
  *out = new FakeCom{g_input_vtable.data(), 1};
  game_input_objects_.fetch_add(1);
  return 0;
}

std::int32_t SystemModules::game_input_reading(void** out) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The pad is only tested here and not copied into the reading. game_input_gamepad looks at the
    // current pad again, so a reading taken earlier shows later changes and fails once the pad is
    // set to none.
    if (!game_input_pad_) return static_cast<std::int32_t>(0x838A0003u);  // no reading yet
  }
  *out = new FakeCom{g_reading_vtable.data(), 1};
  game_input_objects_.fetch_add(1);
  return 0;
}

bool SystemModules::game_input_gamepad(void* state) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!game_input_pad_ || state == nullptr) return false;
  const GameInputPad& p = *game_input_pad_;
  auto* out = static_cast<std::uint8_t*>(state);
  const float values[6] = {p.left_trigger, p.right_trigger, p.left_x, p.left_y, p.right_x, p.right_y};
  // Writes 28 bytes: the button bits, then six floats in the order of the values array, triggers
  // before sticks.
  std::memcpy(out, &p.buttons, 4);
  std::memcpy(out + 4, values, sizeof values);
  return true;
}

std::unique_ptr<SystemModules> install_system_modules(SystemModuleOptions options) {
  return std::make_unique<SystemModules>(options);
}

}  // namespace sim
