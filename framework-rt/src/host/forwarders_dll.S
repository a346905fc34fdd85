/*
 * The exported C runtime names. Each jumps to the host's function through the cell whose
 * address sits in KORVEX_LINK (memcpy 80, memmove 88, memset 96, memcmp/bcmp 104, frame handler
 * 112). Until the loader has filled a cell, a small local version stands in, so that an unfilled
 * table never sends the game through a null pointer.
 */
    .text

.macro FORWARD name, offset, fallback
    .p2align 4
    .globl \name
    .def \name; .scl 2; .type 32; .endef
\name:
    movq    KORVEX_LINK+\offset(%rip), %rax
    testq   %rax, %rax
    jz      \fallback
    movq    (%rax), %rax
    testq   %rax, %rax
    jz      \fallback
    jmp     *%rax
.endm

    FORWARD memcpy, 80, korvex_local_memmove
    FORWARD memmove, 88, korvex_local_memmove
    FORWARD memset, 96, korvex_local_memset
    FORWARD memcmp, 104, korvex_local_memcmp
    FORWARD bcmp, 104, korvex_local_memcmp
    FORWARD __CxxFrameHandler3, 112, korvex_local_continue_search

/* rcx = dst, rdx = src, r8 = n; returns dst. Copies backwards when dst overlaps after src. */
    .p2align 4
korvex_local_memmove:
    movq    %rcx, %rax
    pushq   %rsi
    pushq   %rdi
    movq    %rcx, %rdi
    movq    %rdx, %rsi
    movq    %r8, %rcx
    cmpq    %rsi, %rdi
    jbe     1f
    leaq    -1(%rsi,%rcx), %rsi
    leaq    -1(%rdi,%rcx), %rdi
    std
    rep movsb
    cld
    jmp     2f
1:  rep movsb
2:  popq    %rdi
    popq    %rsi
    ret

/* rcx = dst, edx = byte, r8 = n; returns dst. */
    .p2align 4
korvex_local_memset:
    movq    %rcx, %r9
    pushq   %rdi
    movq    %rcx, %rdi
    movl    %edx, %eax
    movq    %r8, %rcx
    rep stosb
    popq    %rdi
    movq    %r9, %rax
    ret

/* rcx = a, rdx = b, r8 = n; returns <0, 0, >0. */
    .p2align 4
korvex_local_memcmp:
    xorl    %eax, %eax
1:  testq   %r8, %r8
    jz      2f
    movzbl  (%rcx), %eax
    movzbl  (%rdx), %r9d
    subl    %r9d, %eax
    jnz     2f
    incq    %rcx
    incq    %rdx
    decq    %r8
    jmp     1b
2:  ret

/* An exception frame handler that never handles: ExceptionContinueSearch. */
    .p2align 4
korvex_local_continue_search:
    movl    $1, %eax
    ret

    .section .drectve,"yn"
    .ascii " -export:memcpy -export:memmove -export:memset -export:memcmp -export:bcmp -export:__CxxFrameHandler3"
