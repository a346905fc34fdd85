/*
 * korvex_input_hook, in-process builds (the System V x86-64 convention): the same detour as the
 * DLL's (input_hook_dll.S) in front of the game's cheat-input handler.
 *
 * Saves the handler's four integer and four floating-point argument registers in its own frame,
 * runs the tick entry, restores all eight and jumps to the game's handler (KORVEX_LINK offset
 * 24), so the handler sees exactly its arguments and returns straight to the caller. With no
 * handler recorded it returns 0.
 *
 * Frame: at entry rsp = 8 mod 16; sub $0x48 -> rsp = 0 mod 16 for the call.
 *   [rsp + 0x00 .. 0x1f]     rdi, rsi, rdx, rcx
 *   [rsp + 0x20 .. 0x3f]     xmm0..xmm3 (the low 8 bytes: the handler takes doubles)
 * The table and the entry are reached through the GOT and the PLT, so the same object links into
 * executables and into other mods' shared objects.
 * Windows in-process builds use the C++ hook (framework/src/runtime/input_hook_inproc.cpp).
 */
#if defined(__ELF__)
    .text
    .p2align 4
    .globl korvex_input_hook
    .type korvex_input_hook, @function
korvex_input_hook:
    .cfi_startproc
    subq    $0x48, %rsp
    .cfi_adjust_cfa_offset 0x48
    movq    %rdi, 0x00(%rsp)
    movq    %rsi, 0x08(%rsp)
    movq    %rdx, 0x10(%rsp)
    movq    %rcx, 0x18(%rsp)
    movsd   %xmm0, 0x20(%rsp)
    movsd   %xmm1, 0x28(%rsp)
    movsd   %xmm2, 0x30(%rsp)
    movsd   %xmm3, 0x38(%rsp)
    call    korvex_tick_entry@PLT
    movq    KORVEX_LINK@GOTPCREL(%rip), %rax
    movq    24(%rax), %rax
    testq   %rax, %rax
    je      1f
    movq    0x00(%rsp), %rdi
    movq    0x08(%rsp), %rsi
    movq    0x10(%rsp), %rdx
    movq    0x18(%rsp), %rcx
    movsd   0x20(%rsp), %xmm0
    movsd   0x28(%rsp), %xmm1
    movsd   0x30(%rsp), %xmm2
    movsd   0x38(%rsp), %xmm3
    addq    $0x48, %rsp
    .cfi_adjust_cfa_offset -0x48
    jmp     *%rax
1:
    .cfi_adjust_cfa_offset 0x48
    xorl    %eax, %eax
    addq    $0x48, %rsp
    .cfi_adjust_cfa_offset -0x48
    ret
    .cfi_endproc
    .size korvex_input_hook, .-korvex_input_hook

    .section .note.GNU-stack,"",@progbits
#endif
