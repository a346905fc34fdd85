// Stand-ins for the Windows system modules the runtime looks up by name, for the Linux
// in-process build: small PE images with export tables, entered in the simulated process's
// module list, whose exports jump into simulated functions.
//
//  - "kernelbase.dll": the memory and process functions (VirtualAlloc, VirtualFree,
//    VirtualProtect, FlushInstructionCache, GetCurrentProcess, GetCurrentProcessId,
//    GetEnvironmentVariableW, on the Linux process; SetFilePointerEx and SetEndOfFile on the
//    current loader's sandbox files) and AddVectoredExceptionHandler /
//    RemoveVectoredExceptionHandler, which only record the handlers (on Linux the guarded copy
//    needs none);
//  - "kernel32.dll": the same names, forwarded to kernelbase as on Windows (its own copies when
//    kernelbase is left out);
//  - "user32.dll": GetAsyncKeyState over a key state the caller sets, GetForegroundWindow (a
//    window of this process, of another process, or none), GetWindowThreadProcessId,
//    GetWindowLongPtrW / SetWindowLongPtrW (a value store per window and index) and
//    CallWindowProcW (calls the given procedure);
//  - optionally "xinput1_4.dll" (XInputGetState over four pads the caller sets) and
//    "GameInput.dll" (GameInputCreate giving an interface whose current gamepad reading the
//    caller sets).
//
// The foreground window starts as none, as for a simulator without a window of its own (what
// Windows reports then too): the runtime reads the game's key table. Install the modules
// before the runtime first looks for them: its lookups are cached, failures included. One set
// is installed at a time. On Windows the real modules are there: installing registers nothing
// and the setters do nothing. Safe from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Foreground : std::uint8_t { None, OwnWindow, OtherProcess };

struct SystemModuleOptions {
  bool kernelbase = true;
  bool kernel32 = true;
  bool user32 = true;
  bool xinput = false;
  bool game_input = false;
};

// One pad as XInput reports it.
struct XInputPad {
  std::uint16_t buttons = 0;  // XInput button bits
  std::uint8_t left_trigger = 0, right_trigger = 0;
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
};

// The gamepad state a GameInput reading gives (GameInput's own button bits: Menu 0x1, View 0x2,
// A 0x4, B 0x8, X 0x10, Y 0x20, DPadUp 0x40, DPadDown 0x80, DPadLeft 0x100, DPadRight 0x200,
// LeftShoulder 0x400, RightShoulder 0x800, LeftThumbstick 0x1000, RightThumbstick 0x2000).
struct GameInputPad {
  std::uint32_t buttons = 0;
  float left_trigger = 0, right_trigger = 0;               // 0 .. 1
  float left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // -1 .. 1
};

class SystemModules {
 public:
  explicit SystemModules(SystemModuleOptions options = {});
  ~SystemModules();
  SystemModules(const SystemModules&) = delete;
  SystemModules& operator=(const SystemModules&) = delete;

  static SystemModules* active();
  const SystemModuleOptions& options() const { return options_; }

  // ---- user32
  // A key going down also marks a press that the next GetAsyncKeyState of it reports.
  void set_key(std::uint8_t vk, bool down);
  // Down and up again between two reads: only the press mark is left.
  void tap(std::uint8_t vk);
  void release_all_keys();
  void set_foreground(Foreground foreground);
  Foreground foreground() const { return foreground_.load(); }
  std::uint64_t async_key_calls() const { return async_calls_.load(); }
  std::uint64_t foreground_calls() const { return foreground_calls_.load(); }

  // ---- kernelbase: the vectored handlers added and not removed, in calling order.
  std::vector<void*> vectored_handlers() const;

  // ---- xinput: a pad in `slot` (0-3), or none (not connected).
  void set_xinput_pad(int slot, std::optional<XInputPad> pad);
  std::uint64_t xinput_calls() const { return xinput_calls_.load(); }

  // ---- GameInput
  void set_game_input_pad(std::optional<GameInputPad> pad);  // none: no current reading
  void set_game_input_create_fails(bool fails) { game_input_create_fails_.store(fails); }
  // Interfaces and readings handed out and not yet released.
  int game_input_objects() const { return game_input_objects_.load(); }

  // Implementation (public for the stand-in functions, not for tests).
  struct Image {
    std::string name;
    std::uint8_t* base = nullptr;
    std::size_t size = 0;
  };
  std::int16_t async_key_state(std::int32_t vk);
  void* foreground_window();
  std::uint32_t window_process(void* window, std::uint32_t* process_id);
  std::intptr_t window_long(void* window, std::int32_t index);
  std::intptr_t set_window_long(void* window, std::int32_t index, std::intptr_t value);
  void* add_vectored_handler(std::uint32_t first, void* handler);
  std::uint32_t remove_vectored_handler(void* handle);
  std::uint32_t xinput_state(std::uint32_t slot, void* state);
  std::int32_t game_input_create(void** out);
  std::int32_t game_input_reading(void** out);
  bool game_input_gamepad(void* state);
  void game_input_object_released() { game_input_objects_.fetch_sub(1); }

 private:
  void build_images();

  SystemModuleOptions options_;
  std::vector<Image> images_;
  std::array<std::atomic<std::uint8_t>, 256> keys_{};  // bit 7 down, bit 0 pressed since the last read
  std::atomic<Foreground> foreground_{Foreground::None};
  std::atomic<std::uint64_t> async_calls_{0}, foreground_calls_{0}, xinput_calls_{0};
  mutable std::mutex mu_;
  struct Handler {
    void* handle;
    void* function;
  };
  std::vector<Handler> handlers_;
  std::uintptr_t next_handle_ = 0x1000;
  std::map<std::pair<void*, std::int32_t>, std::intptr_t> window_longs_;
  std::array<std::optional<XInputPad>, 4> xinput_{};
  std::array<std::uint32_t, 4> xinput_packets_{};
  std::optional<GameInputPad> game_input_pad_;
  std::atomic<bool> game_input_create_fails_{false};
  std::atomic<int> game_input_objects_{0};
};

// Installs the stand-ins (Linux) and returns them; they leave the module list when destroyed.
std::unique_ptr<SystemModules> install_system_modules(SystemModuleOptions options = {});

}  // namespace sim
