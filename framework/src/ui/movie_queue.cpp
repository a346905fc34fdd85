/*
 * Keeps calls and variable reads for each movie until perform_waiting can run them on that movie's
 * view. push fills an entry, perform_waiting empties it in one swap and runs the batch unlocked,
 * and read_result and take_refusal then hand out what came of it. add_entry has to come first,
 * since push queues nothing for an unknown movie. Everything hangs off g_queue, whose entry
 * pointers stay valid only while the lock is held, so functions look the entry up afresh. Dropped
 * operations and removed entries are freed after unlocking, which keeps the spin short.
 */
#include "framework/src/ui/movie_queue.h"

#include <atomic>
#include <utility>

#include "framework/src/game/natives.h"

namespace korvex::movie_queue {

namespace gm = game::movie;

namespace {

struct ReadResult {
  String path;
  MovieValue value;
};

struct Entry {
  gm::MovieInstance* instance = nullptr;
  Vec<Operation> waiting;
  Vec<ReadResult> reads;
  Vec<String> refused;  // paths whose last performed call the movie refused
};

struct Queue {
  std::atomic<std::uint8_t> lock;
  Vec<Entry*>* entries;  // created with the first entry
};
constinit Queue g_queue = {{0}, nullptr};

class Locked {
 public:
  Locked() {
    for (;;) {
      // A failed exchange writes the value it saw into expected, so it is reset to 0 on each
      // round; otherwise 1 would match a held lock.
      std::uint8_t expected = 0;
      if (g_queue.lock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
      while (g_queue.lock.load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
    }
  }
  // Release pairs with the acquire above, so the next holder sees the changes made to the entries.
  ~Locked() { g_queue.lock.store(0, std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Under the lock.
Entry* find(gm::MovieInstance* instance) {
  if (g_queue.entries == nullptr) return nullptr;
  for (Entry* e : *g_queue.entries)
    if (e->instance == instance) return e;
  return nullptr;
}

// An unknown base (0) counts as a mismatch, so perform refuses before it calls through the vtable.
bool is_expected_view(const gm::MovieView* view) {
  const std::uintptr_t base = known_game_base();
  return view != nullptr && base != 0 && reinterpret_cast<std::uintptr_t>(view->vtable) == base + gm::kViewType;
}

constexpr std::size_t kStackValues = 16;

// Performs one operation; false when the movie refused it. A read's value goes to `value`.
bool perform(gm::MovieInstance* instance, const Operation& op, MovieValue& value) {
  gm::MovieView* view = instance->view;
  if (!is_expected_view(view)) return false;
  gm::GameValue result = to_game_value(MovieArg::null(), nullptr);
  // A read that succeeds without writing a result comes back as Undefined instead of Null.
  result.type = gm::kTypeUndefined;
  std::int32_t ok = 0;
  if (op.kind == Operation::Read) {
    ok = view->vtable->get_variable(view, &result, op.path.c_str());
  } else {
    gm::GameValue stack[kStackValues];
    Vec<gm::GameValue> heap;
    gm::GameValue* values = stack;
    if (op.args.size() > kStackValues) {
      heap.resize(op.args.size());
      values = heap.data();
    }
    for (std::size_t i = 0; i < op.args.size(); ++i) {
      const QueuedArg& q = op.args[i];
      MovieArg a;
      a.tag = q.tag;
      a.i32 = q.i32;
      a.u32 = q.u32;
      a.num = q.num;
      a.flag = q.flag;
      // Only the pointer to q.text is stored, so op has to outlive the invoke below.
      values[i] = to_game_value(a, q.text.c_str());
    }
    ok = view->vtable->invoke(view, op.path.c_str(), &result, values, static_cast<std::uint32_t>(op.args.size()));
  }
  // Converted before the release below, since a managed result's text may go away with it.
  if (ok != 0 && op.kind == Operation::Read) value = from_game_value(result);
  if ((result.flags & gm::kValueManaged) != 0) {
    if (auto release = game_function<gm::ReleaseValueFn>(gm::kReleaseValue)) release(&result);
  }
  return ok != 0;
}

// Keeps at most one mark per path, and a later success clears it: a call refused and then accepted
// in one batch leaves none.
void mark_refusal(Entry& e, std::string_view path, bool refused) {
  for (std::size_t i = 0; i < e.refused.size(); ++i) {
    if (std::string_view(e.refused[i]) == path) {
      if (!refused) e.refused.erase(e.refused.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  if (refused) e.refused.push_back(to_string(path));
}

}  // namespace

bool replaceable_path(std::string_view path) {
  return path == "root.korvex_images" || path == "root.korvex_show" || path == "root.speech_frame";
}

QueuedArg queued(const MovieArg& arg) {
  QueuedArg q;
  q.tag = arg.tag;
  // The text later travels as a C string, which ends at its first NUL: five bytes with a NUL in
  // third place would arrive as two. Such text is left empty instead.
  if (arg.tag == MovieArg::Str && arg.text.find('\0') == std::string_view::npos) q.text = to_string(arg.text);
  q.i32 = arg.i32;
  q.u32 = arg.u32;
  q.num = arg.num;
  q.flag = arg.flag;
  return q;
}

void add_entry(gm::MovieInstance* instance) {
  auto* fresh = new Entry;
  fresh->instance = instance;
  // Stays set when the movie already has an entry, so the spare one is freed after unlocking.
  Entry* unused = fresh;
  {
    Locked lock;
    if (g_queue.entries == nullptr) g_queue.entries = new Vec<Entry*>;
    if (find(instance) == nullptr) {
      g_queue.entries->push_back(fresh);
      unused = nullptr;
    }
  }
  delete unused;
}

void remove_entry(gm::MovieInstance* instance) {
  Entry* gone = nullptr;
  Vec<Entry*>* list = nullptr;
  {
    Locked lock;
    if (g_queue.entries == nullptr) return;
    Vec<Entry*>& entries = *g_queue.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]->instance == instance) {
        gone = entries[i];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // The list goes with its last entry; add_entry makes a new one when needed.
    if (entries.empty()) {
      list = g_queue.entries;
      g_queue.entries = nullptr;
    }
  }
  delete gone;  // its operations and results go with it, outside the lock
  delete list;
}

bool has_entry(gm::MovieInstance* instance) {
  Locked lock;
  return find(instance) != nullptr;
}

Pushed push(gm::MovieInstance* instance, Operation operation) {
  Operation dropped;  // destroyed after the lock is released
  Locked lock;
  Entry* e = find(instance);
  if (e == nullptr) return Pushed::NoEntry;
  Vec<Operation>& w = e->waiting;
  if (operation.kind == Operation::Call && replaceable_path(operation.path)) {
    for (Operation& op : w) {
      if (op.kind == Operation::Call && op.path == operation.path) {
        // The new call takes the old one's position, so it runs before operations queued between
        // the two.
        std::swap(op, operation);
        dropped = std::move(operation);
        return Pushed::Replaced;
      }
    }
  }
  Pushed result = Pushed::Queued;
  if (w.size() >= kMaxWaiting) {
    // With no read or replaceable call waiting, index 0 stays chosen. If the queue starts with a
    // plain call followed by two reads, the victim is index 1.
    std::size_t victim = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i].kind == Operation::Read || replaceable_path(w[i].path)) {
        victim = i;
        break;
      }
    }
    dropped = std::move(w[victim]);
    w.erase(w.begin() + static_cast<std::ptrdiff_t>(victim));
    result = Pushed::DroppedOne;
  }
  w.push_back(std::move(operation));
  return result;
}

bool take_refusal(gm::MovieInstance* instance, std::string_view path) {
  String gone;
  Locked lock;
  Entry* e = find(instance);
  if (e == nullptr) return false;
  for (std::size_t i = 0; i < e->refused.size(); ++i) {
    if (std::string_view(e->refused[i]) == path) {
      gone = std::move(e->refused[i]);
      e->refused.erase(e->refused.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::optional<MovieValue> read_result(gm::MovieInstance* instance, std::string_view path, bool queue_fresh) {
  std::optional<MovieValue> value;
  bool waiting = false;
  {
    Locked lock;
    Entry* e = find(instance);
    if (e == nullptr) return std::nullopt;
    for (const ReadResult& r : e->reads)
      if (std::string_view(r.path) == path) value = r.value;
    for (const Operation& op : e->waiting)
      if (op.kind == Operation::Read && std::string_view(op.path) == path) waiting = true;
  }
  // push takes the same non-recursive lock, so it runs only after the block above has released it.
  // The value returned is still the one from before the fresh read.
  if (queue_fresh && !waiting) {
    Operation read;
    read.kind = Operation::Read;
    read.path = to_string(path);
    (void)push(instance, std::move(read));
  }
  return value;
}

void perform_waiting(gm::MovieInstance* instance) {
  if (instance == nullptr) return;
  Vec<Operation> ops;
  {
    Locked lock;
    Entry* e = find(instance);
    if (e == nullptr || e->waiting.empty()) return;
    // Operations pushed while this batch runs land in the emptied list and wait for the next call.
    ops.swap(e->waiting);
  }
  Vec<ReadResult> reads;
  // Only a read's path is moved out below, so a call's path can still be reached by index at the
  // end.
  Vec<std::pair<std::size_t, bool>> outcomes;  // call index -> refused
  for (std::size_t i = 0; i < ops.size(); ++i) {
    MovieValue value;
    const bool ok = perform(instance, ops[i], value);
    if (ops[i].kind == Operation::Read) {
      if (ok) reads.push_back(ReadResult{std::move(ops[i].path), std::move(value)});
    } else {
      outcomes.emplace_back(i, !ok);
    }
  }
  Locked lock;
  Entry* e = find(instance);
  if (e == nullptr) return;  // released meanwhile
  for (ReadResult& r : reads) {
    bool stored = false;
    for (ReadResult& old : e->reads) {
      if (old.path == r.path) {
        // Swapping leaves the old value in reads, which was declared before the lock and so is
        // destroyed after it is released. A failed read stores nothing, so an earlier value stays.
        std::swap(old.value, r.value);
        stored = true;
        break;
      }
    }
    if (!stored) e->reads.push_back(std::move(r));
  }
  for (const auto& [index, refused] : outcomes) mark_refusal(*e, ops[index].path, refused);
}

std::size_t waiting_count(gm::MovieInstance* instance) {
  Locked lock;
  Entry* e = find(instance);
  return e == nullptr ? 0 : e->waiting.size();
}

Vec<Operation> waiting_copy(gm::MovieInstance* instance) {
  Locked lock;
  Entry* e = find(instance);
  // The copy is complete before the lock's destructor runs.
  return e == nullptr ? Vec<Operation>{} : e->waiting;
}

std::size_t entry_count() {
  Locked lock;
  return g_queue.entries == nullptr ? 0 : g_queue.entries->size();
}

void reset_for_tests() {
  Vec<Entry*>* list = nullptr;
  {
    Locked lock;
    list = g_queue.entries;
    g_queue.entries = nullptr;
  }
  if (list == nullptr) return;
  for (Entry* e : *list) delete e;
  delete list;
}

}  // namespace korvex::movie_queue
