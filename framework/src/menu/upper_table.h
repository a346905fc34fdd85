// The upper-casing table, generated at build time from the Unicode Character Database
// (tools/unicode/upper_table.py). Runs of simple mappings and the full-mapping sequences, both
// sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex {

// `count` code points from `first`, `stride` apart, each mapping to itself + `delta`.
struct UpperRun {
  std::uint32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};
// A code point whose upper case is a sequence (up to three; unused places 0).
struct UpperSequence {
  std::uint32_t cp;
  std::uint32_t upper[3];
};

extern const UpperRun kUpperRuns[];
extern const std::size_t kUpperRunCount;
extern const UpperSequence kUpperSequences[];
extern const std::size_t kUpperSequenceCount;

}  // namespace korvex
