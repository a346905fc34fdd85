// The native handler index: the game's function table walked once, each function's first bytes
// matched against the handler pattern of the measured build, hash -> handler offset kept sorted.
#include <algorithm>
#include <atomic>

#include "framework-rt/src/host/link.h"
#include "framework/src/game/profile.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/win32.h"

namespace korvex {

namespace {

// Maps a 64-bit hash to the address of the game function that carries it, by inspecting code bytes
// in memory. A lookup goes through ensure_index, which on first use asks function_table_source
// where the function table lies, has build_native_index scan it through a GameReader, and
// publishes the sorted result as a heap array. Later lookups are a binary search over that array.
// release_native_index drops it and clears the built flag, so the next lookup scans again. Offsets
// in the index count from link.game_base, which must be nonzero before a lookup goes ahead.
constexpr std::size_t kFunctionEntrySize = 12;
constexpr std::size_t kHashReadBytes = game::kHashSearchBytes + 10;  // room for an immediate at the end

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Reads up to `max` bytes, `min` at least: the readable length, or 0.
std::size_t read_prefix(const GameReader& reader, std::uint64_t offset, std::uint8_t* dst, std::size_t min,
                        std::size_t max) {
  // One read when all of `max` is readable. Otherwise the minimum is read and then extended byte
  // by byte: with min 10, max 30 and 14 readable bytes the result is 14.
  if (reader.read(reader.context, offset, dst, max)) return max;
  if (!reader.read(reader.context, offset, dst, min)) return 0;
  std::size_t have = min;
  while (have < max && reader.read(reader.context, offset + have, dst + have, 1)) ++have;
  return have;
}

// The hash a handler at `start` carries, if its bytes follow the pattern.
std::optional<std::uint64_t> handler_hash(const GameReader& reader, std::uint32_t start) {
  std::uint8_t code[game::kHandlerReadBytes];
  const std::size_t have = read_prefix(reader, start, code, game::kHandlerMinReadable, sizeof code);
  if (have == 0) return std::nullopt;
  std::size_t o = 0;
  bool found = false;
  // The compare may start at any offset up to and including kCompareSearchEnd, but all four of its
  // bytes must have been read, so a short prefix ends the search earlier.
  for (; o <= static_cast<std::size_t>(game::kCompareSearchEnd) && o + 4 <= have; ++o) {
    if (__builtin_memcmp(code + o, game::kArgCountCompare, 4) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  std::optional<std::int64_t> target;
  // The jump follows the four-byte compare at once or three bytes later. 0F 88 is js with a 32-bit
  // displacement and 78 the short form with a signed byte; both count from the end of the
  // instruction, hence the 6 and the 2. With start 0x1000 and o = 8, bytes 78 20 at offset 12 lead
  // to 0x1000 + 12 + 2 + 0x20 = 0x102E.
  for (std::size_t at : {o + 4, o + 7}) {
    if (at + 6 <= have && code[at] == 0x0F && code[at + 1] == 0x88) {
      const auto disp = static_cast<std::int32_t>(le32(code + at + 2));
      target = static_cast<std::int64_t>(start) + static_cast<std::int64_t>(at) + 6 + disp;
      break;
    }
    if (at + 2 <= have && code[at] == 0x78) {
      const auto disp = static_cast<std::int8_t>(code[at + 1]);
      target = static_cast<std::int64_t>(start) + static_cast<std::int64_t>(at) + 2 + disp;
      break;
    }
  }
  // The sum is signed and 64 bits wide, so a jump to before the image shows up as negative instead
  // of wrapping.
  if (!target || *target < 0 || *target >= (std::int64_t{1} << 32)) return std::nullopt;
  std::uint8_t block[kHashReadBytes];
  const std::size_t got = read_prefix(reader, static_cast<std::uint64_t>(*target), block, 10, sizeof block);
  if (got == 0) return std::nullopt;
  for (std::size_t i = 0; i < static_cast<std::size_t>(game::kHashSearchBytes) && i + 1 < got; ++i) {
    // 48 or 49 followed by B8 to BF is a mov of a 64-bit immediate into a register: two bytes of
    // opcode, then the eight of the hash.
    if ((block[i] == 0x48 || block[i] == 0x49) && block[i + 1] >= 0xB8 && block[i + 1] <= 0xBF) {
      // The immediate runs past the readable bytes, and a match further on would need even more of
      // them.
      if (i + 10 > got) return std::nullopt;
      return le64(block + i + 2);
    }
  }
  return std::nullopt;
}

// The GameReader callback for the running game: `offset` counts from link.game_base, and a failed
// guarded copy comes back as false.
bool read_game(void*, std::uint64_t offset, void* dst, std::size_t n) {
  const LinkTable& link = link_table();
  if (!link_valid(link) || link.game_base == 0) return false;
  return guarded_copy(dst, reinterpret_cast<const void*>(link.game_base + offset), n);
}

constinit std::atomic<std::uint8_t> g_index_lock{0};
// Set last, with release order, so that a thread that sees it true also sees the g_index and
// g_index_count written before it.
constinit std::atomic<bool> g_index_built{false};
constinit NativeIndexEntry* g_index = nullptr;
constinit std::size_t g_index_count = 0;

void lock_index() {
  while (g_index_lock.exchange(1, std::memory_order_acquire) != 0) __builtin_ia32_pause();
}
void unlock_index() { g_index_lock.store(0, std::memory_order_release); }

void ensure_index() {
  if (g_index_built.load(std::memory_order_acquire)) return;
  lock_index();
  // Looked at again under the lock: another thread may have built the index while this one waited,
  // and a second build would leak the first array.
  if (!g_index_built.load(std::memory_order_relaxed)) {
    const FunctionTableSource source = function_table_source();
    const GameReader reader{nullptr, read_game};
    Vec<NativeIndexEntry> entries =
        build_native_index(reader, source.code_end, source.table_offset, source.entry_count);
    // An empty result stays null with a count of 0 and still counts as built, so a scan that found
    // nothing is not repeated on every lookup.
    NativeIndexEntry* kept = nullptr;
    if (!entries.empty()) {
      kept = new NativeIndexEntry[entries.size()];
      std::copy(entries.begin(), entries.end(), kept);
    }
    g_index = kept;
    g_index_count = entries.size();
    g_index_built.store(true, std::memory_order_release);
  }
  unlock_index();
}

}  // namespace

Vec<NativeIndexEntry> build_native_index(const GameReader& reader, std::uint32_t code_end, std::uint64_t table_offset,
                                         std::uint32_t entry_count) {
  Vec<NativeIndexEntry> found;
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    std::uint8_t entry[kFunctionEntrySize];
    // An unreadable entry ends the scan; the handlers found before it are kept.
    if (!reader.read(reader.context, table_offset + std::uint64_t{i} * kFunctionEntrySize, entry, sizeof entry)) break;
    const std::uint32_t start = le32(entry);
    if (start == 0 || start >= code_end) continue;
    if (auto hash = handler_hash(reader, start)) found.push_back(NativeIndexEntry{*hash, start});
  }
  // Equal hashes must end up side by side for the pass below, and native_handler's binary search
  // needs the hash order.
  std::sort(found.begin(), found.end(), [](const NativeIndexEntry& a, const NativeIndexEntry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset;
  });
  // Exact duplicates are one entry; a hash carried by two functions is not trusted at all.
  Vec<NativeIndexEntry> kept;
  kept.reserve(found.size());
  // Each round takes one run of equal hashes, from i up to j. (5, 0x10), (5, 0x10), (7, 0x20), (7,
  // 0x30) leaves only (5, 0x10), since the run for 7 names two offsets.
  for (std::size_t i = 0; i < found.size();) {
    std::size_t j = i + 1;
    bool conflict = false;
    while (j < found.size() && found[j].hash == found[i].hash) {
      if (found[j].offset != found[i].offset) conflict = true;
      ++j;
    }
    if (!conflict) kept.push_back(found[i]);
    i = j;
  }
  return kept;
}

// Tries the accepted game table first, then the headers of the loaded game, then the built-in
// constants, so the caller gets a source in every case.
FunctionTableSource function_table_source() {
  if (const GameTable* table = accepted_game_table()) {
    if (table->code_start < table->code_end && table->function_table != 0 && table->function_count != 0)
      return FunctionTableSource{FunctionTableSource::GameTableRecord, table->code_start, table->code_end,
                                 table->function_table, table->function_count};
  }
  const LinkTable& link = link_table();
  if (link_valid(link) && link.game_base != 0) {
    static constexpr std::size_t kHeaderBytes = 4096;
    auto* header = new std::uint8_t[kHeaderBytes];
    std::optional<FunctionTableSource> from_headers;
    // The parser sees only these 4096 bytes: a section header beyond them counts as absent.
    if (guarded_copy(header, reinterpret_cast<const void*>(link.game_base), kHeaderBytes)) {
      const std::span<const std::uint8_t> image(header, kHeaderBytes);
      auto headers = pe::parse_headers(image);
      if (headers && headers->exception_rva != 0 && headers->exception_size >= kFunctionEntrySize) {
        if (auto code = pe::code_range(image, *headers))
          from_headers =
              FunctionTableSource{FunctionTableSource::Headers, code->start, code->end, headers->exception_rva,
                                  static_cast<std::uint32_t>(headers->exception_size / kFunctionEntrySize)};
      }
    }
    delete[] header;
    if (from_headers) return *from_headers;
  }
  return FunctionTableSource{FunctionTableSource::Builtin, game::kBuiltinCodeStart, game::kBuiltinCodeEnd,
                             game::kBuiltinFunctionTable, game::kBuiltinFunctionCount};
}

void* native_handler(std::uint64_t hash) {
  const LinkTable& link = link_table();
  if (!link_valid(link) || link.game_base == 0) return nullptr;
  ensure_index();
  // For an empty index this is null plus 0, so the search returns `end` and the lookup gives null.
  const NativeIndexEntry* end = g_index + g_index_count;
  const NativeIndexEntry* at = std::lower_bound(static_cast<const NativeIndexEntry*>(g_index), end, hash,
                                                [](const NativeIndexEntry& e, std::uint64_t h) { return e.hash < h; });
  if (at == end || at->hash != hash) return nullptr;
  return reinterpret_cast<void*>(link.game_base + at->offset);
}

std::size_t native_index_size() {
  const LinkTable& link = link_table();
  if (!link_valid(link) || link.game_base == 0) return 0;
  ensure_index();
  return g_index_count;
}

void release_native_index() {
  forget_known_natives();
  // The same lock as the build takes, so the array cannot be deleted while ensure_index is
  // publishing it.
  lock_index();
  delete[] g_index;
  g_index = nullptr;
  g_index_count = 0;
  g_index_built.store(false, std::memory_order_release);
  unlock_index();
}

}  // namespace korvex
