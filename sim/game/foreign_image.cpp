/*
 * Fills a range the size of the game's image with junk globals, pages of `ret` at the known code
 * offsets and two pages that fault when touched. The constructor writes all contents first and
 * restricts page access last, because the junk also covers those two pages. When the reservation
 * fails base_ stays null, so ok() must hold before the methods that write through it are used. The
 * two point_globals methods later overwrite one band of the junk with a single address.
 */
#include "sim/game/foreign_image.h"

#include <cstring>

#include "framework/src/game/profile.h"

namespace sim {

namespace g = korvex::game;

namespace {

// The build's globals live in [kJunkStart, kJunkEnd); the junk fills it.
constexpr std::uint32_t kJunkStart = 0xAB40000;
constexpr std::uint32_t kJunkEnd = 0xAB60000;
constexpr std::uint32_t kUnreadable = 0xAB50000;
constexpr std::uint32_t kGuard = 0xAB51000;
constexpr std::size_t kPage = 0x1000;

constexpr std::uint32_t kCodeOffsets[] = {
    g::kEntityToHandle,
    g::kHandleToEntity,
    g::kSkeletonOf,
    g::kRequestOutfitStreaming,
    g::kShowNotification,
    g::kSetGameLanguage,
    g::natives::kTakeOutfit.offset,
    g::natives::kCopyPedClothes.offset,
    g::natives::kAddOutfitItem.offset,
    g::natives::kReleaseOutfit.offset,
    g::natives::kOutfitRef.offset,
    g::natives::kOutfitStreamed.offset,
    g::natives::kApplyOutfit.offset,
    g::natives::kRemovePedItem.offset,
    g::natives::kAfterItemRemoval.offset,
    g::natives::kClockHour.offset,
    g::natives::kClockMinute.offset,
    g::natives::kCameraPosition.offset,
    g::natives::kCameraRotation.offset,
    g::natives::kCameraFov.offset,
    g::natives::kFeedText.offset,
    g::natives::kDisableControl.offset,
};

}  // namespace

ForeignImage::ForeignImage() {
  base_ = static_cast<std::uint8_t*>(reserve_pages(g::kImageSize));
  if (base_ == nullptr) return;
  const std::uintptr_t b = base();
  // Four kinds of 8-byte value in turn, with the pointers spread over the area.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint32_t at = kJunkStart; at < kJunkEnd; at += 8) {
    // A linear congruential step from a fixed start, so every run produces the same junk.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t value = 0;
    switch ((at / 8) % 4) {
      case 0:
        // The remainder keeps the offset inside the area and the mask aligns it to 16 bytes:
        // 0x1237 becomes 0x1230.
        value = b + kJunkStart + ((state >> 33) % (kJunkEnd - kJunkStart) & ~std::uint64_t{15});
        break;
      case 1:
        // Aligned to 8 bytes and still within the page: the largest remainder, 0xFFF, becomes
        // 0xFF8.
        value = b + kUnreadable + ((state >> 40) % kPage & ~std::uint64_t{7});
        break;
      case 2:
        // Both 32-bit halves are 64, so it passes for a small count whichever half is read.
        value = 0x0000004000000040ull;
        break;
      default:
        // Not a canonical x86-64 address, so following it as a pointer faults.
        value = 0x4141414141414141ull;
        break;
    }
    std::memcpy(base_ + at, &value, 8);
  }
  for (std::uint32_t offset : kCodeOffsets) {
    const std::uint32_t page = offset & ~static_cast<std::uint32_t>(kPage - 1);
    // 0xC3 is `ret`. Two pages are filled so that an offset near a page's end has room: 0x1FF8
    // covers 0x1000 to 0x2FFF.
    std::memset(base_ + page, 0xC3, 2 * kPage);
    set_page_access(base_ + page, 2 * kPage, PageAccess::Code);
  }
  // Must follow the junk loop, whose writes into this page would otherwise fault.
  set_page_access(base_ + kUnreadable, kPage, PageAccess::NoAccess);
  set_page_access(base_ + kGuard, kPage, PageAccess::Guard);
}

ForeignImage::~ForeignImage() { release_pages(base_, g::kImageSize); }

std::size_t ForeignImage::size() const { return g::kImageSize; }
std::uintptr_t ForeignImage::unreadable_page() const { return base() + kUnreadable; }
std::uintptr_t ForeignImage::guard_page() const { return base() + kGuard; }

void ForeignImage::point_globals_at_unreadable() {
  // Sixteen bytes into the page, so a read slightly below the target still hits the same page.
  const std::uint64_t target = unreadable_page() + 0x10;
  // These 1024 slots lie above both special pages, so the writes themselves do not fault.
  for (std::uint32_t at = 0xAB56000; at < 0xAB58000; at += 8) std::memcpy(base_ + at, &target, 8);
}

void ForeignImage::point_globals_at_guard() {
  const std::uint64_t target = guard_page() + 0x10;
  for (std::uint32_t at = 0xAB56000; at < 0xAB58000; at += 8) std::memcpy(base_ + at, &target, 8);
}

void ForeignImage::rearm_guard() { set_page_access(base_ + kGuard, kPage, PageAccess::Guard); }

}  // namespace sim
