/*
 * Register-level check of the input hook. `korvex_check_call(hook, block)` loads rcx, rdx, r8,
 * r9 and xmm0-xmm3 from the block, pushes two stack arguments, calls the hook and stores rax
 * and xmm0 back into the block. `korvex_check_handler` stands in for the game's handler: it
 * stores the eight argument registers and the two stack arguments it receives, and returns a
 * known rax and xmm0.
 *
 * Block layout (8-byte fields): 0..3 integer arguments, 4..7 float arguments (as doubles),
 * 8..9 stack arguments, 10 rax after the call, 11 xmm0 after the call.
 * Seen block: the same layout as received by the handler.
 */
    .text
    .globl korvex_check_call
    .def korvex_check_call; .scl 2; .type 32; .endef
    .seh_proc korvex_check_call
korvex_check_call:
    pushq   %rbx
    .seh_pushreg %rbx
    pushq   %rsi
    .seh_pushreg %rsi
    subq    $0x48, %rsp
    .seh_stackalloc 0x48
    .seh_endprologue
    movq    %rcx, %rax          /* the hook */
    movq    %rdx, %rbx          /* the block */
    movq    64(%rbx), %rsi
    movq    %rsi, 0x20(%rsp)    /* stack argument 5 */
    movq    72(%rbx), %rsi
    movq    %rsi, 0x28(%rsp)    /* stack argument 6 */
    movq    0(%rbx), %rcx
    movq    8(%rbx), %rdx
    movq    16(%rbx), %r8
    movq    24(%rbx), %r9
    movsd   32(%rbx), %xmm0
    movsd   40(%rbx), %xmm1
    movsd   48(%rbx), %xmm2
    movsd   56(%rbx), %xmm3
    call    *%rax
    movq    %rax, 80(%rbx)
    movsd   %xmm0, 88(%rbx)
    addq    $0x48, %rsp
    popq    %rsi
    popq    %rbx
    ret
    .seh_endproc

    .globl korvex_check_handler
    .def korvex_check_handler; .scl 2; .type 32; .endef
korvex_check_handler:
    leaq    korvex_check_seen(%rip), %rax
    movq    %rcx, 0(%rax)
    movq    %rdx, 8(%rax)
    movq    %r8, 16(%rax)
    movq    %r9, 24(%rax)
    movsd   %xmm0, 32(%rax)
    movsd   %xmm1, 40(%rax)
    movsd   %xmm2, 48(%rax)
    movsd   %xmm3, 56(%rax)
    movq    0x28(%rsp), %rcx
    movq    %rcx, 64(%rax)
    movq    0x30(%rsp), %rcx
    movq    %rcx, 72(%rax)
    movabsq $0x1122334455667788, %rax
    movabsq $0x400921fb54442d18, %rcx   /* pi */
    movq    %rcx, %xmm0
    ret

    .data
    .globl korvex_check_seen
    .p2align 4
korvex_check_seen:
    .zero 96
