// The mod's key-value store: small state the player does not edit (remembered menu values,
// menu paths, row bindings, whatever the mod keeps), kept in "store.txt" in the mod folder.
//
// The file is UTF-8: the header line "# Korvex store 1", then one line per entry, escaped key,
// TAB, escaped value, LF, in the store's order. Backslash, LF, CR and TAB are escaped as
// "\\", "\n", "\r" and "\t"; a CR at the end of a line is dropped. Keys must be valid UTF-8.
// The store is loaded at its first use (get, set, remove, keys); a
// missing file is an empty store, unreadable lines are counted, logged once and skipped; a file
// that is there but cannot be read is logged ("store: file error: can't read the file") and
// never overwritten, the store then living in memory only. Changes stay in memory; `tick`
// writes the file once the store has been quiet for 1000 ms, and a failed write is logged as
// "store: {}" and tried again only after the next change. Home thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework-rt/src/config/mod_files.h"
#include "framework-rt/src/host/memory.h"
#include "framework-rt/src/log/error.h"

namespace korvex {

inline constexpr std::string_view kStoreFileName = "store.txt";
inline constexpr std::string_view kStoreHeader = "# Korvex store 1";
inline constexpr std::uint64_t kStoreQuietMs = 1000;

struct StoreEntry {
  String key;
  String value;
};

struct StoreParse {
  Vec<StoreEntry> entries;
  std::size_t unreadable = 0;
};

// Reads store text (already valid UTF-8): one entry per readable line, a repeated key keeping
// its first position and taking the later value.
StoreParse parse_store_text(std::string_view text);
// The file text for `entries`: header line, then one line per entry.
String store_text(const Vec<StoreEntry>& entries);

class Store {
 public:
  Store() = default;
  // `files` must outlive the store; without it the store lives in memory only.
  explicit Store(const ModFiles* files) : files_(files) {}

  // The value of exactly `key` (case-sensitive); the view lasts until the next change.
  std::optional<std::string_view> get(std::string_view key);
  // An empty key fails with `InvalidArgument` ("an empty store key"), a key starting with "#"
  // (it would read back as a comment) with "a store key that starts with `#`"; both change
  // nothing. An existing key takes the value in place, a new one is appended.
  Status set(std::string_view key, std::string_view value, std::uint64_t now_ms);
  void remove(std::string_view key, std::uint64_t now_ms);
  Vec<String> keys();

  // Tick stage: writes the file when dirty and `now_ms` is at least 1000 ms after the last
  // change (the dirty flag is cleared either way). Returns whether a write was attempted.
  bool tick(std::uint64_t now_ms);

  bool loaded() const { return loaded_; }
  bool dirty() const { return dirty_; }
  // Lines of the file that could not be read when it was loaded.
  std::size_t unreadable_lines() const { return unreadable_; }

 private:
  void load();
  void touch(std::uint64_t now_ms);

  const ModFiles* files_ = nullptr;
  Vec<StoreEntry> entries_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::uint64_t changed_ms_ = 0;
  std::size_t unreadable_ = 0;
  bool read_failed_ = false;
};

}  // namespace korvex
