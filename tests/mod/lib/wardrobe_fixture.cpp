#include "tests/mod/lib/wardrobe_fixture.h"

#include <cstring>
#include <filesystem>
#include <sstream>

#include "framework-rt/src/log/log.h"
#include "framework/src/game/simulated_process.h"
#include "framework/src/game/win32.h"
#include "framework/src/runtime/lifecycle.h"
#include "framework/src/runtime/runtime.h"
#include "mod/src/lib/wardrobe.h"
#include "mod/src/mesh/scene_bridge.h"
#include "sim/game/address_space.h"
#include "sim/game/pe_image.h"
#include "sim/scene3d/scene3d.h"

namespace neckties::testing {

namespace {

constexpr std::size_t kSceneImageSize = 0x3000;
constexpr std::uint32_t kTextRva = 0x1000;
constexpr std::uint32_t kExportRva = 0x2000;

void put_stub(std::uint8_t* at, const void* target) {
  // movabs r11, target; jmp r11
  at[0] = 0x49;
  at[1] = 0xBB;
  const auto t = reinterpret_cast<std::uintptr_t>(target);
  for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<std::uint8_t>(t >> (8 * i));
  at[10] = 0x41;
  at[11] = 0xFF;
  at[12] = 0xE3;
}

std::uint64_t game_input_handler(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, double, double, double,
                                 double) {
  return 0;
}

}  // namespace

SceneModule::SceneModule(const SceneModuleSpec& spec) {
  base_ = static_cast<std::uint8_t*>(sim::reserve_executable(kSceneImageSize));
  std::vector<sim::pe::ExportSpec> exports;
  std::uint32_t next = kTextRva;
  auto add = [&](const char* name, const void* target) {
    put_stub(base_ + next, target);
    exports.push_back({name, next, ""});
    next += 16;
  };
  if (spec.register_glb)
    add("korvex_scene3d_register_glb",
        spec.register_target ? spec.register_target : reinterpret_cast<const void*>(&korvex_scene3d_register_glb));
  if (spec.submit) add("korvex_scene3d_submit", reinterpret_cast<const void*>(&korvex_scene3d_submit));
  if (spec.clear) add("korvex_scene3d_clear", reinterpret_cast<const void*>(&korvex_scene3d_clear));
  const std::uint32_t export_size = sim::pe::exports_size("default_emulator.dll", exports);
  sim::pe::ImageSpec image;
  image.size_of_image = kSceneImageSize;
  image.export_rva = kExportRva;
  image.export_size = export_size;
  image.sections = {{".text", kTextRva, 0x1000, sim::pe::kCode | sim::pe::kExecute | sim::pe::kRead},
                    {".rdata", kExportRva, 0x1000, sim::pe::kData | sim::pe::kRead}};
  sim::pe::write_headers(base_, image);
  sim::pe::write_exports(base_, kExportRva, "default_emulator.dll", exports);
  EXPECT_TRUE(korvex::simulated_process::add_module("default_emulator.dll", base_, kSceneImageSize));
}

SceneModule::~SceneModule() {
  korvex::simulated_process::remove_module(base_);
  sim::release_range(base_, kSceneImageSize);
}

void WardrobeTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string dir = std::string(KORVEX_BINARY_DIR) + "/test-sandbox/mod-lib/" + info->test_suite_name() + "." +
                          info->name();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  fs_ = std::make_unique<sim::SandboxFs>(dir);
  game_ = std::make_unique<sim::Game>(fs_.get());
  sim::HostOptions options;
  options.input_handler = reinterpret_cast<std::uint64_t>(&game_input_handler);
  options.game_base = game_->base();
  options.game_timestamp = game_->timestamp();
  host_ = std::make_unique<sim::Host>(&KORVEX_LINK, fs_.get(), options);
  korvex::set_accepted_game_table(nullptr);
  korvex::reset_win32_caches();
  reset_scene_exports_for_tests();
  korvex::scene3d::reset();
  player_ = game_->spawn_ped(sim::PedOptions{});
  game_->set_local_player(player_);
  game_->set_notifications_ready(true);
  sim::Host::set_thread_id(1);
}

void WardrobeTest::TearDown() {
  korvex::lifecycle_reset_for_tests();
  korvex::reset_log_for_tests();
  scene_.reset();
  reset_scene_exports_for_tests();
  korvex::reset_win32_caches();
  korvex::scene3d::reset();
  host_.reset();
  game_.reset();
  fs_.reset();
}

void WardrobeTest::add_scene(const SceneModuleSpec& spec) { scene_ = std::make_unique<SceneModule>(spec); }

void WardrobeTest::write_settings(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = "[mod]\n";
  for (const auto& [k, v] : values) text += k + " = \"" + v + "\"\n";
  fs_->write_text("mods/korvex-neckties/settings.toml", text);
}

std::string WardrobeTest::settings_text() const {
  return fs_->read_text("mods/korvex-neckties/settings.toml").value_or("");
}

void WardrobeTest::tick(int frames, std::uint64_t ms) {
  for (int i = 0; i < frames; ++i) {
    game_->advance_frame();
    host_->advance_ms(ms);
    korvex_input_hook(0, 0, 0, 0, 0, 0, 0, 0);
  }
}

void WardrobeTest::start() {
  for (int i = 0; i < 10; ++i) {
    tick();
    if (!log_lines_with("neckties: v0.1.0 initialized").empty()) return;
  }
  ADD_FAILURE() << "the start hook never ran";
}

void WardrobeTest::press(const std::string& action) {
  ASSERT_EQ(korvex_queue_action(action.data(), action.size()), 0) << action;
  tick();
}

std::vector<std::string> WardrobeTest::log_lines() const {
  std::vector<std::string> out;
  std::istringstream in(fs_->read_text("korvex.log").value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return out;
}

std::vector<std::string> WardrobeTest::log_lines_with(const std::string& part) const {
  std::vector<std::string> out;
  for (auto& l : log_lines())
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

ModState& WardrobeTest::state() {
  ModState* s = running_mod_state();
  if (s == nullptr) ADD_FAILURE() << "no running mod state";
  return *s;
}

korvex::RunContext WardrobeTest::context() {
  return korvex::RunContext{*korvex::lifecycle_runtime(), host_->clock_us() / 1000};
}

}  // namespace neckties::testing
