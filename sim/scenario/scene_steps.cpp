/*
 * Checks expect_scene steps by comparing the scene service's text reports with what the port says
 * about the wearer's neck. A step must have passed check_scene_step before it is played, because
 * play_scene_step indexes and converts the arguments without testing their form again. Playing a
 * step either compares one count from the stats report, or looks up a slot in the scene report and
 * hands its anchor frame to anchoring_fault. A mismatch is added to the result as a failure, and
 * nothing here sets the result back to ok.
 */
#include "sim/scenario/scene_steps.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "sim/scene3d/scene3d.h"

namespace sim {
namespace {

constexpr float kAnchorTolerance = 0.10f;  // metres from the neck's segment
constexpr float kUpToleranceDeg = 5.0f;
constexpr float kFrameTolerance = 1e-3f;  // unit length, right angles, handedness

const char* const kCounts[] = {"register", "accepted", "refused", "submit", "clear"};

struct V {
  float x, y, z;
};
V v(const float* p) { return {p[0], p[1], p[2]}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator*(float s, V a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V a) { return std::sqrt(dot(a, a)); }

// Distance from p to the segment [a, b].
float segment_distance(V p, V a, V b) {
  // t is the place along ab nearest to p, held to 0..1 so that a point beyond an end is measured
  // to that end. With a at 0, b at 0.1 and p at 0.15 on one axis, t goes from 1.5 to 1 and the
  // distance is 0.05. When a equals b, t is 0 and nothing is divided by zero.
  const V ab = b - a;
  const float l2 = dot(ab, ab);
  float t = l2 > 0 ? dot(p - a, ab) / l2 : 0.0f;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return length(p - (a + t * ab));
}

struct Drawn {
  V anchor, side, forward, up;
};

// The slot's instance in the scene service's "now" report, when it is there.
bool drawn(const std::string& report, unsigned slot, Drawn& out) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    unsigned s = 0;
    Drawn d{};
    // sscanf stops at the first mismatch, so 13 conversions (the slot and four vectors) mean the
    // line fitted through its last number. Other lines are passed over, and out is written only on
    // a match.
    if (std::sscanf(line.c_str(), "slot %u anchor %f %f %f side %f %f %f forward %f %f %f up %f %f %f", &s, &d.anchor.x,
                    &d.anchor.y, &d.anchor.z, &d.side.x, &d.side.y, &d.side.z, &d.forward.x, &d.forward.y,
                    &d.forward.z, &d.up.x, &d.up.y, &d.up.z) == 13 &&
        s == slot) {
      out = d;
      return true;
    }
  }
  return false;
}

// The scene service's count by name, from its stats report.
bool count_of(const std::string& stats, const std::string& name, unsigned long long& out) {
  unsigned long long reg = 0, accepted = 0, refused = 0, submit = 0, clear = 0;
  if (std::sscanf(stats.c_str(), "register %llu (accepted %llu, refused %llu)\nsubmit %llu\nclear %llu", &reg, &accepted,
                  &refused, &submit, &clear) != 5)
    return false;
  // A name outside kCounts would fall through to clear, so the caller tests is_count first.
  out = name == "register" ? reg : name == "accepted" ? accepted : name == "refused" ? refused : name == "submit" ? submit : clear;
  return true;
}

std::string f2(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", x);
  return text;
}

// What is wrong with the anchoring of `d` on `neck`, or empty.
std::string anchoring_fault(const Drawn& d, const NeckPose& neck, const std::string& wearer) {
  // Without bone C the neck's direction runs from B to A.
  const V a = v(neck.a), b = v(neck.b), c = neck.has_c ? v(neck.c) : v(neck.b);
  const float off = segment_distance(d.anchor, a, b);
  // The comparisons here and below are negated so that a NaN in the report or the pose counts as a
  // fault.
  if (!(off <= kAnchorTolerance))
    return "the anchor is " + f2(off) + " m from " + wearer + "'s neck (at most 0.1)";
  for (V axis : {d.side, d.forward, d.up})
    if (!(std::fabs(length(axis) - 1.0f) <= kFrameTolerance)) return "an anchor axis is not of unit length";
  if (!(std::fabs(dot(d.side, d.forward)) <= kFrameTolerance && std::fabs(dot(d.side, d.up)) <= kFrameTolerance &&
        std::fabs(dot(d.forward, d.up)) <= kFrameTolerance))
    return "the anchor's axes are not at right angles";
  // For unit axes at right angles, forward x up is either side or its opposite. A left-handed
  // frame is therefore off by a length of 2, far above the 0.01 allowed.
  if (!(length(cross(d.forward, d.up) - d.side) <= 10 * kFrameTolerance))
    return "the anchor's side axis is not forward x up";
  const V neck_up = a - c;
  const float cos_up = dot(d.up, neck_up) / length(neck_up);
  // A smaller angle has a larger cosine, so 5 degrees becomes a lower limit of about 0.9962.
  const float up_limit = std::cos(kUpToleranceDeg * 3.14159265f / 180.0f);
  if (!(cos_up >= up_limit))
    return "the anchor's up axis is " + f2(std::acos(cos_up > 1 ? 1 : cos_up) * 180.0f / 3.14159265f) +
           " degrees off " + wearer + "'s neck";
  if (!(dot(d.forward, v(neck.forward)) > 0.9f)) return "the anchor does not face the way " + wearer + " faces";
  return {};
}

bool is_number(const std::string& s) {
  if (s.empty()) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

bool is_count(const std::string& s) {
  for (const char* c : kCounts)
    if (s == c) return true;
  return false;
}

}  // namespace

bool is_scene_step(const std::string& command) { return command == "expect_scene"; }

std::string check_scene_step(const ScenarioStep& s) {
  const auto& a = s.args;
  if (a.size() == 2 && is_count(a[0]) && is_number(a[1])) return {};
  if (a.size() == 2 && is_number(a[0]) && a[1] == "none") return {};
  if (a.size() == 3 && is_number(a[0]) && a[1] == "on" && !a[2].empty()) return {};
  return "wrong arguments for `expect_scene` (SLOT on WEARER, SLOT none, or register|accepted|refused|submit|clear N)";
}

void play_scene_step(const ScenarioStep& s, ModPort& port, PlayResult& result) {
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.failures.push_back("line " + std::to_string(s.line) + ": " + why);
  };
  const auto& a = s.args;
  if (is_count(a[0])) {
    unsigned long long n = 0;
    if (!count_of(port.scene_report(kSimReportStats), a[0], n))
      return fail("the scene service gave no counts");
    // The count is compared as decimal text, so N must be written without leading zeros.
    if (std::to_string(n) != a[1]) fail("the scene service's " + a[0] + " count is " + std::to_string(n) + ", not " + a[1]);
    return;
  }
  const unsigned slot = static_cast<unsigned>(std::stoul(a[0]));
  Drawn d{};
  const bool is_drawn = drawn(port.scene_report(kSimReportScene), slot, d);
  if (a[1] == "none") {
    if (is_drawn) fail("slot " + a[0] + " is still drawn");
    return;
  }
  if (!is_drawn) return fail("nothing is drawn in slot " + a[0]);
  NeckPose neck;
  std::string error;
  if (!port.neck(a[2], neck, error)) return fail(error);
  const std::string wrong = anchoring_fault(d, neck, a[2]);
  if (!wrong.empty()) fail("slot " + a[0] + ": " + wrong);
}

}  // namespace sim
