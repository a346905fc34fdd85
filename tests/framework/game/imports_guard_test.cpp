// Import cells, the game folder and the read guard.
#include <sys/mman.h>

#include <cstring>

#include "framework/src/game/imports.h"
#include "framework/src/game/natives.h"
#include "framework/src/game/simulated_process.h"
#include "sim/game/address_space.h"
#include "sim/game/page_access.h"
#include "sim/game/pe_image.h"
#include "tests/framework/game/game_fixture.h"

namespace korvex::testing {
namespace {

namespace g = game;

void* cell(sim::Game& game, ImportSlot slot) {
  void* p;
  std::memcpy(&p, game.at<std::uint8_t>(g::kImportCells[static_cast<int>(slot)]), 8);
  return p;
}

class Imports : public GameTest {};

TEST_F(Imports, MeasuredBuildUsesTheBuiltInCells) {
  start();
  for (int i = 0; i < kImportSlotCount; ++i) {
    const auto slot = static_cast<ImportSlot>(i);
    ASSERT_NE(cell(*game_, slot), nullptr);
    EXPECT_EQ(import_function(slot), cell(*game_, slot)) << i;
  }
  // The first answer is kept.
  std::memset(game_->at<std::uint8_t>(g::kImportCells[0]), 0, 8);
  EXPECT_NE(import_function(ImportSlot::GetFileAttributesW), nullptr);
  reset_win32_caches();
  EXPECT_EQ(import_function(ImportSlot::GetFileAttributesW), nullptr);  // an empty cell is absent
  EXPECT_EQ(import_function(static_cast<ImportSlot>(12)), nullptr);
}

TEST_F(Imports, OtherBuildsNeedAGameTable) {
  start(0x12345678);
  for (int i = 0; i < kImportSlotCount; ++i) EXPECT_EQ(import_function(static_cast<ImportSlot>(i)), nullptr);
  reset_win32_caches();
  std::vector<std::uint8_t> table = game_->game_table();
  std::memset(&table[228 + 4 * static_cast<int>(ImportSlot::DeleteFileW)], 0, 4);
  set_accepted_game_table(table.data());
  EXPECT_EQ(import_function(ImportSlot::MoveFileExW), cell(*game_, ImportSlot::MoveFileExW));
  EXPECT_EQ(import_function(ImportSlot::DeleteFileW), nullptr);
  // The stand-ins work on the sandbox.
  fs_->write_text("mods/ties/a.png", "x");
  auto attributes = import_as<GetFileAttributesWFn>(ImportSlot::GetFileAttributesW);
  EXPECT_NE(attributes(u"C:\\Games\\VI\\mods\\ties\\a.png"), kInvalidFileAttributes);
  EXPECT_EQ(attributes(u"C:\\Games\\VI\\mods\\ties\\b.png"), kInvalidFileAttributes);
}

TEST_F(Imports, GameTableAcceptance) {
  start();
  std::vector<std::uint8_t> table = game_->game_table();
  EXPECT_TRUE(game_table_acceptable(table.data()));
  table[8] = 2;
  EXPECT_FALSE(game_table_acceptable(table.data()));
  table[8] = 1;
  table[7] = '2';
  EXPECT_FALSE(game_table_acceptable(table.data()));
  EXPECT_FALSE(game_table_acceptable(nullptr));
}

TEST_F(Imports, GameFolder) {
  start();
  // The loader's module-file-name service answers with the sandbox's game executable.
  EXPECT_EQ(game_folder(), u"C:\\Games\\VI\\");
}

// Asked before the loader has filled the link table, the import cells and the game folder answer
// nothing and keep nothing: the first question after the link is ready finds them.
TEST_F(Imports, NothingIsKeptBeforeTheLinkIsFilled) {
  start();
  reset_win32_caches();
  const LinkTable filled = KORVEX_LINK;
  KORVEX_LINK.ready = 0;  // as the loader is still filling it
  KORVEX_LINK.game_base = 0;
  KORVEX_LINK.module_file_name = nullptr;
  EXPECT_EQ(import_function(ImportSlot::MoveFileExW), nullptr);
  EXPECT_EQ(game_folder(), u"");
  KORVEX_LINK = filled;
  EXPECT_EQ(import_function(ImportSlot::MoveFileExW), cell(*game_, ImportSlot::MoveFileExW));
  EXPECT_EQ(game_folder(), u"C:\\Games\\VI\\");
}

// A stand-in kernelbase whose vectored-handler functions count their calls.
int g_added = 0, g_removed = 0;
void* g_handler = nullptr;
void* add_handler(std::uint32_t first, VectoredHandlerFn handler) {
  ++g_added;
  g_handler = reinterpret_cast<void*>(handler);
  return first == 1 ? reinterpret_cast<void*>(0x5000 + g_added) : nullptr;
}
std::uint32_t remove_handler(void*) { return static_cast<std::uint32_t>(++g_removed); }

TEST(ReadGuard, CopyFailsInsteadOfCrashing) {
  const char text[] = "neck";
  char out[5] = {};
  EXPECT_TRUE(guarded_copy(out, text, 5));
  EXPECT_STREQ(out, "neck");
  void* hole = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(hole, MAP_FAILED);
  mprotect(static_cast<char*>(hole) + 4096, 4096, PROT_NONE);
  const std::uint32_t faults = read_guard_faults();
  char buf[16];
  EXPECT_TRUE(guarded_copy(buf, static_cast<char*>(hole) + 4080, 16));
  EXPECT_FALSE(guarded_copy(buf, static_cast<char*>(hole) + 4090, 16));  // runs into the unreadable page
  EXPECT_FALSE(guarded_copy(buf, reinterpret_cast<const void*>(16), 4));
  EXPECT_EQ(read_guard_faults(), faults + 2);
  munmap(hole, 8192);
}

// Inside what the simulated platform mapped the copy reads directly, looking first in the range
// it found last: a range released since (the one last found, or one before it, so that the
// others move up) is not read directly again, and the ranges that moved still are.
TEST(ReadGuard, AReleasedRangeIsNoLongerReadDirectly) {
  constexpr std::size_t kSize = 0x10000;
  auto* first = static_cast<std::uint8_t*>(sim::reserve_executable(kSize));
  auto* second = static_cast<std::uint8_t*>(sim::reserve_executable(kSize));
  auto* third = static_cast<std::uint8_t*>(sim::reserve_executable(kSize));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  first[0x100] = 1;
  second[0x100] = 2;
  third[0x100] = 3;
  std::uint8_t byte = 0;
  const auto read = [&](const std::uint8_t* range) {
    byte = 0;
    return guarded_copy(&byte, range + 0x100, 1) ? byte : -1;
  };
  EXPECT_EQ(read(first), 1);
  EXPECT_EQ(read(third), 3);  // found last: the last range
  const std::uint32_t faults = read_guard_faults();
  sim::release_range(third, kSize);
  EXPECT_EQ(read(third), -1);  // not read directly (that would fault): the kernel says no
  EXPECT_EQ(read_guard_faults(), faults + 1);
  EXPECT_EQ(read(second), 2);  // found last now
  sim::release_range(first, kSize);  // the second range moves up into the first one's place
  EXPECT_EQ(read(first), -1);
  EXPECT_EQ(read(second), 2);
  EXPECT_EQ(read_guard_faults(), faults + 2);
  sim::release_range(second, kSize);
  EXPECT_EQ(read(second), -1);
  EXPECT_EQ(read_guard_faults(), faults + 3);
}

TEST(ReadGuard, AStretchCopiesWhatLiesInsideAndGuardsTheRest) {
  constexpr std::size_t kSize = 0x10000;
  auto* range = static_cast<std::uint8_t*>(sim::reserve_executable(kSize));
  ASSERT_NE(range, nullptr);
  for (std::size_t i = 0; i < kSize; ++i) range[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t out[16] = {};
  const auto same = [&](const std::uint8_t* at) { return std::memcmp(out, at, sizeof out) == 0; };
  // Wholly mapped: copies inside it, and one from elsewhere in the range through the guard.
  const GuardedStretch<0x100> inside(range + 0x100);
  EXPECT_TRUE(inside.copy(out, 0, sizeof out) && same(range + 0x100));
  EXPECT_TRUE(inside.copy(out, 0xF0, sizeof out) && same(range + 0x1F0));
  EXPECT_TRUE(inside.copy(out, 0xF8, sizeof out) && same(range + 0x1F8));  // runs past its end
  EXPECT_TRUE(inside.copy(out, 0x7F00, sizeof out) && same(range + 0x8000));
  std::uint8_t looked[16] = {}, scratch[16] = {};
  EXPECT_TRUE(inside.look(0xF8, sizeof looked, scratch, [&](const std::uint8_t* at) {
    std::memcpy(looked, at, sizeof looked);
  }));
  EXPECT_EQ(std::memcmp(looked, range + 0x1F8, sizeof looked), 0);
  const GuardedStretch<0x100> none(nullptr);
  EXPECT_FALSE(none.copy(out, 0, sizeof out));
  EXPECT_FALSE(none.look(0, sizeof looked, scratch, [](const std::uint8_t*) { ADD_FAILURE(); }));
  sim::release_range(range, kSize);
  // A stretch whose tail lies on a page that cannot be read: every copy is guarded on its own.
  constexpr std::size_t kPage = 0x1000;
  auto* pages = static_cast<std::uint8_t*>(sim::reserve_pages(2 * kPage));
  ASSERT_NE(pages, nullptr);
  std::memset(pages, 0x5A, kPage);
  ASSERT_TRUE(sim::set_page_access(pages + kPage, kPage, sim::PageAccess::NoAccess));
  ASSERT_TRUE(simulated_process::add_mapped_range(pages, kPage));
  const GuardedStretch<0x20> across(pages + kPage - 0x10);
  EXPECT_TRUE(across.copy(out, 0, sizeof out) && same(pages + kPage - 0x10));
  const std::uint32_t faults = read_guard_faults();
  EXPECT_FALSE(across.copy(out, 0x10, sizeof out));
  EXPECT_FALSE(across.copy(out, 8, sizeof out));  // half on each page
  EXPECT_FALSE(across.look(8, sizeof out, scratch, [](const std::uint8_t*) { ADD_FAILURE(); }));
  EXPECT_EQ(read_guard_faults(), faults + 3);
  simulated_process::remove_mapped_range(pages);
  sim::release_pages(pages, 2 * kPage);
}

TEST(ReadGuard, InstalledOnceRemovedByItsOwner) {
  simulated_process::clear_modules();
  reset_win32_caches();
  EXPECT_EQ(install_read_guard(), GuardInstall::Unavailable);  // no system modules at all
  EXPECT_FALSE(read_guard_installed());

  // kernelbase.dll: two exports whose code jumps to the counting functions above.
  constexpr std::size_t kSize = 0x3000;
  auto* image = static_cast<std::uint8_t*>(sim::reserve_executable(kSize));
  ASSERT_NE(image, nullptr);
  auto jump = [&](std::uint32_t at, const void* target) {
    const std::uint8_t head[2] = {0x49, 0xBB}, tail[3] = {0x41, 0xFF, 0xE3};
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    std::memcpy(image + at, head, 2);
    std::memcpy(image + at + 2, &address, 8);
    std::memcpy(image + at + 10, tail, 3);
  };
  jump(0x1000, reinterpret_cast<const void*>(&add_handler));
  jump(0x1010, reinterpret_cast<const void*>(&remove_handler));
  sim::pe::ImageSpec spec;
  spec.size_of_image = kSize;
  spec.sections = {{".text", 0x1000, 0x1000, sim::pe::kCode | sim::pe::kExecute | sim::pe::kRead}};
  spec.export_rva = 0x2000;
  spec.export_size = sim::pe::write_exports(
      image, 0x2000, "kernelbase.dll",
      {{"AddVectoredExceptionHandler", 0x1000, ""}, {"RemoveVectoredExceptionHandler", 0x1010, ""}});
  sim::pe::write_headers(image, spec);
  ASSERT_TRUE(simulated_process::add_module("KernelBase.dll", image, kSize));
  reset_win32_caches();

  g_added = g_removed = 0;
  EXPECT_EQ(install_read_guard(), GuardInstall::Installed);
  EXPECT_TRUE(read_guard_installed());
  EXPECT_EQ(g_added, 1);
  EXPECT_NE(g_handler, nullptr);
  EXPECT_EQ(install_read_guard(), GuardInstall::AlreadyInstalled);
  EXPECT_EQ(g_added, 1);
  remove_read_guard();
  EXPECT_EQ(g_removed, 1);
  EXPECT_FALSE(read_guard_installed());
  remove_read_guard();  // this copy holds none now
  EXPECT_EQ(g_removed, 1);

  simulated_process::clear_modules();
  reset_win32_caches();
  sim::release_range(image, kSize);
}

}  // namespace
}  // namespace korvex::testing
