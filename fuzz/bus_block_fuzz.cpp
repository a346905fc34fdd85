// Every reader of the bus block on a block made of the input: the mod list, the export list,
// the elections and the event reader must stay inside the block, keep every text UTF-8 and
// bound every length, whatever a foreign or buggy mod wrote. The first input bytes pick the
// clock and the reader's cursor; the rest, repeated, fills the block.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/engine/bus_block.h"
#include "framework-rt/src/engine/bus_election.h"
#include "framework-rt/src/engine/bus_input.h"
#include "framework-rt/src/engine/bus_values.h"
#include "tests/framework-rt/engine/chord_reference.h"

namespace {

void lock(std::uintptr_t* word) { reinterpret_cast<std::atomic<std::uintptr_t>*>(word)->store(1); }
void unlock(std::uintptr_t* word) { reinterpret_cast<std::atomic<std::uintptr_t>*>(word)->store(0); }

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace kb = korvex::bus;
  if (size < 16) return 0;
  static kb::Block* block = static_cast<kb::Block*>(std::aligned_alloc(4096, kb::kBlockSize));
  std::uint64_t now, cursor;
  std::memcpy(&now, data, 8);
  std::memcpy(&cursor, data + 8, 8);
  data += 16;
  size -= 16;
  auto* bytes = reinterpret_cast<std::uint8_t*>(block);
  if (size == 0) {
    std::memset(bytes, 0, kb::kBlockSize);
  } else {
    for (std::size_t at = 0; at < kb::kBlockSize; at += size)
      std::memcpy(bytes + at, data, size < kb::kBlockSize - at ? size : kb::kBlockSize - at);
  }
  block->header.lock = 0;
  // Half the time the sequence number lies near the cursor, so the ring is walked.
  if (cursor & 1) block->header.next_sequence = (cursor >> 1) % 4096 + (now % 600);
  cursor >>= 1;
  cursor %= 8192;
  const kb::BlockView view{block, &lock, &unlock};

  korvex::Vec<kb::ModInfo> mods;
  kb::list_mods(view, now, mods);
  check(mods.size() <= kb::kSlotCount);
  for (const kb::ModInfo& m : mods)
    check(korvex::valid_utf8_text(m.name.view()) && korvex::valid_utf8_text(m.version.view()));

  korvex::Vec<kb::ExportInfo> exports;
  kb::list_exports(view, now, exports);
  check(exports.size() <= kb::kExportCount);
  for (const kb::ExportInfo& e : exports) {
    check(e.owner_slot >= 0 && e.owner_slot < kb::kSlotCount);
    check(korvex::valid_utf8_text(e.name.view()) && korvex::valid_utf8_text(e.value.view()));
  }
  // The election reads the block itself: it must elect what the rules give on the export list.
  const std::optional<kb::ChordElection> chord = kb::read_chord_election(view, now);
  check(chord.has_value() && chord->host_slot >= -1 && chord->host_slot < kb::kSlotCount);
  check(korvex::testing::same_election(*chord, korvex::testing::reference_chord_election(exports)));
  check(korvex::valid_utf8_text(chord->host_name.view()));
  check(!chord->chord_text || korvex::valid_utf8_text(chord->chord_text->view()));
  const int speech = kb::elect_speech_host(exports);
  check(speech >= -1 && speech < kb::kSlotCount);

  korvex::Vec<kb::ReceivedEvent> events;
  const std::uint64_t end = block->header.next_sequence;
  kb::read_events(view, cursor, events);
  check(events.size() <= kb::kEventCount && cursor == end);
  for (const kb::ReceivedEvent& e : events) {
    check(e.length <= kb::kPayloadMax && korvex::valid_utf8_text(e.name.view()));
    (void)kb::decode(e.bytes());
  }
  // A copy of this framework joining such a block must not trust it either.
  (void)kb::header_reads_right(*block);
  for (int k = 0; k < 256; k += 37) (void)kb::claimed_by_other(*block, 3, static_cast<std::uint8_t>(k));
  return 0;
}
