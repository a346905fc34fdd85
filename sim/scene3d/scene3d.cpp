#include "sim/scene3d/scene3d.h"

#include <algorithm>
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
};

State& state() {
  static State s;
  return s;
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
}

extern "C" void korvex_scene3d_clear() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.stats.clear_calls;
  s.instances.clear();
}

extern "C" std::uint64_t korvex_scene3d_sim_copy_glb(std::uint32_t slot, std::uint8_t* out, std::uint64_t capacity) {
  auto bytes = korvex::scene3d::glb_bytes(slot);
  if (!bytes) return 0;
  if (out != nullptr && bytes->size() <= capacity) std::copy(bytes->begin(), bytes->end(), out);
  return bytes->size();
}
