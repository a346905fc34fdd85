/*
 * Serves Windows-style file calls from POSIX descriptors under one root folder. A path is first
 * mapped to a host path or refused; then, in the calls that support faults, a matching rule can
 * fail the call before the disk is touched. Open files and searches live in two tables but draw
 * their handles from one counter. The platform calls hold mu_ throughout, while map and take_fault
 * take no lock and rely on that. The mutex is not recursive, so a locked method must not call
 * another one.
 */
#include "sim/host/sandbox_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

// Converts UTF-16 to UTF-8, the form in which names reach the host's file calls.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // A surrogate pair is joined into one code point and the index moves past its second half:
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character takes its
      // place.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // The lead byte carries the high bits and each following byte six more: U+00E9 becomes C3
      // A9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The reverse of narrow, used for the names that a directory listing returns.
std::u16string widen(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp;
    int len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      // Masking with 0x3F keeps the six payload bits and also drops the sign extension where char
      // is signed.
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      len = 4;
    } else {
      // A stray byte or a sequence cut off by the end of the string becomes one replacement
      // character and uses up one byte, so the loop still advances.
      cp = 0xFFFD;
      len = 1;
    }
    if (cp >= 0x10000) {
      // Splits what narrow joins: 0x1F600 leaves 0xF600, whose top bits 0x3D give D83D and low
      // bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

namespace {

// Folds case for ASCII letters only and treats both slashes as equal. An empty suffix matches
// every path. With strings of equal length this is a plain equality test, which is how map uses
// it.
bool ends_with_ci(const std::u16string& s, const std::u16string& suffix) {
  if (suffix.size() > s.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char16_t a = s[s.size() - suffix.size() + i], b = suffix[i];
    if (a < 128) a = static_cast<char16_t>(std::tolower(a));
    if (b < 128) b = static_cast<char16_t>(std::tolower(b));
    if (a == u'/') a = u'\\';
    if (b == u'/') b = u'\\';
    if (a != b) return false;
  }
  return true;
}

// Same bits as INVALID_HANDLE_VALUE. Failed opens and searches return this and not null, so
// callers must compare against it.
constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};

// Fills only the attributes at offset 0 (0x10 directory, 0x80 normal) and the name at offset 44,
// as WIN32_FIND_DATAW lays them out. Sizes and times stay zero.
void fill_find_data(void* out, const std::u16string& name, bool dir) {
  std::memset(out, 0, 592);
  std::uint32_t attr = dir ? 0x10 : 0x80;
  std::memcpy(out, &attr, 4);
  auto* p = reinterpret_cast<char16_t*>(static_cast<char*>(out) + 44);
  // The name field holds 260 units; stopping at 259 leaves the last one zero as the terminator.
  std::size_t n = std::min<std::size_t>(name.size(), 259);
  std::memcpy(p, name.data(), n * 2);
}

}  // namespace

SandboxFs::SandboxFs(std::string root) : root_(std::move(root)) {
  // map appends "/" and a name to the root, so a trailing slash is dropped first.
  if (!root_.empty() && root_.back() == '/') root_.pop_back();
  ::mkdir(root_.c_str(), 0755);
}

SandboxFs::~SandboxFs() {
  // Searches need no closing here, because find_first reads the whole folder and closes it before
  // returning.
  for (auto& [h, f] : files_) ::close(f.fd);
}

void SandboxFs::inject(Fault fault, std::u16string suffix, int times) {
  std::lock_guard<std::mutex> g(mu_);
  rules_.push_back(Rule{fault, std::move(suffix), times});
}

void SandboxFs::clear_faults() {
  std::lock_guard<std::mutex> g(mu_);
  rules_.clear();
}

// The first matching rule in order of injection wins, and one call uses up one firing at most. The
// caller must hold mu_.
bool SandboxFs::take_fault(Fault f, const std::u16string& path) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->fault == f && ends_with_ci(path, it->suffix)) {
      ++fired_;
      // A rule with times 2 fires twice and is then erased; a count of zero or less is never
      // reduced. Erasing invalidates the iterator, so the loop must not go on afterwards.
      if (it->times > 0 && --it->times == 0) rules_.erase(it);
      return true;
    }
  }
  return false;
}

// Turns "C:\Games\VI\mods\a.toml" or "mods/a.toml" into root_ + "/mods/a.toml". The folder prefix
// matches in any ASCII case and with either slash, but needs its final separator: "C:\Games\VI"
// alone falls into the drive branch and is refused.
std::optional<std::string> SandboxFs::map(const char16_t* path) const {
  if (path == nullptr) return std::nullopt;
  std::u16string p(path);
  const std::u16string folder(kGameFolder);
  std::u16string rest;
  if (p.size() >= folder.size() && ends_with_ci(p.substr(0, folder.size()), folder)) {
    rest = p.substr(folder.size());
  } else if (p.size() >= 2 && p[1] == u':') {
    return std::nullopt;  // another drive or folder: outside the game
  } else if (!p.empty() && (p[0] == u'\\' || p[0] == u'/')) {
    return std::nullopt;
  } else {
    rest = p;  // relative to the current folder, which is the game folder
  }
  // Each part is converted whole, so that a surrogate pair (a character outside the Basic
  // Multilingual Plane) stays one character.
  std::string out = root_;
  std::u16string part;
  auto add_part = [&]() -> bool {
    const std::string name = narrow(part);
    part.clear();
    // A parent step is refused outright and not resolved, so "mods\..\a.toml" fails although it
    // would stay inside the root.
    if (name == "..") return false;
    // Empty parts come from doubled or trailing separators and vanish, so "mods\" maps to the
    // folder itself.
    if (!name.empty()) out += "/" + name;
    return true;
  };
  for (char16_t c : rest) {
    if (c == u'\\' || c == u'/') {
      if (!add_part()) return std::nullopt;
    } else {
      part += c;
    }
  }
  // The last part has no separator after it, so it is added, and checked, here.
  if (!add_part()) return std::nullopt;
  return out;
}

