// Windows: the real system modules are loaded in the process; the stand-ins register nothing and
// their setters change nothing.
#include "sim/host/system_modules.h"

namespace sim {

namespace {
// Provides the same class for Windows, where the real system modules serve the runtime and nothing
// here is built or registered. An instance only makes itself known through active() and keeps its
// options; the functions that stand in for system calls give fixed answers meaning no key, no
// window, no handler and no pad.
std::atomic<SystemModules*> g_active{nullptr};
}  // namespace

SystemModules::SystemModules(SystemModuleOptions options) : options_(options) { g_active.store(this); }
SystemModules::~SystemModules() { g_active.store(nullptr); }
SystemModules* SystemModules::active() { return g_active.load(); }

void SystemModules::build_images() {}
void SystemModules::set_key(std::uint8_t, bool) {}
void SystemModules::tap(std::uint8_t) {}
void SystemModules::release_all_keys() {}
// The value can be read back through foreground(), but foreground_window returns null whatever is
// set.
void SystemModules::set_foreground(Foreground foreground) { foreground_.store(foreground); }
std::vector<void*> SystemModules::vectored_handlers() const { return {}; }
void SystemModules::set_xinput_pad(int, std::optional<XInputPad>) {}
void SystemModules::set_game_input_pad(std::optional<GameInputPad>) {}

std::int16_t SystemModules::async_key_state(std::int32_t) { return 0; }
void* SystemModules::foreground_window() { return nullptr; }
std::uint32_t SystemModules::window_process(void*, std::uint32_t* process_id) {
  if (process_id != nullptr) *process_id = 0;
  return 0;
}
std::intptr_t SystemModules::window_long(void*, std::int32_t) { return 0; }
std::intptr_t SystemModules::set_window_long(void*, std::int32_t, std::intptr_t) { return 0; }
void* SystemModules::add_vectored_handler(std::uint32_t, void*) { return nullptr; }
std::uint32_t SystemModules::remove_vectored_handler(void*) { return 0; }
// The same not-connected code that the Linux build gives for an empty slot; the state buffer is
// left untouched.
std::uint32_t SystemModules::xinput_state(std::uint32_t, void*) { return 1167; }
// Fails with E_FAIL and clears the output, so no interface is handed out and the object count
// stays 0.
std::int32_t SystemModules::game_input_create(void** out) {
  if (out != nullptr) *out = nullptr;
  return static_cast<std::int32_t>(0x80004005u);
}
std::int32_t SystemModules::game_input_reading(void** out) {
  if (out != nullptr) *out = nullptr;
  return static_cast<std::int32_t>(0x80004005u);
}
bool SystemModules::game_input_gamepad(void*) { return false; }

std::unique_ptr<SystemModules> install_system_modules(SystemModuleOptions options) {
  return std::make_unique<SystemModules>(options);
}

}  // namespace sim
