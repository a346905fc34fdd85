// The simulated movie player's movie reader on arbitrary bytes: the header, every tag, the
// bytecode. Nothing may read outside the input, and what it finds must lie inside it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/ui/swf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto movie = sim::read_swf(std::span<const std::uint8_t>(data, size), error);
  if (!movie) {
    if (error.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  for (const sim::SwfMethod& m : movie->methods) {
    if (m.optional > m.params || m.name.size() > size) __builtin_trap();
  }
  if (movie->document_class.size() > size) __builtin_trap();
  return 0;
}
