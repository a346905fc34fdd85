/*
 * Fills a link table with the services a framework copy calls, and empties it again when the Host
 * ends. A call goes from the table's slot to a cell, from there to a plain function, and for most
 * services on to the Host through g_host. The Host adds what tests need: allocation counts and
 * failures, a settable lock service and recorded debug text. Attached tables share the same cells,
 * so the Host must outlive their use.
 */
#include "sim/host/sim_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/host/sandbox_fs.h"

namespace sim {
namespace {

// The functions below have no object argument and find the Host here. The last one constructed
// wins, and those that use it need it to be alive.
Host* g_host = nullptr;
thread_local std::uint32_t t_thread_id = 0;
std::atomic<std::uint32_t> g_next_thread{1000};

// Each cell holds one function; the slot holds the cell's address.
void* s_alloc(std::size_t n) { return g_host->allocate(n); }
void s_free(void* p) { g_host->release(p); }
void* s_realloc(void* p, std::size_t n) { return g_host->reallocate(p, n); }
void s_abort() { g_host->abort_now(); }
void* s_memcpy(void* d, const void* s, std::size_t n) { return std::memcpy(d, s, n); }
void* s_memmove(void* d, const void* s, std::size_t n) { return std::memmove(d, s, n); }
void* s_memset(void* d, int v, std::size_t n) { return std::memset(d, v, n); }
int s_memcmp(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n); }
std::uint32_t s_thread_id() {
  // Zero means that no id was given yet. Threads get 1000, 1004, 1008 and so on in the order they
  // first ask.
  if (t_thread_id == 0) t_thread_id = g_next_thread.fetch_add(4);
  return t_thread_id;
}
void s_lock(std::uintptr_t* word) {
  auto* w = reinterpret_cast<std::atomic<std::uintptr_t>*>(word);
  // The word is 0 when free and 1 when held. A failed exchange overwrites expected with the value
  // it saw, so it is reset on each turn. The lock is not recursive: a thread that takes it twice
  // spins forever.
  std::uintptr_t expected = 0;
  while (!w->compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}
void s_unlock(std::uintptr_t* word) {
  // When the Host keeps the word, it stays 1 and the next s_lock on it spins until
  // release_held_words runs.
  if (!g_host->unlock_releases(word)) return;
  reinterpret_cast<std::atomic<std::uintptr_t>*>(word)->store(0, std::memory_order_release);
}
// Ten ticks per microsecond: a clock of 1,500 us reads as 15,000. The factor is an integer
// division, so the frequency must stay a multiple of 1,000,000.
constexpr std::int64_t kFrequency = 10'000'000;
std::int32_t s_counter(std::int64_t* out) {
  *out = static_cast<std::int64_t>(g_host->clock_us()) * (kFrequency / 1'000'000);
  return 1;
}
std::int32_t s_frequency(std::int64_t* out) {
  *out = kFrequency;
  return 1;
}
void s_debug(const char* text) { g_host->debug(text); }
std::u16string g_game_exe;
// The module argument is ignored. A path that does not fit is cut and still terminated: capacity 5
// gives four units and a zero, and returns 4.
std::uint32_t s_module_file_name(void*, char16_t* buffer, std::uint32_t capacity) {
  const std::u16string& exe = g_game_exe;
  if (capacity == 0) return 0;
  std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(exe.size(), capacity - 1));
  std::memcpy(buffer, exe.data(), n * 2);
  buffer[n] = 0;
  return n;
}

}  // namespace

// The platform files define these and repeat the parameter lists, so a changed signature has to be
// changed in each place.
void platform_sleep_ms(std::uint32_t ms);
void* platform_create_file(const char16_t*, std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t, void*);
std::int32_t platform_read_file(void*, void*, std::uint32_t, std::uint32_t*, void*);
std::int32_t platform_write_file(void*, const void*, std::uint32_t, std::uint32_t*, void*);
std::int32_t platform_flush_file(void*);
std::int32_t platform_close_handle(void*);

