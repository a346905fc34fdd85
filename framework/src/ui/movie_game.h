// The game's movie player as the framework reaches it: records and function signatures.
//
// The offsets of the measured build are in the game build profile (profile.h, namespace
// `game::movie`); this header lays out the records those functions take and hand back. The
// framework relies on nothing else of the player's inner working. Functions use the platform's
// calling convention (Windows x64 in the DLL; the simulated game's own in the Linux host build).
//
// Ownership: what the framework allocates for the game (movie instance, scene, display entry)
// comes from the game's allocator and goes back to it when a load fails half way; a store slot
// taken for a failed load is given back through the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/src/game/profile.h"

namespace korvex::game::movie {

// ---- values passed to and read back from movie functions (48 bytes each)

enum ValueType : std::uint32_t {
  kTypeUndefined = 0,
  kTypeNull = 1,
  kTypeBool = 2,
  kTypeInt = 3,
  kTypeUInt = 4,
  kTypeNumber = 5,
  kTypeString = 6,
};
inline constexpr std::uint32_t kValueManaged = 1;  // flags: release through kReleaseValue

struct GameValue {
  std::uint64_t reserved0;  // 0: all ones
  std::uint64_t reserved1;  // 8: all ones
  std::uint64_t zero;       // 16: 0
  std::uint32_t type;       // 24: ValueType (other numbers: values the framework does not read)
  std::uint32_t flags;      // 28: kValueManaged
  union {
    std::uint8_t flag;
    std::int32_t i32;
    std::uint32_t u32;
    double number;
    const char* text;  // NUL-terminated UTF-8
    std::uint64_t bits;
  } payload;                 // 32
  std::uint64_t reserved40;  // 40
};
static_assert(offsetof(GameValue, reserved1) == 8);
static_assert(offsetof(GameValue, zero) == 16);
static_assert(offsetof(GameValue, type) == 24);
static_assert(offsetof(GameValue, flags) == 28);
static_assert(offsetof(GameValue, payload) == 32);
static_assert(sizeof(GameValue) == 48);

// ---- the movie store, the loader and the user-interface root

// The 12-byte movie record: the movie name's hash and its store slot.
struct MovieRecord {
  std::uint32_t name_hash;  // 0
  std::int32_t slot;        // 4
  std::uint32_t reserved8;  // 8: 0
};
static_assert(sizeof(MovieRecord) == 12);

inline constexpr std::int32_t kStoreFull = -2;  // free-list head when no slot is free

struct MovieStore;
struct MovieStoreVtable {
  void* reserved[2];
  // Gives a slot taken by kTakeStoreSlot back (a load that failed after taking it).
  void (*release_slot)(MovieStore* store, std::int32_t slot);  // 16
};
struct MovieStore {
  const MovieStoreVtable* vtable;  // 0
  std::uint32_t slot_count;        // 8
  std::uint32_t reserved12;        // 12
};
static_assert(offsetof(MovieStore, slot_count) == 8);

// One of the game's movie views; its size in pixels (floats; unset views hold 0 or NaN).
struct ViewRect {
  float width;          // 0
  float height;         // 4
  std::uint32_t flags;  // 8
  std::uint32_t reserved12;
};
static_assert(sizeof(ViewRect) == 16);

inline constexpr std::uint32_t kMaxViewsExamined = 256;
inline constexpr float kMinViewSide = 1.0f;
inline constexpr float kMaxViewSide = 16384.0f;

struct UiRoot {
  void* vtable;              // 0
  const ViewRect* views;     // 8
  std::uint32_t view_count;  // 16
  std::uint32_t reserved20;  // 20
};
static_assert(offsetof(UiRoot, views) == 8);
static_assert(offsetof(UiRoot, view_count) == 16);
// kFindScene answers the root's address plus this when no scene has the number.
inline constexpr std::uintptr_t kSceneAbsent = 0xA8;

// ---- the movie instance and its view

struct MovieView;
struct MovieViewVtable {
  void* reserved[2];
  // Calls the function at `path` with `count` arguments; false when the movie has none there.
  std::int32_t (*invoke)(MovieView* view, const char* path, GameValue* result, const GameValue* args,
                         std::uint32_t count);  // 16
  // Reads the variable at `path`; false when the movie has none there.
  std::int32_t (*get_variable)(MovieView* view, GameValue* out, const char* path);  // 24
};
static_assert(offsetof(MovieViewVtable, invoke) == 16);
static_assert(offsetof(MovieViewVtable, get_variable) == 24);

// A view is of the kind the framework drives (ActionScript 3) when its first word is the game
// base plus kViewType.
struct MovieView {
  const MovieViewVtable* vtable;  // 0
};

inline constexpr std::size_t kMovieInstanceSize = 256;
struct MovieInstance {
  void* vtable;          // 0
  MovieView* view;       // 8: null until the movie is ready to be drawn
  MovieRecord record;    // 16
  std::uint32_t width;   // 28
  std::uint32_t height;  // 32
  std::uint8_t rest[kMovieInstanceSize - 36];
};
static_assert(offsetof(MovieInstance, view) == 8);
static_assert(offsetof(MovieInstance, record) == 16);
static_assert(offsetof(MovieInstance, width) == 28);
static_assert(sizeof(MovieInstance) == kMovieInstanceSize);

inline constexpr std::size_t kSceneSize = 128;
inline constexpr std::uint32_t kSceneDepth = 10;
inline constexpr std::size_t kDisplayEntrySize = 208;
inline constexpr std::size_t kMemoryFilePathBytes = 256;

// ---- the game's allocator

struct Allocator;
struct AllocatorVtable {
  void* reserved[2];
  void* (*allocate)(Allocator* self, std::uint64_t size, std::uint64_t align);  // 16: null when out of memory
  void (*free)(Allocator* self, void* p);                                       // 24
};
struct Allocator {
  const AllocatorVtable* vtable;
};

// ---- functions at the profile's offsets

using FindSceneFn = void* (*)(UiRoot* root, std::uint32_t number);
using MakeMemoryFilePathFn = void (*)(char* out, const void* data, std::uint64_t size, const char* name);
using LoadMovieFn = std::int32_t (*)(void* loader, const char* path);  // non-zero when loaded
using HashMovieNameFn = std::uint32_t (*)(const char* name);
using TakeStoreSlotFn = std::int32_t (*)(MovieStore* store, std::uint32_t name_hash, const char* path);  // < 0: none
using StoreSlotRecordFn = void* (*)(MovieStore* store, std::int32_t slot);
using AllocatorFn = Allocator* (*)();
using InitMovieInstanceFn = std::int32_t (*)(MovieInstance* instance, const MovieRecord* record, void* slot_record,
                                             std::uint32_t width, std::uint32_t height);  // non-zero on success
using InitSceneFn = void (*)(void* scene, std::uint32_t number, std::uint32_t depth);
using AttachMovieFn = void (*)(void* scene, MovieInstance* instance);
using RegisterSceneFn = std::int32_t (*)(UiRoot* root, void* scene);  // zero: refused
using ConstructDisplayEntryFn = void (*)(void* entry, MovieInstance* instance, const void* defaults);
using DisplayEntryFn = void (*)(void* entry);          // activate / deactivate
using CriticalFn = void (*)(MovieInstance* instance);  // enter / leave
using ReleaseValueFn = void (*)(GameValue* value);
// The per-movie advance function, run by the game's user-interface thread for every movie.
using AdvanceMovieFn = void (*)(MovieInstance* instance);

// The first 18 bytes of the advance function in the measured build: push rsi; sub rsp, 0x30
// (the five bytes a detour moves), then the 13-byte tail: mov [rsp+0x20], rbx;
// mov [rsp+0x28], rdi; xor ebx, ebx (nop-padded).
inline constexpr std::uint8_t kAdvancePrologue[18] = {0x56, 0x48, 0x83, 0xEC, 0x30, 0x48, 0x89, 0x5C, 0x24,
                                                      0x20, 0x48, 0x89, 0x7C, 0x24, 0x28, 0x31, 0xDB, 0x90};
inline constexpr std::size_t kAdvanceMovedBytes = 5;
inline constexpr std::size_t kAdvanceTailBytes = 13;
static_assert(kAdvanceMovedBytes + kAdvanceTailBytes == sizeof kAdvancePrologue);

}  // namespace korvex::game::movie
