// The game build profile: how this build of the framework reads the game.
//
// Everything the runtime knows about the game's memory is here, once: offsets from the game
// module base (functions, natives, globals, import cells), the layout of every game record the
// runtime reads (players, ped pool, ped records with their sector-encoded positions and axes,
// model records, skeletons and bone lookup by tag, the outfit pool, the notification feed, the
// keyboard buffer, the pad state, control actions, the language setting) and the C signature of
// every internal game function the runtime calls. The offsets are those of the measured build
// (executable link timestamp 0x6AF783D4).
//
// Layout and signatures only: no code. The runtime reads the game through this header; the
// simulated game lays out its memory by it and implements the behaviour on its own.
//
// Calling convention: game functions and native handlers use the platform's convention (the
// Windows x64 one in the DLL; in the Linux host build the simulated game's stubs follow the
// native one), so the pointer types below are plain function pointer types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex::game {

// ---------------------------------------------------------------------------------------------
// The build.

inline constexpr std::uint32_t kMeasuredTimestamp = 0x6AF783D4u;

// Code range and function table of the measured build, used when neither a game table nor the
// game's own headers give them.
inline constexpr std::uint32_t kBuiltinCodeStart = 0x1000;
inline constexpr std::uint32_t kBuiltinCodeEnd = 0x5F40966;
inline constexpr std::uint32_t kBuiltinFunctionTable = 0xABCF000;
inline constexpr std::uint32_t kBuiltinFunctionCount = 299257;

// A section whose name starts with these six bytes is the loader's, not game code.
inline constexpr char kLoaderSectionPrefix[6] = {'.', 'k', 'r', 'v', 'e', 'x'};

// ---------------------------------------------------------------------------------------------
// Import cells of the measured build: offsets from the game base of 8-byte cells holding the
// addresses of GetFileAttributesW, CreateDirectoryW, DeleteFileW, MoveFileExW, FindFirstFileW,
// FindNextFileW, FindClose, VirtualAlloc, VirtualQueryEx, GetCurrentProcess, LoadLibraryExW and
// LoadLibraryExA, in that order (the order of `ImportSlot`, framework/src/game/imports.h).
inline constexpr std::uint32_t kImportCells[12] = {
    0x6A3C2F8, 0x6A3C0F0, 0x6A3C108, 0x6A3C1D0, 0x6A3C140, 0x6A3C148,
    0x6A3C138, 0x6A3C4A0, 0x6A3C4B8, 0x6A3C2A0, 0x6A3C3E8, 0x6A3C3E0,
};

// ---------------------------------------------------------------------------------------------
// Native calls. A native handler takes the call context; arguments and results are 8-byte
// slots. The handler's first instructions compare `arg_count` (offset 16) with zero.

inline constexpr int kMaxArgs = 32;
inline constexpr int kMaxResults = 16;

enum ResultKind : std::uint32_t {
  kResultNone = 0,    // nothing is read
  kResultValue = 1,   // one value in slot 0
  kResultVector = 2,  // three floats packed in the first 12 bytes
};

struct NativeContext {
  std::uint64_t* args;        // 0: argument slots
  std::uint64_t* results;     // 8: result slots
  std::uint32_t arg_count;    // 16
  std::uint32_t result_kind;  // 20: ResultKind
};
static_assert(offsetof(NativeContext, args) == 0);
static_assert(offsetof(NativeContext, results) == 8);
static_assert(offsetof(NativeContext, arg_count) == 16);
static_assert(offsetof(NativeContext, result_kind) == 20);
static_assert(sizeof(NativeContext) == 24);

using NativeHandler = void (*)(NativeContext* context);

// A native of the measured build: its handler's offset and the 64-bit hash its handler carries.
struct NativeId {
  std::uint32_t offset;
  std::uint64_t hash;
  const char* role = "";  // what the game does with it, for log lines
};

