// An in-memory disk behind the link table's file services and the folder functions of
// `ModFileOps`, with a fault that can be put on any single operation (the n-th call of a kind),
// a byte capacity (a full disk), and a trace of every call. `FaultFsTest` installs it in
// `KORVEX_LINK` for one test and puts the table back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework-rt/src/config/mod_files.h"
#include "framework-rt/src/host/link.h"
#include "framework-rt/src/log/log.h"

namespace fault_fs {

enum class Op { CreateDir, Attributes, OpenRead, OpenWrite, Read, Write, Flush, Close, Move, Delete };

inline const char* op_name(Op op) {
  switch (op) {
    case Op::CreateDir:
      return "CreateDir";
    case Op::Attributes:
      return "Attributes";
    case Op::OpenRead:
      return "OpenRead";
    case Op::OpenWrite:
      return "OpenWrite";
    case Op::Read:
      return "Read";
    case Op::Write:
      return "Write";
    case Op::Flush:
      return "Flush";
    case Op::Close:
      return "Close";
    case Op::Move:
      return "Move";
    case Op::Delete:
      return "Delete";
  }
  return "?";
}

// How a faulted write behaves.
enum class WriteFault {
  FailHalfway,  // writes half of the bytes, then reports failure
  Short,        // writes half of the bytes and reports success with that count
  NoProgress,   // reports success with 0 bytes written
};

struct Call {
  Op op;
  std::u16string path;
};

inline std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline std::u16string widen(const std::string& s) {
  std::u16string out;
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
  return out;
}

class Disk {
 public:
  std::map<std::u16string, std::string> files;
  std::set<std::u16string> folders;
  std::vector<Call> trace;

  // The fault: the call with this index in `trace` fails (a write as `write_fault` says).
  std::optional<std::size_t> fault_at;
  // Further calls that fail the same way (several faults in one run).
  std::set<std::size_t> more_faults;
  WriteFault write_fault = WriteFault::FailHalfway;
  bool fault_fired = false;
  // Total bytes all files may hold; writes beyond it write what fits and fail.
  std::size_t capacity = SIZE_MAX;
  // The most one read call gives (0: all that was asked for), as a pipe or a network disk may.
  std::uint32_t read_piece = 0;

  static Disk*& current() {
    static Disk* d = nullptr;
    return d;
  }

  std::size_t used() const {
    std::size_t n = 0;
    for (const auto& [p, bytes] : files) n += bytes.size();
    return n;
  }
  bool has_folder(const std::u16string& p) const { return p.empty() || folders.count(p) != 0; }
  static std::u16string parent(const std::u16string& p) {
    const auto at = p.find_last_of(u'\\');
    return at == std::u16string::npos ? std::u16string() : p.substr(0, at);
  }
  std::optional<std::string> file(const std::u16string& p) const {
    auto it = files.find(p);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  int open_handles() const { return static_cast<int>(handles_.size()); }

  // Records the call; true when it is the faulted one.
  bool call(Op op, const std::u16string& path) {
    trace.push_back({op, path});
    if ((fault_at && *fault_at == trace.size() - 1) || more_faults.count(trace.size() - 1) != 0) {
      fault_fired = true;
      return true;
    }
    return false;
  }

  void* create_file(const char16_t* p, std::uint32_t access, std::uint32_t disposition) {
    const std::u16string path(p);
    const bool write = (access & korvex::kGenericWrite) != 0;
    if (call(write ? Op::OpenWrite : Op::OpenRead, path)) return reinterpret_cast<void*>(~std::uintptr_t{0});
    if (folders.count(path) != 0 || !has_folder(parent(path))) return reinterpret_cast<void*>(~std::uintptr_t{0});
    if (disposition == korvex::kCreateAlways) {
      files[path].clear();
    } else if (files.count(path) == 0) {
      return reinterpret_cast<void*>(~std::uintptr_t{0});
    }
    const std::uintptr_t h = next_handle_++;
    handles_[h] = Handle{path, write, 0};
    return reinterpret_cast<void*>(h);
  }

  bool read_file(void* h, void* buffer, std::uint32_t size, std::uint32_t* done) {
    *done = 0;
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles_.end()) return false;
    if (call(Op::Read, it->second.path)) return false;
    const std::string& bytes = files[it->second.path];
    if (read_piece != 0) size = std::min(size, read_piece);
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - std::min(bytes.size(), it->second.pos));
    std::memcpy(buffer, bytes.data() + it->second.pos, n);
    it->second.pos += n;
    *done = static_cast<std::uint32_t>(n);
    return true;
  }

