// The OS layer of the Windows DLL: the loaded-module list from the process environment block,
// and the guarded copy with the vectored handler that turns its faults into a failed copy.
#include <atomic>

#include "framework/src/game/win32_os.h"

// The guarded copy: a plain loop of 8-byte moves, then single bytes (rcx = dst, rdx = src,
// r8 = count), that returns 1. A fault anywhere between its start and end label resumes at the
// failure stub, which returns 0 with the stack as the loop left it (the loop touches no stack
// and only volatile registers), so the caller just sees 0. A copy fails when any byte of the
// source cannot be read, however the bytes are grouped.
asm(R"(
    .text
    .p2align 4
    .globl korvex_guarded_copy_start
korvex_guarded_copy_start:
    movq %r8, %r9
    shrq $3, %r9
    jz 2f
1:
    movq (%rdx), %rax
    movq %rax, (%rcx)
    addq $8, %rdx
    addq $8, %rcx
    decq %r9
    jnz 1b
2:
    andq $7, %r8
    jz 4f
3:
    movzbl (%rdx), %eax
    movb %al, (%rcx)
    incq %rdx
    incq %rcx
    decq %r8
    jnz 3b
4:
    movl $1, %eax
    ret
    .globl korvex_guarded_copy_end
korvex_guarded_copy_end:
    .globl korvex_guarded_copy_fail
korvex_guarded_copy_fail:
    xorl %eax, %eax
    ret
)");

extern "C" {
int korvex_guarded_copy_start(void* dst, const void* src, std::size_t n);
void korvex_guarded_copy_end();
void korvex_guarded_copy_fail();
}

namespace korvex::os {

namespace {

constinit std::atomic<std::uint32_t> g_faults{0};

constexpr std::uint32_t kAccessViolation = 0xC0000005u;
// A guard page's first touch (the page is an ordinary one afterwards).
constexpr std::uint32_t kGuardPageViolation = 0x80000001u;
constexpr std::int32_t kContinueExecution = -1;
constexpr std::int32_t kContinueSearch = 0;
constexpr std::size_t kContextRip = 0xF8;  // CONTEXT.Rip on x64

// EXCEPTION_POINTERS: the record (code at 0) and the context.
struct ExceptionPointers {
  const std::uint32_t* record;
  std::uint8_t* context;
};

std::int32_t guard_vectored_handler(void* pointers) {
  auto* ep = static_cast<ExceptionPointers*>(pointers);
  if (ep == nullptr || ep->record == nullptr || ep->context == nullptr) return kContinueSearch;
  if (ep->record[0] != kAccessViolation && ep->record[0] != kGuardPageViolation) return kContinueSearch;
  std::uint64_t rip;
  __builtin_memcpy(&rip, ep->context + kContextRip, 8);
  const auto start = reinterpret_cast<std::uint64_t>(&korvex_guarded_copy_start);
  const auto end = reinterpret_cast<std::uint64_t>(&korvex_guarded_copy_end);
  if (rip < start || rip >= end) return kContinueSearch;
  g_faults.fetch_add(1, std::memory_order_relaxed);
  const auto resume = reinterpret_cast<std::uint64_t>(&korvex_guarded_copy_fail);
  __builtin_memcpy(ep->context + kContextRip, &resume, 8);
  return kContinueExecution;
}

// Process environment block pieces (x64): PEB.Ldr at 0x18; PEB_LDR_DATA.InMemoryOrderModuleList
// at 0x20; in each LDR_DATA_TABLE_ENTRY, seen from its InMemoryOrderLinks (entry + 0x10):
// DllBase at +0x20, SizeOfImage at +0x30, BaseDllName (UNICODE_STRING) at +0x48.
struct ListEntry {
  ListEntry* next;
  ListEntry* previous;
};
struct UnicodeString {
  std::uint16_t length;  // bytes
  std::uint16_t maximum;
  std::uint32_t pad;
  const char16_t* buffer;
};
static_assert(sizeof(UnicodeString) == 16);

const std::uint8_t* peb() {
  const std::uint8_t* p;
  asm volatile("movq %%gs:0x60, %0" : "=r"(p));
  return p;
}

}  // namespace

void walk_modules(ModuleVisitor visit, void* context, std::uint32_t max_entries) {
  const std::uint8_t* process = peb();
  if (process == nullptr) return;
  const std::uint8_t* ldr;
  __builtin_memcpy(&ldr, process + 0x18, 8);
  if (ldr == nullptr) return;
  auto* head = reinterpret_cast<const ListEntry*>(ldr + 0x20);
  const ListEntry* link = head->next;
  for (std::uint32_t n = 0; link != nullptr && link != head && n < max_entries; ++n, link = link->next) {
    const auto* entry = reinterpret_cast<const std::uint8_t*>(link);
    const void* base;
    std::uint32_t size;
    UnicodeString name;
    __builtin_memcpy(&base, entry + 0x20, 8);
    __builtin_memcpy(&size, entry + 0x30, 4);
    __builtin_memcpy(&name, entry + 0x48, sizeof name);
    if (base == nullptr || name.buffer == nullptr) continue;
    if (visit(context, std::u16string_view(name.buffer, name.length / 2), base, size)) return;
  }
}

int guarded_copy(void* dst, const void* src, std::size_t n) { return korvex_guarded_copy_start(dst, src, n); }

void* guard_handler() { return reinterpret_cast<void*>(&guard_vectored_handler); }

std::uint32_t guard_faults() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace korvex::os