// Natives (offset, hash, role). Argument slots and results as commented; an entity argument is its
// 16-byte script handle in two slots, a vector three floats in two slots (x,y then z).
namespace natives {
// () -> outfit number; low 16 bits all ones when no slot is free.
inline constexpr NativeId kTakeOutfit{0x3E8F4A0, 0x8D3B5F21A4C7E019, "take an outfit slot"};
// (ped handle[2], outfit) -> non-zero when the ped's clothes were copied.
inline constexpr NativeId kCopyPedClothes{0x3E83710, 0x51E0C7A93B2D4F86, "copy a ped's clothes"};
// (outfit, item | variant << 32) -> non-zero when the item was added.
inline constexpr NativeId kAddOutfitItem{0x3E82810, 0xC4A19E6F0B37D522, "add an item to an outfit"};
// (outfit) -> nothing.
inline constexpr NativeId kReleaseOutfit{0x3E8EE50, 0x2F6B8D04E1A9C375, "release an outfit"};
// (outfit) -> outfit reference (kind 2: 12 bytes, OutfitRef).
inline constexpr NativeId kOutfitRef{0x3E84BB0, 0x97D2E3A15C08B64F, "outfit reference"};
// (outfit reference[2]) -> non-zero once streamed in.
inline constexpr NativeId kOutfitStreamed{0x3E89020, 0x0B5C47E9D2F61A38, "outfit streamed in"};
// (ped handle[2], outfit reference[2], 0) -> non-zero when the ped took the outfit.
inline constexpr NativeId kApplyOutfit{0x3E82A30, 0x6E18F0B7C39A2D54, "put an outfit on a ped"};
// (ped handle[2], item) -> non-zero when the item was removed.
inline constexpr NativeId kRemovePedItem{0x3E8BF70, 0xE7093C5A8F1B46D2, "remove an item from a ped"};
// (ped handle[2]) -> nothing.
inline constexpr NativeId kAfterItemRemoval{0x3E8F1D0, 0x3A4D96E02B7CF185, "follow-up after a removal"};
// () -> hour 0..23 / minute 0..59.
inline constexpr NativeId kClockHour{0x3CD0E10, 0x74C1B8F3E5902A6D, "clock hour"};
inline constexpr NativeId kClockMinute{0x3CD0E60, 0xB82F5D17A6C43E09, "clock minute"};
// () -> camera position (kind 2, world coordinates).
inline constexpr NativeId kCameraPosition{0x3CD2F10, 0x1D9E6A4C30F7B825, "camera position"};
// (order = 2) -> camera rotation in radians (kind 2: x, y, z).
inline constexpr NativeId kCameraRotation{0x3CD3090, 0x5FA3C2E8917B0D46, "camera rotation"};
// () -> field of view in degrees (f32 in the low half of slot 0).
inline constexpr NativeId kCameraFov{0x3CD2FD0, 0xA06E1F94D3582BC7, "camera field of view"};
// (NUL-terminated UTF-8 text, at most 250 bytes) -> non-zero when the game's feed showed it.
// Found by its hash in any build: what the runtime still has when the offsets are not known.
inline constexpr NativeId kFeedText{0x3CD3120, 0x6C2E91B7A5D04F38, "show a notification"};
// (control group = 0, action hash, 1) -> nothing: the action is ignored for this frame.
inline constexpr NativeId kDisableControl{0x3E90A40, 0x42B7E9D10C6F538A, "disable a control action"};
}  // namespace natives

// The native handler byte patterns of the measured build: within the first 65 bytes the
// compare of the argument count, then a jump on sign at +4 or +7 whose target loads the hash
// as a 64-bit immediate within its first 40 bytes.
inline constexpr std::uint8_t kArgCountCompare[4] = {0x83, 0x79, 0x10, 0x00};  // cmp dword [rcx+16], 0
inline constexpr int kHandlerReadBytes = 77;
inline constexpr int kHandlerMinReadable = 68;
inline constexpr int kCompareSearchEnd = 64;  // last offset searched
inline constexpr int kHashSearchBytes = 40;

// ---------------------------------------------------------------------------------------------
// Entities and pools.

enum EntityType : std::uint8_t {
  kEntityNone = 0,
  kEntityBuilding = 1,
  kEntityVehicle = 3,
  kEntityPed = 4,
  kEntityObject = 5,
};

// Vector as the game keeps it in records: three floats and a pad word.
struct Vec4 {
  float x, y, z, w;
};
static_assert(sizeof(Vec4) == 16);

