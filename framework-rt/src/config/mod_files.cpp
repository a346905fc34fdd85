#include "framework-rt/src/config/mod_files.h"

#include "framework-rt/src/host/file_read.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/host/utf.h"

namespace korvex {
namespace {

constexpr std::uint32_t kChunk = 1u << 20;  // the most one write call is asked for

// Parts separated by single backslashes; none empty, ".", "..", or holding '/', ':' or NUL,
// so that the path always names a file inside the mod folder.
bool valid_relative(std::string_view rel) {
  if (rel.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = rel.find('\\', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (c == '/' || c == ':' || c == '\0') return false;
    if (end == rel.size()) return true;
    start = end + 1;
  }
}

struct ReadResult {
  enum class State : std::uint8_t { Missing, Read, Failed } state = State::Missing;
  String bytes;
  bool cut = false;  // the file holds more than `limit` bytes
};

// Reads up to `limit` bytes, and notes whether there was more.
ReadResult read_file(const U16String& path, std::size_t limit) {
  ReadResult r;
  switch (read_file_bytes(file_read_functions(link_table()), path.c_str(), limit, r.bytes, &r.cut)) {
    case FileRead::Missing:
      r.state = ReadResult::State::Missing;
      break;
    case FileRead::Read:
      r.state = ReadResult::State::Read;
      break;
    case FileRead::Failed:
      r.state = ReadResult::State::Failed;
      break;
  }
  return r;
}

// Create always, write every byte, flush, close. `opened` tells whether the file was created
// (and so its previous contents are gone).
bool write_whole(const U16String& path, std::string_view bytes, bool& opened) {
  opened = false;
  const LinkTable& link = link_table();
  if (link.create_file == nullptr || link.write_file == nullptr || link.close_handle == nullptr) return false;
  void* h =
      (*link.create_file)(path.c_str(), kGenericWrite, kShareAll, nullptr, kCreateAlways, kAttributeNormal, nullptr);
  if (!handle_ok(h)) return false;
  opened = true;
  bool ok = true;
  std::size_t at = 0;
  while (ok && at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const auto want = static_cast<std::uint32_t>(left < kChunk ? left : kChunk);
    std::uint32_t done = 0;
    // A call that fails or makes no progress ends the write; a short one is continued.
    if ((*link.write_file)(h, bytes.data() + at, want, &done, nullptr) == 0 || done == 0 || done > want)
      ok = false;
    else
      at += done;
  }
  if (ok && link.flush_file != nullptr && (*link.flush_file)(h) == 0) ok = false;
  (*link.close_handle)(h);
  return ok;
}

Error io(std::string_view literal) { return Error::with_static(ErrorKind::Io, literal); }

}  // namespace

U16String ModFiles::folder_path() const {
  U16String p = game_folder_;
  p.append(u"mods\\");
  append_utf16(p, package_);
  return p;
}

U16String ModFiles::path(std::string_view relative) const {
  U16String p = folder_path();
  p.push_back(u'\\');
  append_utf16(p, relative);
  return p;
}

std::optional<String> ModFiles::read(std::string_view name) const {
  if (!valid_relative(name)) return std::nullopt;
  ReadResult r = read_file(path(name), kModFileReadLimit);
  if (r.state != ReadResult::State::Read) return std::nullopt;
  return static_cast<String&&>(r.bytes);
}

ErrorOr<std::optional<String>> ModFiles::read_existing(std::string_view name, bool* cut) const {
  if (cut != nullptr) *cut = false;
  if (!valid_relative(name)) return invalid_argument(kBadModFilePath);
  const U16String p = path(name);
  ReadResult r = read_file(p, kModFileReadLimit);
  if (r.state == ReadResult::State::Read) {
    if (r.cut) {
      if (cut != nullptr) *cut = true;
      const std::size_t last = std::string_view(r.bytes).rfind('\n');
      r.bytes.resize(last == std::string_view::npos ? 0 : last + 1);
    }
    return std::optional<String>(static_cast<String&&>(r.bytes));
  }
  if (r.state == ReadResult::State::Failed ||
      (ops_.file_attributes != nullptr && ops_.file_attributes(p.c_str()) != kInvalidFileAttributes))
    return Error::with_static(ErrorKind::Io, kCantReadFile);
  return std::optional<String>();
}

namespace {

// True when `path` is a folder afterwards, as far as the available functions can tell.
bool ensure_folder(const ModFileOps& ops, const U16String& path) {
  if (ops.file_attributes != nullptr) {
    const std::uint32_t a = ops.file_attributes(path.c_str());
    if (a != kInvalidFileAttributes) return (a & kFileAttributeDirectory) != 0;
  }
  if (ops.create_directory == nullptr) return ops.file_attributes == nullptr;
  if (ops.create_directory(path.c_str(), nullptr) != 0) return true;
  if (ops.file_attributes == nullptr) return true;  // CreateDirectoryW also fails on an existing folder
  const std::uint32_t a = ops.file_attributes(path.c_str());
  return a != kInvalidFileAttributes && (a & kFileAttributeDirectory) != 0;
}

// Writes the target in place. Its old bytes are kept in memory and written back when the new
// ones do not all reach the file, so that a failed write never leaves a torn file behind.
Status write_in_place(const ModFileOps& ops, const U16String& target, std::string_view bytes) {
  ReadResult old = read_file(target, kModFileReadLimit);
  // An old file that cannot be read whole could not be restored: leave it as it is.
  if (old.state == ReadResult::State::Failed || old.cut) return io(kCantWriteFile);
  if (old.state == ReadResult::State::Missing && ops.file_attributes != nullptr &&
      ops.file_attributes(target.c_str()) != kInvalidFileAttributes)
    return io(kCantWriteFile);  // it exists but cannot be opened

  bool opened = false;
  if (write_whole(target, bytes, opened)) return {};
  if (opened) {
    bool reopened = false;
    if (old.state == ReadResult::State::Read) {
      write_whole(target, old.bytes, reopened);
    } else if (ops.delete_file == nullptr || ops.delete_file(target.c_str()) == 0) {
      write_whole(target, std::string_view(), reopened);  // no file before: leave an empty one
    }
  }
  return io(kCantWriteFile);
}

}  // namespace

void ModFiles::keep_as_it_is(std::string_view name) { kept_.push_back(to_string(name)); }

Status ModFiles::write(std::string_view relative, std::string_view bytes) const {
  if (!valid_relative(relative)) return invalid_argument(kBadModFilePath);
  for (const String& kept : kept_)
    if (std::string_view(kept) == relative) return io(kKeptAsItIs);

  U16String mods = game_folder_;
  mods.append(u"mods");
  const U16String folder = folder_path();
  if (!ensure_folder(ops_, mods) || !ensure_folder(ops_, folder)) return io(kCantCreateModFolder);
  for (std::size_t i = relative.find('\\'); i != std::string_view::npos; i = relative.find('\\', i + 1)) {
    U16String sub = folder;
    sub.push_back(u'\\');
    append_utf16(sub, relative.substr(0, i));
    if (!ensure_folder(ops_, sub)) return io(kCantCreateSubfolder);
  }

  const U16String target = path(relative);
  if (ops_.move_file != nullptr) {
    U16String tmp = target;
    tmp.append(u".tmp");
    bool opened = false;
    if (write_whole(tmp, bytes, opened) &&
        ops_.move_file(tmp.c_str(), target.c_str(), kMoveReplaceExisting | kMoveWriteThrough) != 0)
      return {};
    // The target is never written in place when a move could have replaced it: a second fault
    // there would leave it torn. It keeps its old bytes and the save reports the failure.
    if (ops_.delete_file != nullptr) ops_.delete_file(tmp.c_str());
    return io(kCantWriteFile);
  }
  return write_in_place(ops_, target, bytes);
}

}  // namespace korvex