void* SandboxFs::create_file(const char16_t* path, std::uint32_t access, std::uint32_t disposition) {
  std::lock_guard<std::mutex> g(mu_);
  auto host = map(path);
  // The order matters: a null or outside path stops at the first test, so take_fault never builds
  // a string from null and no rule is used up.
  if (!host || take_fault(Fault::Open, path)) return reinterpret_cast<void*>(kInvalid);
  int flags = 0;
  const bool write = (access & 0x40000000u) != 0;
  flags = write ? O_WRONLY : O_RDONLY;
  // 2, 1 and 4 are CREATE_ALWAYS, CREATE_NEW and OPEN_ALWAYS. OPEN_EXISTING (3) adds no flag, so a
  // missing file makes the open fail.
  if (disposition == 2)
    flags |= O_CREAT | O_TRUNC;  // create always
  else if (disposition == 1)
    flags |= O_CREAT | O_EXCL;  // create new
  else if (disposition == 4)
    flags |= O_CREAT;  // open always
  int fd = ::open(host->c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return reinterpret_cast<void*>(kInvalid);
  struct stat st {};
  // POSIX lets a directory be opened for reading, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return reinterpret_cast<void*>(kInvalid);
  }
  // Handles run 0x1000, 0x1004 and so on, and are not reused, so a stale one finds nothing.
  // find_first draws from the same counter, which lets close_handle tell files from searches.
  const std::uintptr_t h = next_handle_;
  next_handle_ += 4;
  files_[h] = Open{fd, path};
  return reinterpret_cast<void*>(h);
}

bool SandboxFs::read_file(void* h, void* buffer, std::uint32_t size, std::uint32_t* done) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(reinterpret_cast<std::uintptr_t>(h));
  // Cleared first, so that each failure below reports zero bytes, even if part of the buffer was
  // already filled.
  if (done) *done = 0;
  if (it == files_.end() || take_fault(Fault::Read, it->second.path)) return false;
  std::uint32_t total = 0;
  // read may return less than asked, so it is repeated until the buffer is full or the file ends.
  // Reaching the end is a success with a smaller count, zero included.
  while (total < size) {
    ssize_t n = ::read(it->second.fd, static_cast<char*>(buffer) + total, size - total);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  if (done) *done = total;
  return true;
}

bool SandboxFs::write_file(void* h, const void* buffer, std::uint32_t size, std::uint32_t* done) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(reinterpret_cast<std::uintptr_t>(h));
  if (done) *done = 0;
  if (it == files_.end() || take_fault(Fault::Write, it->second.path)) return false;
  std::uint32_t want = size;
  // This fault still reports success: of 7 bytes 3 are written and done says 3. Only a caller that
  // compares done with size will notice.
  if (take_fault(Fault::ShortWrite, it->second.path)) want = size / 2;
  std::uint32_t total = 0;
  while (total < want) {
    ssize_t n = ::write(it->second.fd, static_cast<const char*>(buffer) + total, want - total);
    // A write of zero bytes counts as failure too, or the loop could spin forever. Bytes written
    // before a failure stay in the file although done says zero.
    if (n <= 0) return false;
    total += static_cast<std::uint32_t>(n);
  }
  if (done) *done = total;
  return true;
}

// Moves the descriptor's own offset, which later reads, writes and set_end_of_file start from. A
// target before the start of the file makes lseek fail.
bool SandboxFs::set_file_pointer(void* h, std::int64_t distance, std::int64_t* position, std::uint32_t method) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == files_.end() || method > 2) return false;
  const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(it->second.fd, static_cast<off_t>(distance), whence);
  if (at < 0) return false;
  if (position != nullptr) *position = at;
  return true;
}

// Cuts or extends the file to the current position: after a move to 10 from the start, the file is
// 10 bytes long.
bool SandboxFs::set_end_of_file(void* h) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == files_.end()) return false;
  const off_t at = ::lseek(it->second.fd, 0, SEEK_CUR);
  return at >= 0 && ::ftruncate(it->second.fd, at) == 0;
}

// There is no buffer of its own to empty, since write_file hands bytes straight to the kernel.
// Nothing is synced to disk; the result depends only on the handle and the fault rules.
bool SandboxFs::flush_file(void* h) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = files_.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == files_.end() || take_fault(Fault::Flush, it->second.path)) return false;
  return true;
}