Host::Host(korvex::LinkTable* table, SandboxFs* fs, HostOptions options)
    : table_(table), fs_(fs), options_(std::move(options)), clock_us_(options_.start_clock_us) {
  g_host = this;
  g_game_exe = options_.game_exe.empty() ? std::u16string(kGameExe) : options_.game_exe;
  korvex::LinkTable& t = *table_;
  // Cleared before any slot is written and set again last, so that ready never announces a
  // half-filled table.
  t.ready = 0;
  t.game_base = options_.game_base;
  t.input_handler = options_.input_handler;
  t.game_timestamp = options_.game_timestamp;
  t.mod_slot = options_.mod_slot;
  int i = 0;
  // Stores a function in the next free cell and returns the cell's address for the slot. It is
  // called 21 times below, so cells_ must have at least that many entries.
  auto cell = [&](auto fn) {
    cells_[i] = reinterpret_cast<void*>(fn);
    return &cells_[i++];
  };
  t.allocate = reinterpret_cast<korvex::Cell<korvex::AllocFn>>(cell(&s_alloc));
  t.free = reinterpret_cast<korvex::Cell<korvex::FreeFn>>(cell(&s_free));
  t.reallocate = reinterpret_cast<korvex::Cell<korvex::ReallocFn>>(cell(&s_realloc));
  t.abort = reinterpret_cast<korvex::Cell<korvex::AbortFn>>(cell(&s_abort));
  t.memcpy = reinterpret_cast<korvex::Cell<korvex::MemcpyFn>>(cell(&s_memcpy));
  t.memmove = reinterpret_cast<korvex::Cell<korvex::MemcpyFn>>(cell(&s_memmove));
  t.memset = reinterpret_cast<korvex::Cell<korvex::MemsetFn>>(cell(&s_memset));
  t.memcmp = reinterpret_cast<korvex::Cell<korvex::MemcmpFn>>(cell(&s_memcmp));
  t.thread_id = reinterpret_cast<korvex::Cell<korvex::ThreadIdFn>>(cell(&s_thread_id));
  t.sleep = reinterpret_cast<korvex::Cell<korvex::SleepFn>>(cell(&platform_sleep_ms));
  t.lock = reinterpret_cast<korvex::Cell<korvex::LockFn>>(cell(&s_lock));
  t.unlock = reinterpret_cast<korvex::Cell<korvex::LockFn>>(cell(&s_unlock));
  // The cells and their functions are remembered so that set_lock_service can empty and restore
  // them. The slots themselves stay as they are, and attached tables see the change too.
  lock_cells_[0] = reinterpret_cast<void**>(t.lock);
  lock_cells_[1] = reinterpret_cast<void**>(t.unlock);
  lock_functions_[0] = *lock_cells_[0];
  lock_functions_[1] = *lock_cells_[1];
  t.counter = reinterpret_cast<korvex::Cell<korvex::CounterFn>>(cell(&s_counter));
  t.frequency = reinterpret_cast<korvex::Cell<korvex::CounterFn>>(cell(&s_frequency));
  t.debug_out = reinterpret_cast<korvex::Cell<korvex::DebugOutFn>>(cell(&s_debug));
  t.create_file = reinterpret_cast<korvex::Cell<korvex::CreateFileWFn>>(cell(&platform_create_file));
  t.read_file = reinterpret_cast<korvex::Cell<korvex::ReadFileFn>>(cell(&platform_read_file));
  t.write_file = reinterpret_cast<korvex::Cell<korvex::WriteFileFn>>(cell(&platform_write_file));
  t.flush_file = reinterpret_cast<korvex::Cell<korvex::FlushFileBuffersFn>>(cell(&platform_flush_file));
  t.close_handle = reinterpret_cast<korvex::Cell<korvex::CloseHandleFn>>(cell(&platform_close_handle));
  t.module_file_name = reinterpret_cast<korvex::Cell<korvex::GetModuleFileNameWFn>>(cell(&s_module_file_name));
  std::memset(t.embedded_config, 0, sizeof t.embedded_config);
  // Fills the whole field, padding with spaces, so a reader finds no terminator and must stop at
  // the field's size.
  if (options_.embedded_without_nul) {
    for (std::size_t k = 0; k < sizeof t.embedded_config; ++k)
      t.embedded_config[k] = k < options_.embedded_config.size() ? options_.embedded_config[k] : ' ';
  } else {
    // One byte is held back, so the zero from the memset ends even a text that had to be cut.
    std::size_t n = std::min(options_.embedded_config.size(), sizeof t.embedded_config - 1);
    std::memcpy(t.embedded_config, options_.embedded_config.data(), n);
  }
  t.ready = options_.ready ? 1 : 0;
}

Host::~Host() {
  korvex::LinkTable& t = *table_;
  t.ready = 0;
  t.allocate = nullptr;
  t.free = nullptr;
  t.reallocate = nullptr;
  t.abort = nullptr;
  t.memcpy = t.memmove = nullptr;
  t.memset = nullptr;
  t.memcmp = nullptr;
  t.thread_id = nullptr;
  t.sleep = nullptr;
  t.lock = t.unlock = nullptr;
  t.counter = t.frequency = nullptr;
  t.debug_out = nullptr;
  t.create_file = nullptr;
  t.read_file = nullptr;
  t.write_file = nullptr;
  t.flush_file = nullptr;
  t.close_handle = nullptr;
  t.module_file_name = nullptr;
  // A Host constructed later may have taken over, and its pointer must survive this one's end.
  if (g_host == this) g_host = nullptr;
}

Host* Host::current() { return g_host; }

