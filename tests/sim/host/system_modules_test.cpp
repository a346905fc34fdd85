// The system module stand-ins as the runtime finds them: by name in the simulated process's
// module list, through their export tables (kernel32 forwarding to kernelbase), and what their
// functions do.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/src/game/win32.h"
#include "sim/host/system_modules.h"

namespace {

using namespace korvex;

class SystemModulesTest : public ::testing::Test {
 protected:
  // The caches are reset after the modules are in place, so that the lookups that follow work from
  // this module list and not from an earlier test's.
  void install(sim::SystemModuleOptions options = {}) {
    modules_ = sim::install_system_modules(options);
    reset_win32_caches();
  }
  // The order matters: the read guard is taken out while the module functions it was registered
  // through still exist, then the modules go, and last the caches, so that no pointer into removed
  // modules is kept for the next test.
  void TearDown() override {
    if (read_guard_installed()) remove_read_guard();
    modules_.reset();
    reset_win32_caches();
  }
  std::unique_ptr<sim::SystemModules> modules_;
};

TEST_F(SystemModulesTest, EveryGroupResolvesAndKernel32ForwardsToKernelbase) {
  install();
  ASSERT_NE(memory_functions(), nullptr);
  ASSERT_NE(window_functions(), nullptr);
  ASSERT_NE(veh_functions(), nullptr);
  for (const char* name : {"VirtualAlloc", "GetCurrentProcessId", "AddVectoredExceptionHandler"}) {
    void* direct = module_export("kernelbase.dll", name);
    ASSERT_NE(direct, nullptr) << name;
    // The same address through both modules shows that the forwarded export was followed to its
    // target. The upper-case name shows that modules are found regardless of case.
    EXPECT_EQ(module_export("KERNEL32.DLL", name), direct) << name;
  }
  EXPECT_EQ(memory_functions()->current_process_id(), static_cast<std::uint32_t>(getpid()));
  // A name the module does not export gives null, even though the module itself is present.
  EXPECT_EQ(module_export("user32.dll", "XInputGetState"), nullptr);
}

TEST_F(SystemModulesTest, WithoutKernelbaseKernel32ServesTheFunctionsItself) {
  // With no module to forward to, the kernel32 exports have to lead to working functions of their
  // own, which the process id below checks by a real call.
  install({.kernelbase = false});
  EXPECT_FALSE(find_module("kernelbase.dll").has_value());
  ASSERT_NE(memory_functions(), nullptr);
  ASSERT_NE(veh_functions(), nullptr);
  EXPECT_EQ(memory_functions()->current_process_id(), static_cast<std::uint32_t>(getpid()));
}

TEST_F(SystemModulesTest, AMissingUser32LeavesTheWindowGroupAbsent) {
  // Groups are resolved separately: losing the window functions must not take the memory functions
  // with them.
  install({.user32 = false});
  EXPECT_EQ(window_functions(), nullptr);
  EXPECT_NE(memory_functions(), nullptr);
}

TEST_F(SystemModulesTest, TheReadGuardIsRecordedFirstAndRemoved) {
  install();
  const VehFunctions* veh = veh_functions();
  ASSERT_NE(veh, nullptr);
  // The plus turns the lambda, which captures nothing, into a plain function pointer that can then
  // be cast to the handler type.
  auto other = reinterpret_cast<VectoredHandlerFn>(+[](void*) -> std::int32_t { return 0; });
  // A first argument of 0 asks for a place at the end of the handler list. This one is registered
  // before the guard, so the guard can only come out ahead by asking for the front.
  void* other_handle = veh->add(0, other);
  ASSERT_EQ(install_read_guard(), GuardInstall::Installed);
  auto handlers = modules_->vectored_handlers();
  ASSERT_EQ(handlers.size(), 2u);
  EXPECT_NE(handlers[0], reinterpret_cast<void*>(other));  // ours went first
  EXPECT_EQ(handlers[1], reinterpret_cast<void*>(other));
  remove_read_guard();
  handlers = modules_->vectored_handlers();
  // Removing the guard must take out its own entry only and leave the foreign handler registered.
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0], reinterpret_cast<void*>(other));
  EXPECT_EQ(veh->remove(other_handle), 1u);
  EXPECT_EQ(veh->remove(other_handle), 0u);  // a handle is removed once
}

TEST_F(SystemModulesTest, MemoryFunctionsReserveCommitProtectAndRelease) {
  install();
  const MemoryFunctions* m = memory_functions();
  ASSERT_NE(m, nullptr);
  constexpr std::uint32_t kCommitReserve = 0x3000, kReadWrite = 0x04, kRead = 0x02, kRelease = 0x8000;
  void* anywhere = m->virtual_alloc(nullptr, 0x3000, kCommitReserve, kReadWrite);
  ASSERT_NE(anywhere, nullptr);
  // At a fixed address: taken once, refused while it is in use.
  auto* fixed = reinterpret_cast<void*>(0x4B5290000000ull);
  // On success the address returned must be exactly the one asked for; a block placed elsewhere
  // would not do.
  void* got = m->virtual_alloc(fixed, 0x40000, kCommitReserve, kReadWrite);
  ASSERT_EQ(got, fixed);
  EXPECT_EQ(m->virtual_alloc(fixed, 0x40000, kCommitReserve, kReadWrite), nullptr);
  // Writing the whole block shows that all of it is committed and writable, not merely reserved.
  std::memset(got, 0x5A, 0x40000);
  std::uint32_t old = 0;
  // Each change of protection hands back the previous one, so the first call reports read-write
  // and the call that restores it reports read-only.
  ASSERT_EQ(m->virtual_protect(got, 0x1000, kRead, &old), 1);
  EXPECT_EQ(old, kReadWrite);
  ASSERT_EQ(m->virtual_protect(got, 0x1000, kReadWrite, &old), 1);
  EXPECT_EQ(old, kRead);
  // Releasing takes size 0 and frees the whole reservation. A second release of the same address
  // finds nothing and returns 0.
  EXPECT_EQ(m->virtual_free(got, 0, kRelease), 1);
  EXPECT_EQ(m->virtual_free(got, 0, kRelease), 0);
  EXPECT_EQ(m->virtual_free(anywhere, 0, kRelease), 1);
  EXPECT_EQ(m->flush_instruction_cache(m->current_process(), nullptr, 0), 1);
}

