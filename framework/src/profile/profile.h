// Profiling: named scopes with count, total, minimum and maximum microseconds, reported in
// the log every `profile_ms` (largest total first) and then started afresh.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework-rt/src/host/memory.h"

namespace korvex {

struct ProfileScope {
  String name;
  std::uint64_t count = 0;
  std::uint64_t total_us = 0;
  std::uint64_t min_us = ~std::uint64_t{0};
  std::uint64_t max_us = 0;
};

class Profile {
 public:
  void record(std::string_view name, std::uint64_t micros);
  // The report check at the end of a tick: logs and empties the profile when due. Inline: with
  // profiling off or nothing recorded a tick only looks.
  void report_if_due(std::uint64_t now_ms, std::uint64_t profile_ms) {
    if (profile_ms != 0 && !scopes_.empty()) report_when_due(now_ms, profile_ms);
  }
  const Vec<ProfileScope>& scopes() const { return scopes_; }

 private:
  void report_when_due(std::uint64_t now_ms, std::uint64_t profile_ms);
  Vec<ProfileScope> scopes_;
  std::uint64_t last_report_ms_ = 0;
};

// "{}.{:03}" of the microseconds as milliseconds.
String format_profile_ms(std::uint64_t micros);

}  // namespace korvex
