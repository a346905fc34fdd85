#include "sim/scene3d/scene3d.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

namespace korvex::scene3d {

namespace {

struct Slot {
  Mesh mesh;
  std::vector<std::uint8_t> glb;
};

// One submitted instance of a slot as the report lists it: kept as numbers while the frames run
// and written out as text only when the report is asked for, so that a submit costs a copy.
struct Submitted {
  std::uint64_t submit;  // the submit's number
  float values[12];      // anchor position, side, forward, up
  float fov;             // the view's field of view (0 without a view)
};

struct State {
  std::mutex lock;
  std::map<std::uint32_t, Slot> slots;
  std::optional<View> view;
  std::vector<Instance> instances;
  Stats stats;
  std::string last_refusal;
  std::map<std::uint32_t, std::vector<Submitted>> submitted;  // per slot: one entry per submit that held it
};

State& state() {
  static State s;
  return s;
}

// The report of a slot is at most 4 MiB of text; its entries are kept in one buffer reserved when
// the slot is first submitted, so that a steady frame allocates nothing here either. A line is
// longer than 64 bytes, so the buffer holds more entries than the text can take; a run that
// fills the text (or the buffer) ends its report with a line that says so.
constexpr std::size_t kMaxReportBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxReportEntries = kMaxReportBytes / 64;
constexpr std::string_view kReportFull = "(no more lines are kept)\n";

void note_instance(State& s, const Instance& in, const std::optional<View>& view) {
  std::vector<Submitted>& entries = s.submitted[in.slot];
  if (entries.capacity() < kMaxReportEntries) entries.reserve(kMaxReportEntries);
  if (entries.size() >= kMaxReportEntries) return;
  Submitted e{s.stats.submit_calls, {}, view ? view->fov_deg : 0.0f};
  for (int i = 0; i < 3; ++i) {
    e.values[i] = in.position[i];
    e.values[3 + i] = in.side[i];
    e.values[6 + i] = in.forward[i];
    e.values[9 + i] = in.up[i];
  }
  entries.push_back(e);
}

std::string report_text(const std::vector<Submitted>& entries) {
  std::string lines;
  const auto full = [&] {
    return lines.size() >= kReportFull.size() &&
           std::string_view(lines).substr(lines.size() - kReportFull.size()) == kReportFull;
  };
  for (const Submitted& e : entries) {
    char line[320];
    const float* v = e.values;
    const int n = std::snprintf(
        line, sizeof line,
        "submit %llu: anchor %.4f %.4f %.4f side %.4f %.4f %.4f forward %.4f %.4f %.4f up %.4f %.4f %.4f fov %.2f\n",
        static_cast<unsigned long long>(e.submit), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
        v[11], e.fov);
    if (n <= 0) continue;
    const std::size_t size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    if (lines.size() + size + kReportFull.size() <= kMaxReportBytes) {
      lines.append(line, size);
    } else if (lines.size() + kReportFull.size() <= kMaxReportBytes && !full()) {
      lines.append(kReportFull);
    }
  }
  if (entries.size() >= kMaxReportEntries && lines.size() + kReportFull.size() <= kMaxReportBytes && !full())
    lines.append(kReportFull);
  return lines;
}

}  // namespace

Stats stats() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.stats;
}

std::optional<View> last_view() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.view;
}

std::vector<Instance> last_instances() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.instances;
}

std::vector<std::uint32_t> registered_slots() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<std::uint32_t> out;
  for (const auto& [k, v] : s.slots) out.push_back(k);
  return out;
}

std::optional<Mesh> mesh(std::uint32_t slot) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.slots.find(slot);
  if (it == s.slots.end()) return std::nullopt;
  return it->second.mesh;
}

std::optional<std::vector<std::uint8_t>> glb_bytes(std::uint32_t slot) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.slots.find(slot);
  if (it == s.slots.end()) return std::nullopt;
  return it->second.glb;
}

std::string last_refusal() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.last_refusal;
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.slots.clear();
  s.view.reset();
  s.instances.clear();
  s.stats = Stats{};
  s.last_refusal.clear();
  s.submitted.clear();
}

}  // namespace korvex::scene3d

using namespace korvex::scene3d;

extern "C" std::int32_t korvex_scene3d_register_glb(std::uint32_t slot, const std::uint8_t* bytes, std::uint64_t size) {
  // Parse outside the lock: a large file must not stall a concurrent submit.
  Mesh parsed;
  std::string why;
  RegisterResult r = RegisterResult::NullBytes;
  if (bytes == nullptr || size == 0)
    why = "no bytes";
  else if (size > std::numeric_limits<std::uint32_t>::max())
    why = "larger than a GLB can be";
  else
    r = parse_glb({bytes, static_cast<std::size_t>(size)}, parsed, &why);
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.stats.register_calls;
  if (r != RegisterResult::Accepted) {
    ++s.stats.register_refused;
    s.last_refusal = why;
    return static_cast<std::int32_t>(r);
  }
  ++s.stats.register_accepted;
  Slot& dst = s.slots[slot];
  dst.mesh = std::move(parsed);
  dst.glb.assign(bytes, bytes + size);
  return 0;
}

extern "C" void korvex_scene3d_submit(const View* view, const Instance* instances, std::uint64_t count) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.stats.submit_calls;
  if (view) s.view = *view;
  s.instances.clear();
  if (instances && count > 0) s.instances.assign(instances, instances + count);
  for (const Instance& in : s.instances) note_instance(s, in, s.view);
}

extern "C" void korvex_scene3d_clear() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.stats.clear_calls;
  s.instances.clear();
}

extern "C" std::uint64_t korvex_scene3d_sim_report(std::uint32_t which, char* out, std::uint64_t capacity) {
  std::string text;
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (which == kSimReportStats) {
      char line[256];
      std::snprintf(line, sizeof line, "register %llu (accepted %llu, refused %llu)\nsubmit %llu\nclear %llu\n",
                    static_cast<unsigned long long>(s.stats.register_calls),
                    static_cast<unsigned long long>(s.stats.register_accepted),
                    static_cast<unsigned long long>(s.stats.register_refused),
                    static_cast<unsigned long long>(s.stats.submit_calls),
                    static_cast<unsigned long long>(s.stats.clear_calls));
      text = line;
    } else if (which == kSimReportScene) {
      for (const Instance& in : s.instances) {
        char line[320];
        std::snprintf(line, sizeof line,
                      "slot %u anchor %.5f %.5f %.5f side %.5f %.5f %.5f forward %.5f %.5f %.5f up %.5f %.5f %.5f\n",
                      in.slot, in.position[0], in.position[1], in.position[2], in.side[0], in.side[1], in.side[2],
                      in.forward[0], in.forward[1], in.forward[2], in.up[0], in.up[1], in.up[2]);
        text += line;
      }
    } else if (auto it = s.submitted.find(which); it != s.submitted.end()) {
      text = report_text(it->second);
    }
  }
  if (out != nullptr && text.size() <= capacity) std::copy(text.begin(), text.end(), out);
  return text.size();
}

extern "C" std::uint64_t korvex_scene3d_sim_copy_glb(std::uint32_t slot, std::uint8_t* out, std::uint64_t capacity) {
  auto bytes = korvex::scene3d::glb_bytes(slot);
  if (!bytes) return 0;
  if (out != nullptr && bytes->size() <= capacity) std::copy(bytes->begin(), bytes->end(), out);
  return bytes->size();
}
