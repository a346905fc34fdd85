/*
 * Keeps key and value pairs in memory and mirrors them to a text file. Every access by key, and
 * the key listing, first goes through `load`, which reads the file once. A change marks the store
 * dirty and notes its time; `tick` later writes the whole text in one go. `set`, `remove` and
 * `tick` must therefore be given times from the same clock. Once `read_failed_` is set, nothing is
 * written for the life of the object.
 */
#include "framework/src/storage/store.h"

#include "framework-rt/src/config/text_file.h"
#include "framework-rt/src/log/log.h"

namespace korvex {
namespace {

// Escaping TAB and LF leaves the raw ones free to act as separators. The backslash needs it too,
// or a literal backslash followed by "n" would read back as a line feed.
void append_escaped(String& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.push_back(c);
    }
  }
}

// Strict: an unknown escape or a lone backslash at the end fails, and `out` may then be partly
// filled. The result is never longer than the input, so one reservation is enough.
bool unescape(std::string_view s, String& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      default:
        return false;
    }
  }
  return true;
}

// The pointer goes stale as soon as `entries` grows or loses an entry.
StoreEntry* find_entry(Vec<StoreEntry>& entries, std::string_view key) {
  for (StoreEntry& e : entries)
    if (std::string_view(e.key) == key) return &e;
  return nullptr;
}

}  // namespace

StoreParse parse_store_text(std::string_view text) {
  StoreParse r;
  String key;
  String value;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without LF is still read; `start` then lands past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The header line begins with `#`, so it is skipped here as a comment and its text isn't
    // checked.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    // The first raw TAB splits the line, and a later one stays in the value. The empty-key test
    // needs the unescaped key, so it comes last.
    if (tab == std::string_view::npos || !unescape(line.substr(0, tab), key) ||
        !unescape(line.substr(tab + 1), value) || key.empty()) {
      ++r.unreadable;
      continue;
    }
    if (StoreEntry* e = find_entry(r.entries, key))
      e->value = value;
    else
      r.entries.push_back(StoreEntry{key, value});
  }
  return r;
}

String store_text(const Vec<StoreEntry>& entries) {
  String out;
  std::size_t size = kStoreHeader.size() + 1;
  for (const StoreEntry& e : entries) size += e.key.size() + e.value.size() + 2;
  // Each entry counts 2 extra bytes for TAB and LF: a key of 3 and a value of 5 make 10. The added
  // eighth is room for escapes; more of them only make the string grow.
  out.reserve(size + size / 8);
  out.append(kStoreHeader);
  out.push_back('\n');
  for (const StoreEntry& e : entries) {
    append_escaped(out, e.key);
    out.push_back('\t');
    append_escaped(out, e.value);
    out.push_back('\n');
  }
  return out;
}

void Store::load() {
  if (loaded_) return;
  // Set before reading, so a failed read isn't repeated at each access.
  loaded_ = true;
  if (files_ == nullptr) return;
  bool cut = false;
  ErrorOr<std::optional<String>> bytes = files_->read_existing(kStoreFileName, &cut);
  if (bytes.is_error()) {
    // A file that is there but cannot be read is never overwritten: its entries would be lost.
    read_failed_ = true;
    log("store: {}", bytes.error().display());
    return;
  }
  // With no file, `read_failed_` stays false and the first change can create one.
  if (!bytes.value()) return;
  if (cut) {
    // Its tail was not read: a write would lose it for good.
    read_failed_ = true;
    log("store: {} is longer than {} bytes: only its lines within them are read, and it is not written over in this "
        "session",
        kStoreFileName, kModFileReadLimit);
  }
  StoreParse parsed = parse_store_text(replace_invalid_utf8(*bytes.value()));
  entries_ = static_cast<Vec<StoreEntry>&&>(parsed.entries);
  unreadable_ = parsed.unreadable;
  if (unreadable_ > 0) log("store: {} unreadable line(s) in {} ignored", unreadable_, kStoreFileName);
}

// Every change restarts the wait: changes at 1000 and 1800 ms allow a write from 2800 ms.
void Store::touch(std::uint64_t now_ms) {
  dirty_ = true;
  changed_ms_ = now_ms;
}

std::optional<std::string_view> Store::get(std::string_view key) {
  load();
  if (StoreEntry* e = find_entry(entries_, key)) return std::string_view(e->value);
  return std::nullopt;
}

Status Store::set(std::string_view key, std::string_view value, std::uint64_t now_ms) {
  load();
  if (key.empty()) return invalid_argument("an empty store key");
  // `front` relies on the empty key having been turned away just above.
  if (key.front() == '#') return invalid_argument("a store key that starts with `#`");
  // The file is read back as UTF-8: such a key would come back as another one.
  if (!valid_utf8_text(key)) return invalid_argument("a store key that is not valid UTF-8");
  if (StoreEntry* e = find_entry(entries_, key))
    e->value.assign(value.data(), value.size());
  else
    entries_.push_back(StoreEntry{to_string(key), to_string(value)});
  // Setting an equal value also counts as a change and leads to a write.
  touch(now_ms);
  return {};
}

void Store::remove(std::string_view key, std::uint64_t now_ms) {
  load();
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const StoreEntry& e) { return std::string_view(e.key) == key; });
  // Removing an absent key leaves the store clean, so no write follows.
  if (entries_.size() != before) touch(now_ms);
}

Vec<String> Store::keys() {
  load();
  Vec<String> out;
  out.reserve(entries_.size());
  for (const StoreEntry& e : entries_) out.push_back(e.key);
  return out;
}

bool Store::tick(std::uint64_t now_ms) {
  if (!dirty_) return false;
  // A time before the last change counts as no quiet time, where the unsigned subtraction would
  // wrap to a huge one.
  const std::uint64_t quiet = now_ms > changed_ms_ ? now_ms - changed_ms_ : 0;
  if (quiet < kStoreQuietMs) return false;
  dirty_ = false;  // a failed write waits for the next change
  if (files_ == nullptr || read_failed_) return false;
  const Status written = files_->write(kStoreFileName, store_text(entries_));
  if (written.is_error()) log("store: {}", written.error().display());
  // True even when the write failed: it reports the attempt.
  return true;
}

}  // namespace korvex
