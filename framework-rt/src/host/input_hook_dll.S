/*
 * korvex_input_hook: the detour in front of the game's cheat-input handler.
 *
 * Saves rcx, rdx, r8, r9 in the caller's home area and xmm0-xmm3 in its own frame, runs the
 * tick entry, restores all eight argument registers and jumps to the game's handler (KORVEX_LINK
 * offset 24), so the handler sees exactly its arguments, including any on the stack, and returns
 * straight to the game. With no handler recorded it returns 0.
 *
 * Frame (Windows x64): at entry rsp = 8 mod 16.
 *   [entry rsp + 8 .. + 32]  home area: rcx, rdx, r8, r9
 *   sub $0x68 -> rsp = 0 mod 16
 *   [rsp + 0x00 .. 0x1f]     shadow space for the callee
 *   [rsp + 0x20 .. 0x5f]     xmm0..xmm3
 * The unwind data (.seh_*) lets stack walks pass through the frame.
 */
    .text
    .p2align 4
    .globl korvex_input_hook
    .def korvex_input_hook; .scl 2; .type 32; .endef
    .seh_proc korvex_input_hook
korvex_input_hook:
    movq    %rcx, 8(%rsp)
    movq    %rdx, 16(%rsp)
    movq    %r8, 24(%rsp)
    movq    %r9, 32(%rsp)
    subq    $0x68, %rsp
    .seh_stackalloc 0x68
    .seh_endprologue
    movaps  %xmm0, 0x20(%rsp)
    movaps  %xmm1, 0x30(%rsp)
    movaps  %xmm2, 0x40(%rsp)
    movaps  %xmm3, 0x50(%rsp)
    call    korvex_tick_entry
    movaps  0x20(%rsp), %xmm0
    movaps  0x30(%rsp), %xmm1
    movaps  0x40(%rsp), %xmm2
    movaps  0x50(%rsp), %xmm3
    movq    0x70(%rsp), %rcx
    movq    0x78(%rsp), %rdx
    movq    0x80(%rsp), %r8
    movq    0x88(%rsp), %r9
    cmpq    $0, KORVEX_LINK+24(%rip)
    je      1f
    addq    $0x68, %rsp
    jmp     *KORVEX_LINK+24(%rip)
1:  xorl    %eax, %eax
    xorps   %xmm0, %xmm0
    addq    $0x68, %rsp
    ret
    .seh_endproc

    .section .drectve,"yn"
    .ascii " -export:korvex_input_hook"
