/*
 * Builds a small PE image in executable memory and lists it as a module of the simulated process.
 * Each requested export gets a jump stub in the text section, and the export directory then names
 * the stubs by RVA. The image is finished before it is listed, and unlisted before its memory is
 * released.
 */
#include "sim/host/scene_module.h"

#include <vector>

#include "framework/src/game/simulated_process.h"
#include "sim/game/address_space.h"
#include "sim/game/pe_image.h"
#include "sim/scene3d/scene3d.h"

namespace sim {
namespace {

constexpr std::size_t kSceneImageSize = 0x3000;
constexpr std::uint32_t kTextRva = 0x1000;
constexpr std::uint32_t kExportRva = 0x2000;

void put_stub(std::uint8_t* at, const void* target) {
  // movabs r11, target; jmp r11
  at[0] = 0x49;
  at[1] = 0xBB;
  const auto t = reinterpret_cast<std::uintptr_t>(target);
  // The address is stored lowest byte first, as the instruction's 64-bit immediate requires.
  for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<std::uint8_t>(t >> (8 * i));
  at[10] = 0x41;
  at[11] = 0xFF;
  at[12] = 0xE3;
}

}  // namespace

SceneModule::SceneModule(const SceneModuleSpec& spec) {
  base_ = static_cast<std::uint8_t*>(reserve_executable(kSceneImageSize));
  std::vector<pe::ExportSpec> exports;
  std::uint32_t next = kTextRva;
  auto add = [&](const char* name, const void* target) {
    put_stub(base_ + next, target);
    exports.push_back({name, next, ""});
    // A stub takes 13 bytes; steps of 16 put the first three at 0x1000, 0x1010 and 0x1020.
    next += 16;
  };
  if (spec.register_glb)
    add("korvex_scene3d_register_glb",
        spec.register_target ? spec.register_target : reinterpret_cast<const void*>(&korvex_scene3d_register_glb));
  if (spec.submit) add("korvex_scene3d_submit", reinterpret_cast<const void*>(&korvex_scene3d_submit));
  if (spec.clear) add("korvex_scene3d_clear", reinterpret_cast<const void*>(&korvex_scene3d_clear));
  pe::ImageSpec image;
  image.size_of_image = kSceneImageSize;
  image.export_rva = kExportRva;
  // The headers record this size, so the export list must be complete by now.
  image.export_size = pe::exports_size("default_emulator.dll", exports);
  image.sections = {{".text", kTextRva, 0x1000, pe::kCode | pe::kExecute | pe::kRead},
                    {".rdata", kExportRva, 0x1000, pe::kData | pe::kRead}};
  pe::write_headers(base_, image);
  pe::write_exports(base_, kExportRva, "default_emulator.dll", exports);
  listed_ = korvex::simulated_process::add_module("default_emulator.dll", base_, kSceneImageSize);
}

SceneModule::~SceneModule() {
  // Must come before the release, or a lookup could still find a module whose memory is gone.
  korvex::simulated_process::remove_module(base_);
  release_range(base_, kSceneImageSize);
}

}  // namespace sim