// Takes handles of both kinds, whereas find_close takes searches only. A second close of the same
// handle returns false.
bool SandboxFs::close_handle(void* h) {
  std::lock_guard<std::mutex> g(mu_);
  auto key = reinterpret_cast<std::uintptr_t>(h);
  if (auto it = files_.find(key); it != files_.end()) {
    ::close(it->second.fd);
    files_.erase(it);
    return true;
  }
  if (auto it = finds_.find(key); it != finds_.end()) {
    finds_.erase(it);
    return true;
  }
  return false;
}

bool SandboxFs::create_directory(const char16_t* path) {
  std::lock_guard<std::mutex> g(mu_);
  auto host = map(path);
  if (!host || take_fault(Fault::CreateDirectory, path)) return false;
  return ::mkdir(host->c_str(), 0755) == 0;
}

bool SandboxFs::delete_file(const char16_t* path) {
  std::lock_guard<std::mutex> g(mu_);
  auto host = map(path);
  if (!host || take_fault(Fault::Delete, path)) return false;
  return ::unlink(host->c_str()) == 0;
}

bool SandboxFs::move_file(const char16_t* from, const char16_t* to, std::uint32_t flags) {
  std::lock_guard<std::mutex> g(mu_);
  auto a = map(from);
  auto b = map(to);
  // The rule is matched against the destination, so to fail a move from "settings.toml.tmp" to
  // "settings.toml" the suffix must fit the latter.
  if (!a || !b || take_fault(Fault::Move, to)) return false;
  struct stat st {};
  // rename replaces an existing target without asking, so the check has to come first. Bit 1 is
  // MOVEFILE_REPLACE_EXISTING.
  if (!(flags & 1) && ::stat(b->c_str(), &st) == 0) return false;  // no replace-existing
  return ::rename(a->c_str(), b->c_str()) == 0;
}

std::uint32_t SandboxFs::file_attributes(const char16_t* path) {
  std::lock_guard<std::mutex> g(mu_);
  auto host = map(path);
  struct stat st {};
  // The value is INVALID_FILE_ATTRIBUTES. No fault rule applies to this call.
  if (!host || ::stat(host->c_str(), &st) != 0) return 0xFFFFFFFFu;
  return S_ISDIR(st.st_mode) ? 0x10 : 0x80;
}

// Takes a snapshot of the folder, so files created later do not show up in this search. Whatever
// follows the last separator is not used as a filter.
void* SandboxFs::find_first(const char16_t* pattern, void* find_data) {
  std::lock_guard<std::mutex> g(mu_);
  std::u16string p(pattern ? pattern : u"");
  // Only "folder\*" patterns are served.
  std::size_t cut = p.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? u"" : p.substr(0, cut + 1);
  auto host = map(folder.empty() ? u"." : folder.c_str());
  if (!host) return reinterpret_cast<void*>(kInvalid);
  DIR* d = ::opendir(host->c_str());
  if (!d) return reinterpret_cast<void*>(kInvalid);
  // The two dot entries come first, as on the platform, and guarantee that entries[0] exists even
  // for an empty folder.
  Find f{{{u".", true}, {u"..", true}}, 0};
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // stat follows links; an entry it cannot reach is listed as a file.
    bool dir = ::stat((*host + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    f.entries.emplace_back(widen(name), dir);
  }
  ::closedir(d);
  // Directory order on the platform is not sorted; the readers must not rely on it.
  const std::uintptr_t h = next_handle_;
  next_handle_ += 4;
  // The first entry goes out with the handle, so find_next starts at index 1. This must happen
  // before f is moved into the table.
  fill_find_data(find_data, f.entries[0].first, f.entries[0].second);
  f.next = 1;
  finds_[h] = std::move(f);
  return reinterpret_cast<void*>(h);
}

bool SandboxFs::find_next(void* find, void* find_data) {
  std::lock_guard<std::mutex> g(mu_);
  auto it = finds_.find(reinterpret_cast<std::uintptr_t>(find));
  // An unknown handle and the end of the list both return false and leave find_data untouched.
  if (it == finds_.end() || it->second.next >= it->second.entries.size()) return false;
  auto& e = it->second.entries[it->second.next++];
  fill_find_data(find_data, e.first, e.second);
  return true;
}

bool SandboxFs::find_close(void* find) {
  std::lock_guard<std::mutex> g(mu_);
  return finds_.erase(reinterpret_cast<std::uintptr_t>(find)) == 1;
}

// Works on the host path directly, without map, fault rules or the lock. For "mods/a/x.toml" it
// creates "mods" and then "mods/a"; folders that already exist are left as they are.
void SandboxFs::write_text(const std::string& relative, const std::string& bytes) {
  std::string path = root_ + "/" + relative;
  for (std::size_t i = root_.size() + 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::optional<std::string> SandboxFs::read_text(const std::string& relative) const {
  std::ifstream in(root_ + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Counts unclosed files and searches together, so a test can compare it with zero to find leaked
// handles.
int SandboxFs::open_handles() const {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<int>(files_.size() + finds_.size());
}

}  // namespace sim
