// Reading a file whole, up to a limit, through the platform's CreateFileW, ReadFile and
// CloseHandle: the host link table's file services, or functions a caller was handed.
//
// `read_file_bytes` opens the file (read access, share mode 7, open existing) and reads at most
// `limit` bytes into `out`, whose size is then what was read. The buffer starts at `first` bytes
// (4 KiB unless told) and doubles as the file fills it, so what is allocated and cleared follows
// the file's size (at most twice it), not the limit. One ReadFile call is asked for at most
// 1 MiB; a short answer is continued, an answer of nothing ends the file. `cut`, when given,
// tells whether the file held more than `limit` bytes (one byte more is read to tell).
// Outcomes: `Missing` (a function is absent or the open failed), `Failed` (a read failed after
// the open; `out` is left empty), `Read`. The handle is always closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework-rt/src/host/link.h"

namespace korvex {

struct FileReadFunctions {
  CreateFileWFn create_file = nullptr;
  ReadFileFn read_file = nullptr;
  CloseHandleFn close_handle = nullptr;
};

// The link table's file services (null members where a cell or its function is missing).
inline FileReadFunctions file_read_functions(const LinkTable& link) {
  FileReadFunctions f;
  if (link.create_file != nullptr) f.create_file = *link.create_file;
  if (link.read_file != nullptr) f.read_file = *link.read_file;
  if (link.close_handle != nullptr) f.close_handle = *link.close_handle;
  return f;
}

enum class FileRead : std::uint8_t { Missing, Read, Failed };

inline constexpr std::size_t kFirstFileRead = 4096;
inline constexpr std::uint32_t kFileReadPiece = 1u << 20;

// `Bytes`: a byte container with resize, data, size and clear (String, a byte vector).
template <class Bytes>
FileRead read_file_bytes(const FileReadFunctions& f, const char16_t* path, std::size_t limit, Bytes& out,
                         bool* cut = nullptr, std::size_t first = kFirstFileRead) {
  static_assert(sizeof(*out.data()) == 1, "a byte container");
  if (cut != nullptr) *cut = false;
  out.clear();
  if (f.create_file == nullptr || f.read_file == nullptr || f.close_handle == nullptr) return FileRead::Missing;
  void* h = f.create_file(path, kGenericRead, kShareAll, nullptr, kOpenExisting, kAttributeNormal, nullptr);
  if (!handle_ok(h)) return FileRead::Missing;
  const std::size_t want_total = cut != nullptr ? limit + 1 : limit;
  std::size_t have = 0;
  bool failed = false;
  while (true) {
    if (have == out.size()) {
      if (have >= want_total) break;
      const std::size_t grown = have < first ? first : have * 2;
      out.resize(grown < want_total ? grown : want_total);
    }
    const std::size_t left = out.size() - have;
    const auto want = static_cast<std::uint32_t>(left < kFileReadPiece ? left : kFileReadPiece);
    std::uint32_t done = 0;
    if (f.read_file(h, out.data() + have, want, &done, nullptr) == 0) {
      failed = true;
      break;
    }
    if (done == 0) break;
    have += done < want ? done : want;
  }
  f.close_handle(h);
  if (failed) {
    out.clear();
    return FileRead::Failed;
  }
  if (have > limit) {
    have = limit;
    *cut = true;  // only a caller that asked can have read past the limit
  }
  out.resize(have);
  return FileRead::Read;
}

}  // namespace korvex