// Copies the slots, not the cells, into another copy's table, which gets its own mod_slot and an
// empty embedded config.
void Host::attach(korvex::LinkTable* other, std::uint32_t mod_slot) const {
  const korvex::LinkTable& t = *table_;
  korvex::LinkTable& o = *other;
  o.ready = 0;
  o.game_base = t.game_base;
  o.input_handler = t.input_handler;
  o.game_timestamp = t.game_timestamp;
  o.mod_slot = mod_slot;
  o.allocate = t.allocate;
  o.free = t.free;
  o.reallocate = t.reallocate;
  o.abort = t.abort;
  o.memcpy = t.memcpy;
  o.memmove = t.memmove;
  o.memset = t.memset;
  o.memcmp = t.memcmp;
  o.frame_handler = t.frame_handler;
  o.thread_id = t.thread_id;
  o.sleep = t.sleep;
  o.lock = t.lock;
  o.unlock = t.unlock;
  o.counter = t.counter;
  o.frequency = t.frequency;
  o.debug_out = t.debug_out;
  o.create_file = t.create_file;
  o.read_file = t.read_file;
  o.write_file = t.write_file;
  o.flush_file = t.flush_file;
  o.close_handle = t.close_handle;
  o.module_file_name = t.module_file_name;
  std::memset(o.embedded_config, 0, sizeof o.embedded_config);
  // Keeps the writes above from moving past the store to ready, so a reader that sees 1 and then
  // synchronises sees the slots filled.
  std::atomic_thread_fence(std::memory_order_release);
  o.ready = 1;
}

// Changes the calling thread only; an id of 0 makes s_thread_id draw a new one.
void Host::set_thread_id(std::uint32_t id) { t_thread_id = id; }

void* Host::allocate(std::size_t n) {
  allocations_.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes_.fetch_add(n, std::memory_order_relaxed);
  // Counts down to one failure: with 3, two calls succeed, the third returns null and the value is
  // 0 again, which means off. The failed call has already been counted above.
  std::uint64_t f = fail_after_.load();
  if (f != 0) {
    if (f == 1) {
      fail_after_.store(0);
      return nullptr;
    }
    fail_after_.store(f - 1);
  }
  // malloc(0) may return null, which a caller would take for a failure.
  return std::malloc(n ? n : 1);
}

void Host::release(void* p) {
  // Freeing null is not counted, so frees can be compared with allocations.
  if (!p) return;
  frees_.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

void* Host::reallocate(void* p, std::size_t n) {
  // A block moved or resized is the old one freed and a new one allocated.
  void* q = std::realloc(p, n ? n : 1);
  // On failure the old block is still valid and owned by the caller, so nothing is counted.
  // Growing from null counts as an allocation alone. The countdown in allocate does not apply
  // here.
  if (q != nullptr) {
    allocations_.fetch_add(1, std::memory_order_relaxed);
    allocated_bytes_.fetch_add(n, std::memory_order_relaxed);
    if (p != nullptr) frees_.fetch_add(1, std::memory_order_relaxed);
  }
  return q;
}

void Host::debug(const char* text) {
  std::string line(text);
  if (options_.echo_debug) std::fprintf(stderr, "%s", line.c_str());
  std::lock_guard<std::mutex> g(debug_mu_);
  debug_.push_back(std::move(line));
}

void Host::set_lock_service(LockService service) {
  lock_service_.store(service);
  // Missing empties the cells, so a caller finds a valid slot whose cell holds null. Any other
  // service puts the saved functions back.
  for (int i = 0; i < 2; ++i) *lock_cells_[i] = service == LockService::Missing ? nullptr : lock_functions_[i];
}

bool Host::unlock_releases(std::uintptr_t* word) {
  LockService next = LockService::NextUnlockKeepsHeld;
  // The exchange lets exactly one unlock claim the one-time setting and puts the service back to
  // Working in the same step, even if several threads unlock at once.
  const bool this_one = lock_service_.compare_exchange_strong(next, LockService::Working);
  if (!this_one && lock_service_.load() != LockService::UnlockKeepsHeld) return true;
  std::lock_guard<std::mutex> g(held_mu_);
  // The word's address is kept, so its memory must stay valid until release_held_words has run.
  held_words_.push_back(word);
  return false;
}

int Host::release_held_words() {
  std::lock_guard<std::mutex> g(held_mu_);
  int n = 0;
  for (std::uintptr_t* word : held_words_) {
    // Does the store that s_unlock skipped, with the same release order, so a thread spinning in
    // s_lock can go on.
    reinterpret_cast<std::atomic<std::uintptr_t>*>(word)->store(0, std::memory_order_release);
    ++n;
  }
  held_words_.clear();
  return n;
}

std::vector<std::string> Host::debug_lines() const {
  std::lock_guard<std::mutex> g(debug_mu_);
  // Returns a copy made under the lock, so the caller can read it while other threads add lines.
  return debug_;
}

void Host::abort_now() {
  // Set before the callback, so that on_abort already sees it. If on_abort returns, the process
  // still ends here.
  aborted_.store(true);
  if (on_abort) on_abort();
  std::fflush(stderr);
  std::abort();
}

}  // namespace sim
