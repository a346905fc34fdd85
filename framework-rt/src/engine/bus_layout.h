// The inter-mod bus block: one 262,144-byte shared block that every framework mod in the game
// process reads and writes. Every offset and size of its fixed little-endian layout lives here,
// each checked at compile time; nothing else in the runtime spells a bus offset.
//
// The block may be written by mods of other builds, of other versions or by buggy ones, so no
// reader trusts a byte of it: lengths, markers and texts are bounded where they are read
// (bus_block.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex::bus {

inline constexpr std::uint64_t kCandidates[4] = {0x4B5250000000ull, 0x4B5260000000ull, 0x4B5270000000ull,
                                                 0x4B5280000000ull};
inline constexpr std::size_t kBlockSize = 262144;
inline constexpr char kMagic[8] = {'K', 'R', 'V', 'X', 'B', 'U', 'S', '1'};
inline constexpr std::uint32_t kVersion = 1;

inline constexpr int kSlotCount = 64;
inline constexpr int kExportCount = 512;
inline constexpr int kEventCount = 256;
inline constexpr int kMenuEntryCount = 16;
inline constexpr int kKeyCount = 256;

inline constexpr std::size_t kNameField = 48;     // package, export and event names (47 bytes + NUL)
inline constexpr std::size_t kVersionField = 16;  // package version text
inline constexpr std::size_t kValueField = 120;   // export value text
inline constexpr std::size_t kPayloadMax = 448;   // event payload bytes

// Bus header, at offset 0.
struct Header {
  char magic[8];                // 0
  std::uint32_t version;        // 8
  std::uint32_t size;           // 12
  std::uint64_t lock;           // 16: the host lock service's word, 0 when unlocked
  std::uint32_t ready;          // 24: 1 once the creator filled the header
  std::uint32_t unused28;       // 28
  std::uint64_t next_sequence;  // 32: next event sequence number, 1 in a new block
  std::uint64_t held_back_ms;   // 40: the game's controls are held back until this time
  std::uint64_t pad_snapshot;   // 48: (ms << 16) | the chord host's 16 button bits
  std::uint64_t unused56;       // 56
};
static_assert(sizeof(Header) == 64);
static_assert(offsetof(Header, version) == 8 && offsetof(Header, size) == 12 && offsetof(Header, lock) == 16);
static_assert(offsetof(Header, ready) == 24 && offsetof(Header, next_sequence) == 32);
static_assert(offsetof(Header, held_back_ms) == 40 && offsetof(Header, pad_snapshot) == 48);

struct Slot {
  char name[kNameField];        // 0: package name, NUL-padded
  std::uint32_t generation;     // 48: 0 = free
  std::uint32_t unused52;       // 52
  std::uint64_t last_seen_ms;   // 56
  std::uint64_t command_entry;  // 64: address of the mod's command entry
  char version[kVersionField];  // 72
};
static_assert(sizeof(Slot) == 88);
static_assert(offsetof(Slot, generation) == 48 && offsetof(Slot, last_seen_ms) == 56);
static_assert(offsetof(Slot, command_entry) == 64 && offsetof(Slot, version) == 72);

struct Export {
  std::uint16_t owner;      // 0: owner's slot + 1; 0 = free
  std::uint8_t kind;        // 2
  std::uint8_t unused3[5];  // 3
  char name[kNameField];    // 8
  char value[kValueField];  // 56
};
static_assert(sizeof(Export) == 176);
static_assert(offsetof(Export, kind) == 2 && offsetof(Export, name) == 8 && offsetof(Export, value) == 56);

struct Event {
  std::uint64_t sequence;             // 0: entry s mod 256 holds sequence s
  std::uint16_t sender;               // 8: sender's slot + 1
  std::uint16_t length;               // 10: payload bytes, at most 448
  std::uint8_t unused12[4];           // 12
  char name[kNameField];              // 16
  std::uint8_t payload[kPayloadMax];  // 64: encoded values
};
static_assert(sizeof(Event) == 512);
static_assert(offsetof(Event, sender) == 8 && offsetof(Event, length) == 10);
static_assert(offsetof(Event, name) == 16 && offsetof(Event, payload) == 64);

// The menu drivers' bytes of a menu-table entry. When the controller chord closed the menu, the
// entry is freed with the time and the closing copy's marker left in it: the chord host, acting
// on the same hold, then knows the hold was spent on closing.
struct MenuDriverBytes {
  std::uint64_t chord_closed_ms;  // 0: 0 = not closed by the chord
  std::uint16_t closed_by;        // 8: the closing copy's slot + 1
  std::uint8_t unused10[62];      // 10
};
static_assert(sizeof(MenuDriverBytes) == 72);
static_assert(offsetof(MenuDriverBytes, closed_by) == 8);

struct MenuEntry {
  std::uint16_t owner;      // 0: slot + 1; 0 = free
  std::uint8_t kind;        // 2
  std::uint8_t unused3[5];  // 3
  std::uint64_t expiry_ms;  // 8: live while now is below it
  MenuDriverBytes driver;   // 16: the menu drivers' own bytes
};
static_assert(sizeof(MenuEntry) == 88);
static_assert(offsetof(MenuEntry, expiry_ms) == 8 && offsetof(MenuEntry, driver) == 16);