// World position of x and y: a signed 16-bit sector number times 32 m plus a float offset in the
// sector; z is a plain float.
inline constexpr float kSectorSize = 32.0f;
struct SectorPosition {
  std::int16_t sector_x;  // 0
  std::int16_t sector_y;  // 2
  float offset_x;         // 4
  float offset_y;         // 8
  float z;                // 12
};
static_assert(offsetof(SectorPosition, sector_x) == 0);
static_assert(offsetof(SectorPosition, sector_y) == 2);
static_assert(offsetof(SectorPosition, offset_x) == 4);
static_assert(offsetof(SectorPosition, offset_y) == 8);
static_assert(offsetof(SectorPosition, z) == 12);
static_assert(sizeof(SectorPosition) == 16);

// A model record: the game's 64-bit model identifier.
struct ModelRecord {
  void* vtable;                 // 0
  std::uint32_t flags;          // 8
  std::uint32_t reserved12;     // 12
  std::uint64_t reserved16;     // 16
  std::uint64_t model_id;       // 24
  std::uint8_t model_type;      // 32: 6 for ped models
  std::uint8_t reserved33[15];  // 33
};
static_assert(offsetof(ModelRecord, model_id) == 24);
static_assert(offsetof(ModelRecord, model_type) == 32);
static_assert(sizeof(ModelRecord) == 48);

inline constexpr std::uint8_t kModelTypePed = 6;
inline constexpr std::uint64_t kLuciaModel = 0x6B13B6B43F959856ull;
// Jason's player model in the measured build. Only Lucia's identifier is matched by the runtime;
// the simulated game gives Jason this one.
inline constexpr std::uint64_t kJasonModel = 0x2E9C05D7A1B4F368ull;

// The head of every entity record (peds, buildings, vehicles, objects).
struct EntityRecord {
  void* vtable;                // 0
  std::uint64_t reserved8[3];  // 8
  ModelRecord* model;          // 32 (null: no model record)
  std::uint8_t entity_type;    // 40: EntityType
  std::uint8_t reserved41[7];  // 41
  // Orientation axes (side, forward, up), unit vectors in world space.
  Vec4 right;               // 48
  Vec4 forward;             // 64
  Vec4 up;                  // 80
  SectorPosition position;  // 96
};
static_assert(offsetof(EntityRecord, model) == 32);
static_assert(offsetof(EntityRecord, entity_type) == 40);
static_assert(offsetof(EntityRecord, right) == 48);
static_assert(offsetof(EntityRecord, forward) == 64);
static_assert(offsetof(EntityRecord, up) == 80);
static_assert(offsetof(EntityRecord, position) == 96);
static_assert(sizeof(EntityRecord) == 112);

struct PedRecord {
  EntityRecord entity;        // 0
  float health;               // 112
  std::uint32_t ped_flags;    // 116: bit 0 dead
  std::uint64_t reserved120;  // 120
};
static_assert(offsetof(PedRecord, health) == 112);
static_assert(offsetof(PedRecord, ped_flags) == 116);
static_assert(sizeof(PedRecord) == 128);
inline constexpr std::uint32_t kPedDead = 1;

// An entity pool: `capacity` slots, each an entity pointer and a flag byte. A slot is in use
// when bit 7 of its flag is clear; bits 0-6 count its generation. A pool handle is
// (index << 8) | flag byte; an entity reference (pool, index, generation) is current when the
// slot is in use, holds the same generation, and its pointer is not null.
struct PoolRecord {
  EntityRecord* const* entries;  // 0
  const std::uint8_t* flags;     // 8
  std::uint32_t capacity;        // 16
  std::uint32_t in_use;          // 20: number of used slots (informational)
};
static_assert(offsetof(PoolRecord, entries) == 0);
static_assert(offsetof(PoolRecord, flags) == 8);
static_assert(offsetof(PoolRecord, capacity) == 16);
static_assert(sizeof(PoolRecord) == 24);
inline constexpr std::uint8_t kPoolSlotFree = 0x80;
inline constexpr std::uint8_t kPoolGenerationMask = 0x7F;
// A pool that claims more slots than this is not laid out as this build reads it.
inline constexpr std::uint32_t kMaxPoolCapacity = 1u << 16;

// The 16-byte script handle of an entity; all zero means none.
struct ScriptHandle {
  std::uint64_t lo;
  std::uint64_t hi;
};
static_assert(sizeof(ScriptHandle) == 16);

