/*
 * Adds up timings per scope name and writes them to the log as a table. record finds its scope by
 * a linear search and adds one on first use. report_when_due, reached through the inline check in
 * the header, takes the whole list away before sorting and logging it, so the next interval starts
 * empty.
 */
#include "framework/src/profile/profile.h"

#include <algorithm>

#include "framework-rt/src/log/log.h"

namespace korvex {

void Profile::record(std::string_view name, std::uint64_t micros) {
  ProfileScope* scope = nullptr;
  for (ProfileScope& s : scopes_)
    if (std::string_view(s.name) == name) {
      scope = &s;
      break;
    }
  if (scope == nullptr) {
    scopes_.push_back(ProfileScope{});
    scope = &scopes_.back();
    scope->name = to_string(name);
  }
  scope->count += 1;
  scope->total_us += micros;
  scope->min_us = std::min(scope->min_us, micros);
  scope->max_us = std::max(scope->max_us, micros);
}

// The remainder is padded with zeros to three digits: 1005 gives "1.005", not "1.5".
String format_profile_ms(std::uint64_t micros) { return format("{}.{:03}", micros / 1000, micros % 1000); }

void Profile::report_when_due(std::uint64_t now_ms, std::uint64_t profile_ms) {
  // 0 means that no interval has begun: the first check only starts the clock and keeps what was
  // recorded.
  if (last_report_ms_ == 0) {
    last_report_ms_ = now_ms;
    return;
  }
  // A clock that went back counts as no time passed, so the unsigned subtraction cannot wrap.
  const std::uint64_t since = now_ms > last_report_ms_ ? now_ms - last_report_ms_ : 0;
  if (since < profile_ms) return;
  last_report_ms_ = now_ms;
  Vec<ProfileScope> taken;
  taken.swap(scopes_);
  std::sort(taken.begin(), taken.end(), [](const ProfileScope& a, const ProfileScope& b) {
    if (a.total_us != b.total_us) return a.total_us > b.total_us;
    return std::string_view(a.name) < std::string_view(b.name);
  });
  log("profile: {} scope(s) (count, total, mean, min, max; ms)", taken.size());
  for (const ProfileScope& s : taken) {
    const std::uint64_t mean = s.count ? s.total_us / s.count : 0;
    const std::uint64_t min = s.count ? s.min_us : 0;
    log("profile: {:<28} {:>6} {:>10} {:>9} {:>9} {:>9}", s.name, s.count, format_profile_ms(s.total_us),
        format_profile_ms(mean), format_profile_ms(min), format_profile_ms(s.max_us));
  }
}

}  // namespace korvex
