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

struct State {
  std::mutex lock;
  std::map<std::uint32_t, Slot> slots;
  std::optional<View> view;
  std::vector<Instance> instances;
  Stats stats;
  std::string last_refusal;
  std::map<std::uint32_t, std::string> submitted;  // per slot: one line per submit that held it
};

State& state() {
  static State s;
  return s;
}

// The report of a slot is kept in one buffer reserved when the slot is first submitted, so that
// a steady frame allocates nothing here either; a run that fills it stops adding (and says so).
constexpr std::size_t kMaxReportBytes = std::size_t{4} << 20;
constexpr std::string_view kReportFull = "(no more lines are kept)\n";

void note_instance(State& s, const Instance& in, const std::optional<View>& view) {
  std::string& lines = s.submitted[in.slot];
  if (lines.capacity() < kMaxReportBytes) lines.reserve(kMaxReportBytes);
  char line[320];
  const int n = std::snprintf(
      line, sizeof line,
      "submit %llu: anchor %.4f %.4f %.4f side %.4f %.4f %.4f forward %.4f %.4f %.4f up %.4f %.4f %.4f fov %.2f\n",
      static_cast<unsigned long long>(s.stats.submit_calls), in.position[0], in.position[1], in.position[2], in.side[0],
      in.side[1], in.side[2], in.forward[0], in.forward[1], in.forward[2], in.up[0], in.up[1], in.up[2],
      view ? view->fov_deg : 0.0f);
  if (n <= 0) return;
  const std::size_t size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  if (lines.size() + size + kReportFull.size() <= kMaxReportBytes) {
    lines.append(line, size);
  } else if (lines.size() + kReportFull.size() <= kMaxReportBytes &&
             std::string_view(lines).substr(lines.size() >= kReportFull.size() ? lines.size() - kReportFull.size()
                                                                               : 0) != kReportFull) {
    lines.append(kReportFull);
  }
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
      text = it->second;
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