TEST_F(SystemModulesTest, EnvironmentVariablesAnswerAsWindowsDoes) {
  install();
  const MemoryFunctions* m = memory_functions();
  ASSERT_NE(m, nullptr);
  ::setenv("KORVEX_SIM_TEST_VALUE", "abc", 1);
  char16_t small[2] = {};
  EXPECT_EQ(m->environment_variable(u"KORVEX_SIM_TEST_VALUE", small, 2), 4u);  // room needed, with the NUL
  char16_t buffer[16] = {};
  // On success the count leaves out the NUL: 3 for "abc", where the buffer of two units above got
  // 4. A caller tells the two apart by comparing the result with its buffer size.
  EXPECT_EQ(m->environment_variable(u"KORVEX_SIM_TEST_VALUE", buffer, 16), 3u);
  EXPECT_EQ(std::u16string_view(buffer), u"abc");
  // An unset variable gives 0.
  EXPECT_EQ(m->environment_variable(u"KORVEX_SIM_TEST_NOT_SET", buffer, 16), 0u);
  ::unsetenv("KORVEX_SIM_TEST_VALUE");
}

// Puts each argument in its own decimal place, so that 3, 20 and 1 give 300 + 20 + 1 = 321 and a
// swapped or lost argument changes the result.
std::intptr_t echo_proc(void*, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return static_cast<std::intptr_t>(message) * 100 + static_cast<std::intptr_t>(wparam) + lparam;
}

TEST_F(SystemModulesTest, WindowsForegroundOwnersValuesAndProcedures) {
  install();
  const WindowFunctions* w = window_functions();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->foreground_window(), nullptr);  // a simulator has no window of its own
  modules_->set_foreground(sim::Foreground::OwnWindow);
  void* own = w->foreground_window();
  ASSERT_NE(own, nullptr);
  std::uint32_t pid = 0;
  EXPECT_NE(w->window_thread_process_id(own, &pid), 0u);
  EXPECT_EQ(pid, static_cast<std::uint32_t>(getpid()));
  modules_->set_foreground(sim::Foreground::OtherProcess);
  void* other = w->foreground_window();
  w->window_thread_process_id(other, &pid);
  EXPECT_NE(pid, static_cast<std::uint32_t>(getpid()));
  constexpr std::int32_t kWndProc = -4;
  EXPECT_EQ(w->set_window_long_ptr(own, kWndProc, 1234), 0);
  // Setting returns the value it replaces: 0 at first, then 1234.
  EXPECT_EQ(w->set_window_long_ptr(own, kWndProc, 5678), 1234);
  EXPECT_EQ(w->get_window_long_ptr(own, kWndProc), 5678);
  // Values belong to one window, so the other still reads 0.
  EXPECT_EQ(w->get_window_long_ptr(other, kWndProc), 0);
  EXPECT_EQ(w->call_window_proc(reinterpret_cast<void*>(&echo_proc), own, 3, 20, 1), 321);
}

TEST_F(SystemModulesTest, KeyStateReportsDownAndThePressOnce) {
  install();
  const WindowFunctions* w = window_functions();
  ASSERT_NE(w, nullptr);
  modules_->set_key(0x41, true);
  // Bit 0x8000 means the key is down now, bit 1 that it was pressed since the last query. The
  // query clears the second, so the next one gives 0x8000. The cast keeps the sign of the 16-bit
  // result out of the comparison.
  EXPECT_EQ(static_cast<std::uint16_t>(w->async_key_state(0x41)), 0x8001);
  EXPECT_EQ(static_cast<std::uint16_t>(w->async_key_state(0x41)), 0x8000);
  modules_->set_key(0x41, false);
  EXPECT_EQ(w->async_key_state(0x41), 0);
  // A press and release between two queries leaves only the low bit, and that for one query.
  modules_->tap(0x41);
  EXPECT_EQ(w->async_key_state(0x41), 1);
  EXPECT_EQ(w->async_key_state(0x41), 0);
  // 300 lies beyond the 256 virtual key codes and reads as not pressed.
  EXPECT_EQ(w->async_key_state(300), 0);
}

TEST_F(SystemModulesTest, RemovedModulesAreGoneFromTheList) {
  install({.xinput = true, .game_input = true});
  EXPECT_TRUE(find_module("xinput1_4.dll").has_value());
  EXPECT_TRUE(find_module("gameinput.dll").has_value());
  modules_.reset();
  // Without this the lookups below could be answered from what was cached while the modules were
  // installed.
  reset_win32_caches();
  EXPECT_FALSE(find_module("user32.dll").has_value());
  EXPECT_FALSE(find_module("kernelbase.dll").has_value());
}

}  // namespace
