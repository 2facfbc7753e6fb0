// Direct calls in the body of a loop that holds a loop of its own, from a
// function that takes its gate state (FPCR at its default, FPSR.IXC set)
// once and again after the words that may change it. A leaf that only
// computes keeps the state across its call; leaves that clear FPSR or set
// FPCR's rounding mode to toward zero, directly or through a call, do not.
// Each check runs its inner loop in front of the call or behind it, sets
// FPSR.IXC with a quotient, calls its leaf and prints the bits of 1 / 10
// (0x3fb999999999999a to nearest, ...99 toward zero) and FPSR's cumulative
// flags, twice; the leaf that computes is also called with FPSR.IXC clear,
// which it then sets.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .macro inner_loop
    mov x9, #3
2:  fadd d7, d7, d1           // whole numbers: exact
    subs x9, x9, #1
    b.ne 2b
    .endm

    .macro check leaf, ixc, behind
    mov x22, #2
1:  msr fpcr, xzr
    msr fpsr, xzr
    fmov d1, #1.0
    fmov d5, #10.0
    fmov d4, #3.0
    fmov d7, #2.0
    .if \ixc
    fdiv d2, d1, d4           // inexact: FPSR.IXC
    .endif
    .if !\behind
    inner_loop
    .endif
    bl \leaf
    .if \behind
    inner_loop
    .endif
    fdiv d3, d1, d5
    mrs x20, fpsr
    msr fpcr, xzr
    fmov x0, d3
    bl print
    mov x0, #0x9f
    and x0, x20, x0
    bl print
    subs x22, x22, #1
    b.ne 1b
    .endm

    .globl _start
    .type _start, %function
_start:
    check computes, 1, 0
    check computes, 0, 1
    check clears, 1, 0
    check clears, 1, 1
    check rounds, 1, 0
    check rounds, 1, 1
    check calls_rounds, 1, 1
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

    .type computes, %function
computes:
    fmul d6, d1, d4
    fdiv d6, d4, d5
    ret
    .size computes, . - computes

    .type clears, %function
clears:
    fmul d6, d1, d4
    msr fpsr, xzr
    ret
    .size clears, . - clears

    .type rounds, %function
rounds:
    mov x9, #0xc00000         // RMode toward zero
    msr fpcr, x9
    ret
    .size rounds, . - rounds

    .type calls_rounds, %function
calls_rounds:
    stp x29, x30, [sp, #-16]!
    bl rounds
    ldp x29, x30, [sp], #16
    ret
    .size calls_rounds, . - calls_rounds

#include "print_hex.inc"
