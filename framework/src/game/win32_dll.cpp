// The OS layer of the Windows DLL: the loaded-module list from the process environment block,
// and the guarded copy with the vectored handler that turns its faults into a failed copy.
#include <atomic>

#include "framework/src/game/win32_os.h"

// The guarded copy: a plain loop of 16-byte moves, then one move each of 8, 4, 2 and 1 bytes as
// the count's low bits ask (rcx = dst, rdx = src, r8 = count), that returns 1. A fault anywhere
// between its start and end label resumes at the failure stub, which returns 0 with the stack as
// the loop left it (the copy touches no stack and only volatile registers: rax, r9, xmm0), so
// the caller just sees 0. A copy fails when any byte of the source cannot be read, however the
// bytes are grouped.
asm(R"(
    .text
    .p2align 4
    .globl korvex_guarded_copy_start
korvex_guarded_copy_start:
    movq %r8, %r9
    shrq $4, %r9
    jz 2f
1:
    movdqu (%rdx), %xmm0
    movdqu %xmm0, (%rcx)
    addq $16, %rdx
    addq $16, %rcx
    decq %r9
    jnz 1b
2:
    testb $8, %r8b
    jz 3f
    movq (%rdx), %rax
    movq %rax, (%rcx)
    addq $8, %rdx
    addq $8, %rcx
3:
    testb $4, %r8b
    jz 5f
    movl (%rdx), %eax
    movl %eax, (%rcx)
    addq $4, %rdx
    addq $4, %rcx
5:
    testb $2, %r8b
    jz 6f
    movzwl (%rdx), %eax
    movw %ax, (%rcx)
    addq $2, %rdx
    addq $2, %rcx
6:
    testb $1, %r8b
    jz 4f
    movzbl (%rdx), %eax
    movb %al, (%rcx)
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

// The guarded call (rcx = handler, rdx = its argument): saves every register the platform's
// convention keeps across calls (rbx, rbp, rdi, rsi, r12-r15, xmm6-xmm15) in its frame, records
// its stack pointer and calls the handler, then returns 1. A fault inside the handler resumes at
// the failure stub, which takes the recorded stack pointer back, restores the saved registers and
// returns 0: whatever the handler had done to them, the caller finds them as they were.
asm(R"(
    .text
    .p2align 4
    .globl korvex_guarded_call
    .def korvex_guarded_call; .scl 2; .type 32; .endef
    .seh_proc korvex_guarded_call
korvex_guarded_call:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rdi
    .seh_pushreg %rdi
    pushq %rsi
    .seh_pushreg %rsi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $0xC8, %rsp
    .seh_stackalloc 0xC8
    movaps %xmm6, 0x20(%rsp)
    .seh_savexmm %xmm6, 0x20
    movaps %xmm7, 0x30(%rsp)
    .seh_savexmm %xmm7, 0x30
    movaps %xmm8, 0x40(%rsp)
    .seh_savexmm %xmm8, 0x40
    movaps %xmm9, 0x50(%rsp)
    .seh_savexmm %xmm9, 0x50
    movaps %xmm10, 0x60(%rsp)
    .seh_savexmm %xmm10, 0x60
    movaps %xmm11, 0x70(%rsp)
    .seh_savexmm %xmm11, 0x70
    movaps %xmm12, 0x80(%rsp)
    .seh_savexmm %xmm12, 0x80
    movaps %xmm13, 0x90(%rsp)
    .seh_savexmm %xmm13, 0x90
    movaps %xmm14, 0xA0(%rsp)
    .seh_savexmm %xmm14, 0xA0
    movaps %xmm15, 0xB0(%rsp)
    .seh_savexmm %xmm15, 0xB0
    .seh_endprologue
    movq %rsp, korvex_guarded_call_rsp(%rip)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    movl $1, %eax
korvex_guarded_call_restore:
    movaps 0x20(%rsp), %xmm6
    movaps 0x30(%rsp), %xmm7
    movaps 0x40(%rsp), %xmm8
    movaps 0x50(%rsp), %xmm9
    movaps 0x60(%rsp), %xmm10
    movaps 0x70(%rsp), %xmm11
    movaps 0x80(%rsp), %xmm12
    movaps 0x90(%rsp), %xmm13
    movaps 0xA0(%rsp), %xmm14
    movaps 0xB0(%rsp), %xmm15
    addq $0xC8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc

    .globl korvex_guarded_call_fail
korvex_guarded_call_fail:
    movq korvex_guarded_call_rsp(%rip), %rsp
    xorl %eax, %eax
    jmp korvex_guarded_call_restore

    .data
    .p2align 3
korvex_guarded_call_rsp:
    .quad 0
    .text
)");

extern "C" {
int korvex_guarded_copy_start(void* dst, const void* src, std::size_t n);
void korvex_guarded_copy_end();
void korvex_guarded_copy_fail();
int korvex_guarded_call(void* handler, void* context);
void korvex_guarded_call_fail();
}

namespace korvex::os {

namespace {

constinit std::atomic<std::uint32_t> g_faults{0};
// The thread inside a guarded call (0: none). Game calls are made on one thread at a time.
constinit std::atomic<std::uint32_t> g_call_thread{0};

// This thread's identifier, from its environment block (TEB.ClientId.UniqueThread).
std::uint32_t current_thread() {
  std::uint32_t id;
  asm volatile("movl %%gs:0x48, %0" : "=r"(id));
  return id;
}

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
  std::uint64_t resume;
  if (rip >= start && rip < end) {
    resume = reinterpret_cast<std::uint64_t>(&korvex_guarded_copy_fail);
  } else if (ep->record[0] == kAccessViolation && g_call_thread.load(std::memory_order_relaxed) != 0 &&
             g_call_thread.load(std::memory_order_relaxed) == current_thread()) {
    // An access violation inside a game call this thread is making: the call is abandoned.
    g_call_thread.store(0, std::memory_order_relaxed);
    resume = reinterpret_cast<std::uint64_t>(&korvex_guarded_call_fail);
  } else {
    return kContinueSearch;
  }
  g_faults.fetch_add(1, std::memory_order_relaxed);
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

int guarded_call(void* handler, void* context) {
  g_call_thread.store(current_thread(), std::memory_order_relaxed);
  const int done = korvex_guarded_call(handler, context);
  g_call_thread.store(0, std::memory_order_relaxed);
  return done;
}

void* guard_handler() { return reinterpret_cast<void*>(&guard_vectored_handler); }

std::uint32_t guard_faults() { return g_faults.load(std::memory_order_relaxed); }

}  // namespace korvex::os