struct KeyClaim {
  std::uint64_t keys[4];      // 0: virtual-key k is bit k % 64 of word k / 64
  std::uint64_t changed_ms;   // 32
  std::uint8_t unused40[24];  // 40
};
static_assert(sizeof(KeyClaim) == 64);
static_assert(offsetof(KeyClaim, changed_ms) == 32);

// Areas of the block.
inline constexpr std::size_t kSlotsAt = 64;
inline constexpr std::size_t kExportsAt = 5696;
inline constexpr std::size_t kEventsAt = 95808;
inline constexpr std::size_t kMenuTableAt = 253952;      // magic, then 16 entries
inline constexpr std::size_t kKeyClaimsAt = 256000;      // magic + 56 unused, then 64 entries at +64
inline constexpr std::size_t kPressCountersAt = 260608;  // magic, then 256 u32 counters

inline constexpr char kMenuMagic[8] = {'K', 'R', 'V', 'X', 'P', 'R', 'M', '1'};
inline constexpr char kClaimMagic[8] = {'K', 'R', 'V', 'X', 'C', 'H', 'M', '1'};
inline constexpr char kPressMagic[8] = {'K', 'R', 'V', 'X', 'T', 'A', 'P', '1'};

static_assert(kSlotsAt == sizeof(Header));
static_assert(kExportsAt == kSlotsAt + kSlotCount * sizeof(Slot));
static_assert(kEventsAt == kExportsAt + kExportCount * sizeof(Export));
static_assert(kEventsAt + kEventCount * sizeof(Event) == 226880);
static_assert(226880 + 27072 == kMenuTableAt);
static_assert(kMenuTableAt + 8 + kMenuEntryCount * sizeof(MenuEntry) <= kKeyClaimsAt);
static_assert(kKeyClaimsAt + 64 + kSlotCount * sizeof(KeyClaim) <= kPressCountersAt);
static_assert(kPressCountersAt + 8 + kKeyCount * 4 <= kBlockSize);

// The block as typed areas. Only a pointer to real block memory is ever cast to this.
struct Block {
  Header header;
  Slot slots[kSlotCount];
  Export exports[kExportCount];
  Event events[kEventCount];
  std::uint8_t unused226880[kMenuTableAt - 226880];
  char menu_magic[8];
  MenuEntry menus[kMenuEntryCount];
  std::uint8_t unused_menus[kKeyClaimsAt - (kMenuTableAt + 8 + kMenuEntryCount * sizeof(MenuEntry))];
  char claim_magic[8];
  std::uint8_t unused_claims[56];
  KeyClaim claims[kSlotCount];
  std::uint8_t unused_claims_end[kPressCountersAt - (kKeyClaimsAt + 64 + kSlotCount * sizeof(KeyClaim))];
  char press_magic[8];
  std::uint32_t presses[kKeyCount];
  std::uint8_t tail[kBlockSize - (kPressCountersAt + 8 + kKeyCount * 4)];
};
static_assert(sizeof(Block) == kBlockSize);
static_assert(offsetof(Block, slots) == kSlotsAt && offsetof(Block, exports) == kExportsAt);
static_assert(offsetof(Block, events) == kEventsAt && offsetof(Block, menu_magic) == kMenuTableAt);
static_assert(offsetof(Block, menus) == kMenuTableAt + 8 && offsetof(Block, claim_magic) == kKeyClaimsAt);
static_assert(offsetof(Block, claims) == kKeyClaimsAt + 64 && offsetof(Block, press_magic) == kPressCountersAt);
static_assert(offsetof(Block, presses) == kPressCountersAt + 8);

// Export kinds this runtime publishes.
enum class ExportKind : std::uint8_t {
  Call = 1,        // a function another mod calls through the command entry
  Menu = 3,        // name: the action that opens the menu; value: its display name
  PadHost = 4,     // "pad_host" (chord-hosting level) and "pad_chord" ("{chord};{hold ms}")
  SpeechHost = 5,  // "speech_host"
  Provider = 6,
  PhoneHost = 7,
};

// Command entry requests with a meaning of their own; every other request calls an export.
inline constexpr std::uint32_t kRequestQueueAction = 3;
inline constexpr std::uint32_t kRequestStop = 8;

// Command entry answers.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNoSuchName = -1;  // not UTF-8, or no export of that name
inline constexpr std::int32_t kBusy = -2;
inline constexpr std::int32_t kFailed = -3;  // the output holds the error's text
inline constexpr std::int32_t kNotRunning = -4;
inline constexpr std::int32_t kTooLarge = -5;  // the result did not fit; nothing written
inline constexpr std::int32_t kBadArguments = -6;

// The command entry's signature (the platform's calling convention).
using CommandEntry = std::int32_t (*)(std::uint32_t request, const std::uint8_t* name, std::uint64_t name_length,
                                      const std::uint8_t* args, std::uint64_t args_length, std::uint8_t* out,
                                      std::uint64_t capacity, std::uint64_t* out_length);

inline constexpr std::uint64_t kRunningWithinMs = 5000;

}  // namespace korvex::bus
