// The simulated game's disk: a sandbox folder that stands for the game folder, reached through
// the platform's file functions (the link table's CreateFileW family and the game's import
// slots), with fault injection for tests.
//
// Paths are the platform's UTF-16 paths. The game folder is `kGameFolder` ("C:\Games\VI\");
// paths under it, and relative paths, map into the sandbox; anything else fails. Faults are
// rules matched against the end of the path ("korvex.log", "settings.toml.tmp"), each firing a
// given number of times (or always).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr char16_t kGameFolder[] = u"C:\\Games\\VI\\";
inline constexpr char16_t kGameExe[] = u"C:\\Games\\VI\\game.exe";

enum class Fault { Open, Write, ShortWrite, Flush, Move, Delete, CreateDirectory, Read };

class SandboxFs {
 public:
  explicit SandboxFs(std::string root);
  ~SandboxFs();
  const std::string& root() const { return root_; }

  // Fault injection: `times` < 0 means every time.
  void inject(Fault fault, std::u16string path_suffix, int times = 1);
  void clear_faults();
  int faults_fired() const { return fired_; }

  // Host path of a platform path, or nothing when it lies outside the sandbox.
  std::optional<std::string> map(const char16_t* path) const;

  // The platform functions' behaviour (handles are small opaque numbers).
  void* create_file(const char16_t* path, std::uint32_t access, std::uint32_t disposition);
  bool read_file(void* h, void* buffer, std::uint32_t size, std::uint32_t* done);
  bool write_file(void* h, const void* buffer, std::uint32_t size, std::uint32_t* done);
  bool flush_file(void* h);
  bool close_handle(void* h);
  // SetFilePointerEx and SetEndOfFile: `method` 0 from the start, 1 from here, 2 from the end.
  bool set_file_pointer(void* h, std::int64_t distance, std::int64_t* position, std::uint32_t method);
  bool set_end_of_file(void* h);
  bool create_directory(const char16_t* path);
  bool delete_file(const char16_t* path);
  bool move_file(const char16_t* from, const char16_t* to, std::uint32_t flags);
  std::uint32_t file_attributes(const char16_t* path);
  // FindFirstFileW/FindNextFileW/FindClose with a WIN32_FIND_DATAW-shaped output (592 bytes).
  void* find_first(const char16_t* pattern, void* find_data);
  bool find_next(void* find, void* find_data);
  bool find_close(void* find);

  // Test helpers on host paths relative to the root.
  void write_text(const std::string& relative, const std::string& bytes);
  std::optional<std::string> read_text(const std::string& relative) const;
  int open_handles() const;

 private:
  bool take_fault(Fault f, const std::u16string& path);
  struct Open {
    int fd;
    std::u16string path;
  };
  struct Find {
    std::vector<std::pair<std::u16string, bool>> entries;  // name, is directory
    std::size_t next;
  };
  struct Rule {
    Fault fault;
    std::u16string suffix;
    int times;
  };
  std::string root_;
  mutable std::mutex mu_;
  std::map<std::uintptr_t, Open> files_;
  std::map<std::uintptr_t, Find> finds_;
  std::vector<Rule> rules_;
  std::uintptr_t next_handle_ = 0x1000;
  int fired_ = 0;
};

std::string narrow(const std::u16string& s);
std::u16string widen(const std::string& s);

}  // namespace sim