  bool write_file(void* h, const void* buffer, std::uint32_t size, std::uint32_t* done) {
    *done = 0;
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles_.end() || !it->second.write) return false;
    std::string& bytes = files[it->second.path];
    std::uint32_t n = size;
    bool ok = true;
    if (call(Op::Write, it->second.path)) {
      if (write_fault == WriteFault::NoProgress) return true;
      n = size / 2;
      ok = write_fault == WriteFault::Short;
    }
    const std::size_t room = capacity > used() ? capacity - used() : 0;
    if (n > room) {
      n = static_cast<std::uint32_t>(room);
      ok = false;
    }
    bytes.append(static_cast<const char*>(buffer), n);
    it->second.pos += n;
    *done = n;
    return ok;
  }

  bool flush_file(void* h) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles_.end()) return false;
    return !call(Op::Flush, it->second.path);
  }

  bool close_handle(void* h) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == handles_.end()) return false;
    call(Op::Close, it->second.path);  // closing always releases the handle
    handles_.erase(it);
    return true;
  }

  bool create_directory(const char16_t* p) {
    const std::u16string path(p);
    if (call(Op::CreateDir, path)) return false;
    if (folders.count(path) != 0 || files.count(path) != 0 || !has_folder(parent(path))) return false;
    folders.insert(path);
    return true;
  }

  std::uint32_t attributes(const char16_t* p) {
    const std::u16string path(p);
    if (call(Op::Attributes, path)) return korvex::kInvalidFileAttributes;
    if (folders.count(path) != 0) return korvex::kFileAttributeDirectory;
    if (files.count(path) != 0) return korvex::kAttributeNormal;
    return korvex::kInvalidFileAttributes;
  }

  bool delete_file(const char16_t* p) {
    const std::u16string path(p);
    if (call(Op::Delete, path)) return false;
    return files.erase(path) != 0;
  }

  std::uint32_t last_move_flags = 0;
  bool move_file(const char16_t* from, const char16_t* to, std::uint32_t flags) {
    const std::u16string a(from), b(to);
    last_move_flags = flags;
    if (call(Op::Move, a)) return false;
    if (files.count(a) == 0 || !has_folder(parent(b)) || folders.count(b) != 0) return false;
    if (files.count(b) != 0 && (flags & korvex::kMoveReplaceExisting) == 0) return false;
    files[b] = files[a];
    files.erase(a);
    return true;
  }

 private:
  struct Handle {
    std::u16string path;
    bool write;
    std::size_t pos;
  };
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x100;
};

// Platform-shaped entry points that forward to the current disk.
inline void* fs_create(const char16_t* path, std::uint32_t access, std::uint32_t, void*, std::uint32_t disposition,
                       std::uint32_t, void*) {
  return Disk::current()->create_file(path, access, disposition);
}
inline std::int32_t fs_read(void* h, void* b, std::uint32_t n, std::uint32_t* done, void*) {
  return Disk::current()->read_file(h, b, n, done);
}
inline std::int32_t fs_write(void* h, const void* b, std::uint32_t n, std::uint32_t* done, void*) {
  return Disk::current()->write_file(h, b, n, done);
}
inline std::int32_t fs_flush(void* h) { return Disk::current()->flush_file(h); }
inline std::int32_t fs_close(void* h) { return Disk::current()->close_handle(h); }
inline std::int32_t fs_create_directory(const char16_t* p, void*) { return Disk::current()->create_directory(p); }
inline std::int32_t fs_delete(const char16_t* p) { return Disk::current()->delete_file(p); }
inline std::int32_t fs_move(const char16_t* a, const char16_t* b, std::uint32_t f) {
  return Disk::current()->move_file(a, b, f);
}
inline std::uint32_t fs_attributes(const char16_t* p) { return Disk::current()->attributes(p); }

inline std::vector<std::string>& debugger_lines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void fs_debug_out(const char* text) { debugger_lines().push_back(text); }

inline korvex::ModFileOps all_ops() {
  korvex::ModFileOps ops;
  ops.create_directory = &fs_create_directory;
  ops.delete_file = &fs_delete;
  ops.move_file = &fs_move;
  ops.file_attributes = &fs_attributes;
  return ops;
}

inline constexpr char16_t kGame[] = u"C:\\game\\";
inline constexpr char16_t kGameDir[] = u"C:\\game";
inline constexpr char16_t kModDir[] = u"C:\\game\\mods\\korvex-neckties";  // the tie mod's folder

// One disk with the game folder in place, installed in the link table for the test.
class FaultFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = KORVEX_LINK;
    Disk::current() = &disk;
    disk.folders.insert(u"C:");
    disk.folders.insert(kGameDir);
    static korvex::CreateFileWFn create = &fs_create;
    static korvex::ReadFileFn read = &fs_read;
    static korvex::WriteFileFn write = &fs_write;
    static korvex::FlushFileBuffersFn flush = &fs_flush;
    static korvex::CloseHandleFn close = &fs_close;
    static korvex::DebugOutFn debug = &fs_debug_out;
    KORVEX_LINK.create_file = &create;
    KORVEX_LINK.read_file = &read;
    KORVEX_LINK.write_file = &write;
    KORVEX_LINK.flush_file = &flush;
    KORVEX_LINK.close_handle = &close;
    KORVEX_LINK.debug_out = &debug;
    debugger_lines().clear();
  }
  void TearDown() override {
    korvex::reset_log_for_tests();
    KORVEX_LINK = saved_;
    KORVEX_LINK.ready = 0;
    Disk::current() = nullptr;
    debugger_lines().clear();
  }

  // Lines the log sent to the debugger output, without the "korvex: " prefix and the time.
  static std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const std::string& l : debugger_lines()) {
      const auto at = l.find("] ");
      out.push_back(at == std::string::npos ? l : l.substr(at + 2, l.size() - at - 4));  // drop CR LF
    }
    return out;
  }

  Disk disk;

 private:
  korvex::LinkTable saved_{};
};

}  // namespace fault_fs