// Entity -> script handle (writes zero when the entity has none).
using EntityToHandleFn = void (*)(const EntityRecord* entity, ScriptHandle* out);
inline constexpr std::uint32_t kEntityToHandle = 0x2A6520;
// Script handle -> entity (null when none).
using HandleToEntityFn = EntityRecord* (*)(const ScriptHandle* handle);
inline constexpr std::uint32_t kHandleToEntity = 0x350170;

// ---------------------------------------------------------------------------------------------
// Skeletons: bones are looked up by 32-bit tag in `tags` (any order; the first match wins),
// which gives an index into `transforms`: model-space transforms whose translation is
// m[12], m[13], m[14] (x, y, z along the entity's side, forward and up axes).

struct BoneTag {
  std::uint32_t tag;
  std::uint32_t index;
};
static_assert(sizeof(BoneTag) == 8);

struct BoneTransform {
  float m[16];
};
static_assert(sizeof(BoneTransform) == 64);

struct Skeleton {
  const BoneTag* tags;              // 0
  const BoneTransform* transforms;  // 8
  std::uint32_t tag_count;          // 16
  std::uint32_t bone_count;         // 20: entries of `transforms`
};
static_assert(offsetof(Skeleton, tags) == 0);
static_assert(offsetof(Skeleton, transforms) == 8);
static_assert(offsetof(Skeleton, tag_count) == 16);
static_assert(offsetof(Skeleton, bone_count) == 20);
static_assert(sizeof(Skeleton) == 24);
// A skeleton that claims more tags or bones than this is not laid out as this build reads it.
inline constexpr std::uint32_t kMaxSkeletonBones = 1024;

// Skeleton of an entity (null when it has none).
using SkeletonOfFn = const Skeleton* (*)(const EntityRecord* entity);
inline constexpr std::uint32_t kSkeletonOf = 0x4E258A0;

// The neck bones the tie anchor uses.
inline constexpr std::uint32_t kBoneNeckA = 0x216b0232;
inline constexpr std::uint32_t kBoneNeckB = 0x2b3fa955;
inline constexpr std::uint32_t kBoneNeckC = 0xf242374f;  // optional, stands in for B

// ---------------------------------------------------------------------------------------------
// Outfits. The pool's lock word is taken by a compare-exchange 0 -> 1 (spinning while held) and
// released by storing 0; the game holds it while it changes an outfit's items.

struct OutfitItem {
  std::uint32_t item;
  std::uint32_t variant;
};
static_assert(sizeof(OutfitItem) == 8);

inline constexpr int kMaxOutfitItems = 255;
inline constexpr std::uint16_t kNoOutfit = 0xFFFF;

struct OutfitRecord {
  std::uint32_t in_use;               // 0
  std::uint32_t item_count;           // 4: at most 255
  std::uint32_t generation;           // 8: bumped when the slot is taken
  std::uint32_t stream_state;         // 12: 0 idle, 1 requested, 2 streamed
  OutfitItem items[kMaxOutfitItems];  // 16
};
static_assert(offsetof(OutfitRecord, item_count) == 4);
static_assert(offsetof(OutfitRecord, generation) == 8);
static_assert(offsetof(OutfitRecord, stream_state) == 12);
static_assert(offsetof(OutfitRecord, items) == 16);
static_assert(sizeof(OutfitRecord) == 2056);

struct OutfitPool {
  std::uint32_t lock;      // 0
  std::uint32_t capacity;  // 4
  OutfitRecord* records;   // 8
};
static_assert(offsetof(OutfitPool, lock) == 0);
static_assert(offsetof(OutfitPool, capacity) == 4);
static_assert(offsetof(OutfitPool, records) == 8);
static_assert(sizeof(OutfitPool) == 16);
// An outfit pool that claims more records than this is not laid out as this build reads it.
inline constexpr std::uint32_t kMaxOutfitPoolCapacity = 4096;
// Tries at the pool's lock word before giving up: the game holds it only while it changes an
// outfit, so a lock still held after this many tries is not a lock at all.
inline constexpr std::uint32_t kOutfitLockTries = 1u << 16;

// What kOutfitRef returns (12 bytes, result kind 2) and kOutfitStreamed and kApplyOutfit take.
struct OutfitRef {
  std::uint32_t outfit;
  std::uint32_t generation;
  std::uint32_t tag;  // kOutfitRefTag
};
static_assert(sizeof(OutfitRef) == 12);
inline constexpr std::uint32_t kOutfitRefTag = 0x4F544649;  // "IFTO"

