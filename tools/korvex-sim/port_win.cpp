// Windows: the real korvex_neckties.dll loaded from beside this program, its link table filled
// with the process's own services, files in the output folder.
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework-rt/src/host/link.h"
#include "sim/game/game.h"
#include "sim/host/sim_host.h"
#include "sim/scenario/fault_steps.h"
#include "tools/korvex-sim/other_mods.h"
#include "tools/korvex-sim/port.h"
#include "tools/korvex-sim/world.h"

namespace {

// End of the hook chain. It takes no action and reports 0.
std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) { return 0; }

using HookFn = std::uint64_t (*)(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t);
using VoidFn = void (*)();
using QueueFn = std::int32_t (*)(const char*, std::size_t);
using UnloadFn = std::int32_t (*)();

std::filesystem::path exe_dir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

// Drives the mod through the addresses it exports. load() resolves them and has a sim::Host fill
// the link table, after which the port's calls go straight through the stored pointers. load()
// must therefore have succeeded before any of those calls is made.
class DllPort : public WorldPort {
 public:
  // The base receives world_ and others_ before these members are constructed, so its constructor
  // must not use them yet.
  DllPort(const std::filesystem::path& dll_path, const std::filesystem::path& dir)
      : WorldPort(world_, others_), dll_path_(dll_path), dir_(dir) {}
  ~DllPort() override { free(); }
  // Loads the library and fills its link table as the loader does (the clock going on from
  // `clock_us`); false with `error` set when it cannot.
  bool load(std::uint64_t clock_us, std::string& error) {
    dll_ = LoadLibraryW(dll_path_.wstring().c_str());
    if (!dll_) {
      error = "cannot load " + dll_path_.string();
      return false;
    }
    link_ = reinterpret_cast<korvex::LinkTable*>(GetProcAddress(dll_, "KORVEX_LINK"));
    if (!link_) {
      error = "the DLL exports no KORVEX_LINK";
      return false;
    }
    hook_ = reinterpret_cast<HookFn>(GetProcAddress(dll_, "korvex_input_hook"));
    // A reloaded library may land at another address, so the chain is told the new hook on each
    // load, before any relink() uses it.
    others_.set_first_hook(reinterpret_cast<std::uint64_t>(hook_));
    early_ = reinterpret_cast<VoidFn>(GetProcAddress(dll_, "korvex_early_init"));
    queue_ = reinterpret_cast<QueueFn>(GetProcAddress(dll_, "korvex_queue_action"));
    unload_ = reinterpret_cast<UnloadFn>(GetProcAddress(dll_, "korvex_unload"));
    if (!complete()) {
      error = "the DLL lacks one of the four exported functions";
      return false;
    }
    sim::HostOptions options;
    options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
    std::wstring exe = (dir_ / "game.exe").wstring();
    options.game_exe.assign(exe.begin(), exe.end());
    options.game_base = game_.base();
    options.game_timestamp = timestamp_;
    options.start_clock_us = clock_us;
    // The null argument stands where the in-process port passes its sandbox file system.
    host_ = std::make_unique<sim::Host>(link_, nullptr, options);
    return true;
  }
  // The host goes first because it was built on the link table inside the library. Clearing dll_
  // makes a repeated call harmless, as happens when the destructor follows an earlier free().
  // Pointers taken from the library must not be used again until load() has replaced them.
  void free() {
    host_.reset();
    if (dll_) FreeLibrary(dll_);
    dll_ = nullptr;
  }
  bool restart(std::string& error) override {
    unload_();
    // The clock has to be read before free() destroys the host. Passing it to load() lets
    // simulated time go on instead of jumping back to the start value.
    const std::uint64_t clock = host_->clock_us();
    free();
    if (!load(clock, error)) return false;
    // The other mods stay loaded across the restart, but the fresh table knows nothing of them.
    // relink() puts the slot count and the next handler back into it.
    others_.relink();
    return true;
  }
  bool complete() const { return hook_ && early_ && queue_ && unload_; }
  void early_init() override { early_(); }
  std::uint64_t hook() override {
    // The frame advances before the hooks run, so they see the new frame's state.
    game_.advance_frame();
    // The game's handler slot leads to the head of the loader's chain.
    return reinterpret_cast<HookFn>(others_.entry(reinterpret_cast<std::uint64_t>(hook_)))(0, 0, 0, 0);
  }
  std::int32_t queue_action(const std::string& name) override { return queue_(name.data(), name.size()); }
  std::int32_t unload() override { return unload_(); }
  void set_thread_id(std::uint32_t id) override { sim::Host::set_thread_id(id); }
  void advance_ms(std::uint64_t ms) override { host_->advance_ms(ms); }
  bool set_game_timestamp(std::uint32_t timestamp, std::string&) override {
    // The field is kept as well as the table's value, so that a later restart hands the same
    // timestamp to the new host.
    timestamp_ = timestamp;
    (*link_).game_timestamp = timestamp;
    return true;
  }
  bool lock_fault(const std::string& mode, std::string& error) override {
    return sim::play_lock_fault(*host_, mode, error);
  }
  void set_embedded_config(const std::string& text) override {
    // Clearing the whole array first removes the tail of a longer earlier text. Copying at most
    // size minus one bytes leaves a terminating zero, and text beyond that is cut off.
    std::memset(link_->embedded_config, 0, sizeof link_->embedded_config);
    std::memcpy(link_->embedded_config, text.data(), std::min(text.size(), sizeof link_->embedded_config - 1));
  }
  void write_game_file(const std::string& relative, const std::string& bytes) override {
    auto path = dir_ / std::filesystem::path(relative);
    // Parent folders are created as needed, so a relative path may name a directory that does not
    // exist yet.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  bool picture(const std::string& name, std::string& error) override {
    HMODULE scene = GetModuleHandleW(L"default_emulator.dll");
    // draw is null when the scene module is not loaded or lacks the export. save_picture turns
    // that into an error message.
    auto draw = scene ? reinterpret_cast<PictureFn>(GetProcAddress(scene, "korvex_scene3d_sim_picture_png")) : nullptr;
    return save_picture(draw, world_, dir_, name, error);
  }
  std::vector<std::string> notifications() override { return game_.notifications(); }
  std::string scene_report(std::uint32_t which) override {
    using ReportFn = std::uint64_t (*)(std::uint32_t, char*, std::uint64_t);
    HMODULE scene = GetModuleHandleW(L"default_emulator.dll");
    auto report = scene ? reinterpret_cast<ReportFn>(GetProcAddress(scene, "korvex_scene3d_sim_report")) : nullptr;
    if (!report) return {};
    // The first call has no buffer and returns the length. The second call fills a string of
    // exactly that size. Without the module or its export, the result is an empty string.
    std::string text(report(which, nullptr, 0), '\0');
    report(which, text.data(), text.size());
    return text;
  }
  std::string scene_glb(std::uint32_t slot) override {
    using CopyFn = std::uint64_t (*)(std::uint32_t, std::uint8_t*, std::uint64_t);
    HMODULE scene = GetModuleHandleW(L"default_emulator.dll");
    auto copy = scene ? reinterpret_cast<CopyFn>(GetProcAddress(scene, "korvex_scene3d_sim_copy_glb")) : nullptr;
    if (!copy) return {};
    // Same two-step call as in scene_report. The string carries its own length, so zero bytes
    // within the binary data are kept.
    std::string bytes(copy(slot, nullptr, 0), '\0');
    copy(slot, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return bytes;
  }
  std::string read_game_file(const std::string& relative) override {
    // A file that cannot be opened yields an empty string, the same result as for an empty file.
    std::ifstream in(dir_ / std::filesystem::path(relative), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path dll_path_;
  std::filesystem::path dir_;
  HMODULE dll_ = nullptr;
  korvex::LinkTable* link_ = nullptr;
  HookFn hook_ = nullptr;
  VoidFn early_ = nullptr;
  QueueFn queue_ = nullptr;
  UnloadFn unload_ = nullptr;
  sim::Game game_;
  std::uint32_t timestamp_ = 0x6AF783D4;  // what the loader reports as the game build
  // world_ keeps working on game_, so game_ has to be declared before it.
  World world_{game_};
  std::unique_ptr<sim::Host> host_;
  // The lambda reads link_ at each call instead of copying it now. It is still null at this point,
  // and a restart can change it.
  OtherMods others_{"korvex-neckties", [this] { return link_; }, reinterpret_cast<std::uint64_t>(&game_input_handler)};
};

}  // namespace

// The result of loading the scene service is not checked here. If it is absent, the port still
// opens, scene reports and models come back empty, and pictures fail with an error.
std::unique_ptr<sim::ModPort> open_port(const std::string& out_dir, std::string& error) {
  // The loader's scene service is loaded before the mod, as the mod expects to find it.
  LoadLibraryW((exe_dir() / "default_emulator.dll").wstring().c_str());
  auto port = std::make_unique<DllPort>(exe_dir() / "korvex_neckties.dll", std::filesystem::path(out_dir));
  // When loading fails, the port is destroyed on return, and its destructor releases whatever
  // library was already loaded.
  if (!port->load(sim::HostOptions{}.start_clock_us, error)) return nullptr;
  return port;
}
