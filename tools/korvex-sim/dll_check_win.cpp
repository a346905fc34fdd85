// korvex-dll-check: runs the real korvex_neckties.dll in this process the way a loader would
// and checks what only the real DLL can show: the input hook hands the game's handler exactly
// its eight argument registers and stack arguments and returns its result; initialisation
// through the hook; the results of korvex_queue_action; unload 0 then 1; and the log file.
// Prints one line per check and exits non-zero if any fails.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework-rt/src/host/link.h"
#include "sim/game/foreign_image.h"
#include "sim/game/game.h"
#include "sim/host/sim_host.h"
#include "sim/scenario/scenario.h"

extern "C" void korvex_check_call(void* hook, std::uint64_t* block);
extern "C" void korvex_check_handler();
extern "C" std::uint64_t korvex_check_seen[12];

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// A crash anywhere is a failed check with its own exit code (Wine may report 0 otherwise).
LONG WINAPI crashed(EXCEPTION_POINTERS* e) {
  std::printf("FAIL the process crashed (exception %08lx at %p)\n", e->ExceptionRecord->ExceptionCode,
              e->ExceptionRecord->ExceptionAddress);
  std::fflush(stdout);
  ExitProcess(3);
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(&crashed);
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvex-dll-check GAME_FOLDER\n");
    return 2;
  }
  std::filesystem::path dir = std::filesystem::absolute(argv[1]);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto dll_path = std::filesystem::path(std::wstring(self, n)).parent_path() / "korvex_neckties.dll";
  HMODULE dll = LoadLibraryW(dll_path.wstring().c_str());
  check(dll != nullptr, "the DLL loads");
  if (!dll) return 1;
  auto* link = reinterpret_cast<korvex::LinkTable*>(GetProcAddress(dll, "KORVEX_LINK"));
  void* hook = reinterpret_cast<void*>(GetProcAddress(dll, "korvex_input_hook"));
  auto queue = reinterpret_cast<std::int32_t (*)(const char*, std::size_t)>(GetProcAddress(dll, "korvex_queue_action"));
  auto unload = reinterpret_cast<std::int32_t (*)()>(GetProcAddress(dll, "korvex_unload"));
  check(link && hook && queue && unload, "the exports are found");
  if (!(link && hook && queue && unload)) return 1;
  check(std::memcmp(link->magic, "KRVXLNK1", 8) == 0 && link->version == 2, "the link table carries magic and version");
  check((reinterpret_cast<std::uintptr_t>(link) & 4095) == 0, "the link table is page-aligned");

  // Before the loader fills the table nothing is known yet. (A hook call now would stop this
  // copy for good: initialisation with an invalid link ends in the stopped state.)
  check(queue("menu", 4) == -3, "korvex_queue_action before the link is filled gives -3");

  sim::HostOptions options;
  options.input_handler = reinterpret_cast<std::uint64_t>(&korvex_check_handler);
  std::wstring exe = (dir / "game.exe").wstring();
  options.game_exe.assign(exe.begin(), exe.end());
  std::uint64_t block[12] = {0x1111,     0x2222,      0x3333, 0x4444, bits(1.25), bits(-2.5),
                             bits(3.75), bits(1e300), 0x5555, 0x6666, 0,          0};
  {
    sim::Host host(link, nullptr, options);
    sim::Host::set_thread_id(42);

    std::memset(korvex_check_seen, 0, sizeof(std::uint64_t) * 12);
    korvex_check_call(hook, block);  // the first call initialises
    bool same = true;
    for (int i = 0; i < 10; ++i) same = same && korvex_check_seen[i] == block[i];
    check(same, "the handler receives rcx, rdx, r8, r9, xmm0-xmm3 and the stack arguments unchanged");
    check(block[10] == 0x1122334455667788ull && block[11] == bits(3.141592653589793),
          "the handler's rax and xmm0 reach the caller");
    host.advance_ms(16);
    korvex_check_call(hook, block);  // a tick
    check(block[10] == 0x1122334455667788ull, "a tick still forwards to the handler");

    struct Case {
      std::string name;
      std::int32_t expected;
    } cases[] = {{"wear_style", 0}, {"Wear_Style", -1}, {"no_such", -1}, {"\xff", -4}};
    for (const auto& c : cases) {
      std::int32_t r = queue(c.name.data(), c.name.size());
      check(r == c.expected, "korvex_queue_action(" + c.name + ") gives " + std::to_string(c.expected) + " (got " +
                                 std::to_string(r) + ")");
    }
    host.advance_ms(16);
    korvex_check_call(hook, block);
    check(unload() == 0, "the first unload gives 0");
    const std::uint64_t live = host.allocations() - host.frees();
    check(live == 0, "unload frees every allocation of the copy (" + std::to_string(live) + " left)");
    check(unload() == 1, "the second unload gives 1");
    check(queue("wear_style", 10) == -2, "korvex_queue_action after unload gives -2");

    std::ifstream in(dir / "korvex.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto lines = sim::strip_timestamps(ss.str());
    check(!lines.empty() &&
              lines[0] == "Korvex 0.3.11-beta.4 running korvex-neckties 0.1.0 (mod 1 of 1); game timestamp 0x6af783d4",
          "korvex.log begins with the banner");
    check(!lines.empty() && lines.back() == "unloaded", "korvex.log ends with \"unloaded\"");
    bool thread_line = false;
    for (const auto& l : lines)
      thread_line = thread_line || l == "running actions on thread 42 (the thread of the first cheat-input call)";
    check(thread_line, "the home thread is the first caller's");
    std::printf("--- korvex.log\n%s", ss.str().c_str());
  }  // the first copy's loader goes here

  // A fresh copy whose game base points at memory that is not mapped: every read of the game
  // goes through the read guard, so the copy starts, ticks and stops without crashing.
  // A fresh copy of the library, as a host that reloads it gets one.
  auto reload = [&](const std::string& which) {
    FreeLibrary(dll);
    dll = LoadLibraryW(dll_path.wstring().c_str());
    check(dll != nullptr, which + " copy loads");
    if (!dll) return false;
    link = reinterpret_cast<korvex::LinkTable*>(GetProcAddress(dll, "KORVEX_LINK"));
    hook = reinterpret_cast<void*>(GetProcAddress(dll, "korvex_input_hook"));
    queue = reinterpret_cast<std::int32_t (*)(const char*, std::size_t)>(GetProcAddress(dll, "korvex_queue_action"));
    unload = reinterpret_cast<std::int32_t (*)()>(GetProcAddress(dll, "korvex_unload"));
    return link && hook && queue && unload;
  };
  if (!reload("a second")) return 1;
  void* hole = VirtualAlloc(nullptr, 1u << 28, MEM_RESERVE, PAGE_NOACCESS);
  VirtualFree(hole, 0, MEM_RELEASE);
  {
    sim::HostOptions bad = options;
    bad.game_base = reinterpret_cast<std::uint64_t>(hole);
    std::filesystem::create_directories(dir / "unmapped");
    std::wstring exe2 = (dir / "unmapped" / "game.exe").wstring();
    bad.game_exe.assign(exe2.begin(), exe2.end());
    sim::Host host2(link, nullptr, bad);
    for (int i = 0; i < 5; ++i) {
      korvex_check_call(hook, block);
      host2.advance_ms(16);
    }
    check(block[10] == 0x1122334455667788ull, "with the game base unmapped the copy ticks and forwards");
    check(unload() == 0, "and unloads");
    std::ifstream in2(dir / "unmapped" / "korvex.log", std::ios::binary);
    std::stringstream ss2;
    ss2 << in2.rdbuf();
    auto lines2 = sim::strip_timestamps(ss2.str());
    check(!lines2.empty() && lines2.back() == "unloaded", "its log ends with \"unloaded\"");
  }

  // A copy in a game with a player: every action, the per-frame work and the start hook run,
  // then unload must give back every block the copy took (a host that reloads would leak them
  // each time).
  if (!reload("a third")) return 1;
  {
    sim::Game game;
    const sim::PedId player = game.spawn_ped(sim::PedOptions{});
    game.set_local_player(player);
    game.set_notifications_ready(true);
    game.spawn_ped(sim::PedOptions{.position = {2, 0, 0}});
    sim::HostOptions in_game = options;
    in_game.game_base = game.base();
    std::filesystem::create_directories(dir / "in-game");
    std::wstring exe3 = (dir / "in-game" / "game.exe").wstring();
    in_game.game_exe.assign(exe3.begin(), exe3.end());
    sim::Host host3(link, nullptr, in_game);
    sim::Host::set_thread_id(42);
    for (int i = 0; i < 5; ++i) {
      game.advance_frame();
      host3.advance_ms(16);
      korvex_check_call(hook, block);
    }
    for (const char* name : {"toggle_tie", "wear_style", "cycle_width", "menu", "toggle_tie"}) {
      queue(name, std::strlen(name));
      for (int i = 0; i < 20; ++i) {
        game.advance_frame();
        host3.advance_ms(16);
        korvex_check_call(hook, block);
      }
    }
    check(unload() == 0, "in a game: unload gives 0");
    const std::uint64_t live3 = host3.allocations() - host3.frees();
    check(live3 == 0, "in a game: unload frees every allocation of the copy (" + std::to_string(live3) + " left)");
  }

  // Game bases on memory of another layout: junk that looks like pointers, globals pointing at a
  // no-access page, globals pointing at a guard page. Every read goes through the read guard,
  // which must turn each fault into a failed read; the copy starts, ticks, runs its actions and
  // stops.
  const struct {
    const char* what;
    void (*arrange)(sim::ForeignImage&);
  } foreign[] = {
      {"junk", [](sim::ForeignImage&) {}},
      {"no-access", [](sim::ForeignImage& image) { image.point_globals_at_unreadable(); }},
      {"guard page", [](sim::ForeignImage& image) { image.point_globals_at_guard(); }},
  };
  for (const auto& f : foreign) {
    if (!reload(std::string("a ") + f.what)) return 1;
    sim::ForeignImage image;
    check(image.ok(), std::string(f.what) + ": the foreign image is mapped");
    if (!image.ok()) continue;
    f.arrange(image);
    sim::HostOptions other = options;
    other.game_base = image.base();
    const std::string name = std::string("foreign-") + (f.what[0] == 'g'   ? "guard"
                                                        : f.what[0] == 'n' ? "noaccess"
                                                                           : "junk");
    std::filesystem::create_directories(dir / name);
    std::wstring exe4 = (dir / name / "game.exe").wstring();
    other.game_exe.assign(exe4.begin(), exe4.end());
    sim::Host host4(link, nullptr, other);
    sim::Host::set_thread_id(42);
    for (const char* action : {"", "toggle_tie", "wear_style", "cycle_width", "menu"}) {
      if (*action) queue(action, std::strlen(action));
      for (int i = 0; i < 10; ++i) {
        host4.advance_ms(16);
        korvex_check_call(hook, block);
      }
    }
    check(block[10] == 0x1122334455667788ull, std::string(f.what) + " at the game base: the copy ticks and forwards");
    check(unload() == 0, std::string(f.what) + " at the game base: and unloads");
    std::ifstream in4(dir / name / "korvex.log", std::ios::binary);
    std::stringstream ss4;
    ss4 << in4.rdbuf();
    auto lines4 = sim::strip_timestamps(ss4.str());
    check(!lines4.empty() && lines4.back() == "unloaded",
          std::string(f.what) + " at the game base: its log ends with \"unloaded\"");
  }
  return failures == 0 ? 0 : 1;
}