// Request streaming of an outfit's assets; `priority` is 6. True when accepted.
using RequestOutfitStreamingFn = bool (*)(std::uint32_t outfit, std::uint32_t priority);
inline constexpr std::uint32_t kRequestOutfitStreaming = 0x27993D0;
inline constexpr std::uint32_t kOutfitStreamingPriority = 6;

// ---------------------------------------------------------------------------------------------
// Notifications: the feed object (null until the game can show notifications) and the
// function that shows a NUL-terminated UTF-8 text (at most 250 bytes) in it.

struct NotificationFeed {
  void* vtable;              // 0
  std::uint32_t shown;       // 8: texts shown so far
  std::uint32_t reserved12;  // 12
};
static_assert(offsetof(NotificationFeed, shown) == 8);
static_assert(sizeof(NotificationFeed) == 16);

using ShowNotificationFn = void (*)(NotificationFeed* feed, const char* text);
inline constexpr std::uint32_t kShowNotification = 0x225CA60;
inline constexpr std::size_t kNotificationMaxBytes = 250;

// ---------------------------------------------------------------------------------------------
// Input: the game's double-buffered key state (two halves of 256 bytes indexed by virtual-key
// code, bit 7 = down; the low bit of the index selects the current half) and its pad state.

inline constexpr std::size_t kKeyHalfBytes = 256;
struct KeyBuffer {
  std::uint8_t halves[2][kKeyHalfBytes];
};
static_assert(sizeof(KeyBuffer) == 512);

struct PadState {
  std::uint16_t buttons;       // 0: XInput button bits
  std::int16_t left_x;         // 2
  std::int16_t left_y;         // 4
  std::int16_t right_x;        // 6
  std::int16_t right_y;        // 8
  std::uint8_t left_trigger;   // 10
  std::uint8_t right_trigger;  // 11
  std::uint8_t connected;      // 12
  std::uint8_t reserved13[3];  // 13
};
static_assert(offsetof(PadState, left_x) == 2);
static_assert(offsetof(PadState, right_y) == 8);
static_assert(offsetof(PadState, left_trigger) == 10);
static_assert(offsetof(PadState, connected) == 12);
static_assert(sizeof(PadState) == 16);

// The game's player control actions, by hash; each is disabled for one frame by kDisableControl.
inline constexpr int kControlActionCount = 144;
struct ControlActionTable {
  std::uint32_t hashes[kControlActionCount];
};
static_assert(sizeof(ControlActionTable) == 576);

// ---------------------------------------------------------------------------------------------
// Language: the game's language list (null until the game has built it) and its setting.

struct GameLanguage {
  char code[8];               // 0: NUL-padded code as the framework writes it ("en", "pt-BR")
  std::uint8_t offered;       // 8: non-zero when this edition offers the language by itself
  std::uint8_t reserved9[7];  // 9
};
static_assert(offsetof(GameLanguage, offered) == 8);
static_assert(sizeof(GameLanguage) == 16);

inline constexpr int kMaxGameLanguages = 32;
struct GameLanguageTable {
  std::uint32_t count;                      // 0
  std::uint32_t reserved4;                  // 4
  GameLanguage entries[kMaxGameLanguages];  // 8
};
static_assert(offsetof(GameLanguageTable, entries) == 8);
static_assert(sizeof(GameLanguageTable) == 520);

struct GameLanguageSetting {
  std::uint32_t current;     // 0: index into the language table
  std::uint32_t busy;        // 4: non-zero while the game is applying settings
  std::uint32_t switchable;  // 8: non-zero when this build lets the language change at run time
  std::uint32_t reserved12;  // 12
};
static_assert(offsetof(GameLanguageSetting, busy) == 4);
static_assert(offsetof(GameLanguageSetting, switchable) == 8);
static_assert(sizeof(GameLanguageSetting) == 16);

// Switch the game's language; non-zero when switched, zero when the settings are busy.
using SetGameLanguageFn = std::int32_t (*)(GameLanguageSetting* setting, std::uint32_t index);
inline constexpr std::uint32_t kSetGameLanguage = 0x4A1B2C0;
// The code the language switch relies on must read these bytes at kLanguageCodeCheck.
inline constexpr std::uint32_t kLanguageCodeCheck = 0x4A1B380;
inline constexpr std::uint8_t kLanguageCodeBytes[16] = {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83,
                                                        0xEC, 0x20, 0x8B, 0xFA, 0x48, 0x8B, 0xD9, 0x83};

// ---------------------------------------------------------------------------------------------
// Globals (offsets from the game base).

namespace globals {
inline constexpr std::uint32_t kLocalPlayerPed = 0xAB56E38;    // PedRecord* (0 = none)
inline constexpr std::uint32_t kPedPool = 0xAB56E40;           // PoolRecord*
inline constexpr std::uint32_t kBuildingPool = 0xAB56E48;      // PoolRecord*
inline constexpr std::uint32_t kNotificationFeed = 0xAB56E50;  // NotificationFeed* (0 = not yet)
inline constexpr std::uint32_t kOutfitPool = 0xAB56E58;        // OutfitPool*
inline constexpr std::uint32_t kLanguageTable = 0xAB56E60;     // GameLanguageTable* (0 = not yet)
inline constexpr std::uint32_t kLanguageSetting = 0xAB56E68;   // GameLanguageSetting (inline)
inline constexpr std::uint32_t kKeyBufferIndex = 0xAB56E78;    // u32
inline constexpr std::uint32_t kKeyBuffer = 0xAB57000;         // KeyBuffer (inline)
inline constexpr std::uint32_t kPadState = 0xAB57200;          // PadState (inline)
inline constexpr std::uint32_t kControlActions = 0xAB57240;    // ControlActionTable (inline)
}  // namespace globals

// ---------------------------------------------------------------------------------------------
// The movie player (records and signatures belong to the movie module; offsets of the measured
// build).

namespace movie {
inline constexpr std::uint32_t kStoreGlobal = 0xAB42F70;  // must hold base + kStoreExpected
inline constexpr std::uint32_t kStoreExpected = 0x65689A0;
inline constexpr std::uint32_t kStoreFreeHead = 0xAB42FC8;  // -2 = full
inline constexpr std::uint32_t kLoaderGlobal = 0xAB43028;
inline constexpr std::uint32_t kUiRootGlobal = 0x999ABA0;
inline constexpr std::uint32_t kFindScene = 0x5A35620;  // returns root + 0xA8 when absent
inline constexpr std::uint32_t kMakeMemoryFilePath = 0x14E7EB0;
inline constexpr std::uint32_t kLoadMovie = 0x5A99D30;
inline constexpr std::uint32_t kHashMovieName = 0x4FC1290;
inline constexpr std::uint32_t kTakeStoreSlot = 0x198D1D0;
inline constexpr std::uint32_t kStoreSlotRecord = 0x3B530;
inline constexpr std::uint32_t kAllocate = 0x4F97130;
inline constexpr std::uint32_t kInitMovieInstance = 0x59D520;
inline constexpr std::uint32_t kInitScene = 0x1CBFCD0;
inline constexpr std::uint32_t kAttachMovie = 0x59CAB0;
inline constexpr std::uint32_t kRegisterScene = 0x1B17990;
inline constexpr std::uint32_t kConstructDisplayEntry = 0x19C36E0;
inline constexpr std::uint32_t kActivateDisplayEntry = 0x102D7C0;
inline constexpr std::uint32_t kDeactivateDisplayEntry = 0x102D8E0;
inline constexpr std::uint32_t kEnterCritical = 0x4B40;
inline constexpr std::uint32_t kLeaveCritical = 0x4D9DAB0;
inline constexpr std::uint32_t kViewType = 0x663E450;  // expected first word: base + this
inline constexpr std::uint32_t kReleaseValue = 0xEAEC00;
inline constexpr std::uint32_t kAdvanceMovie = 0x530D870;  // detour target
inline constexpr std::uint32_t kSearchLimit = 0x6FFF0000;
}  // namespace movie

// ---------------------------------------------------------------------------------------------
// The module image of the measured build, as far as the runtime relies on it.

inline constexpr std::uint32_t kImageSize = 0xB000000;  // SizeOfImage: every offset above is below it
static_assert(kBuiltinFunctionTable + kBuiltinFunctionCount * 12ull <= kImageSize);

}  // namespace korvex::game
