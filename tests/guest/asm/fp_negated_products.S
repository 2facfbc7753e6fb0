// FNMUL of singles and doubles, alone and inside a run of products and
// sums: -(a * b) rounded, which under rounding to nearest is the product of
// -a and b, but not under the directed modes, and which negates a NaN
// result as well. Every pair of operands (zeros of both signs, ordinary
// values whose product rounds, products that overflow and underflow,
// infinities, a quiet and a signalling NaN) runs under FPCR at its default,
// rounding up, rounding down, toward zero, flushing to zero and default
// NaNs, each with FPSR.IXC set and clear. Each case prints the two results'
// bits, the run's and FPSR.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// Eleven pairs of singles.
singles:
    .word 0x3fc00000, 0x40400000   // 1.5, 3
    .word 0x3eaaaaab, 0xbf800001   // 1/3, -(1 + 2^-23): the product rounds
    .word 0x00000000, 0xbf800000   // +0 times -1
    .word 0x80000000, 0x80000000   // -0 times -0
    .word 0x7f000000, 0x7f000000   // overflows
    .word 0x1f800000, 0x9f800000   // 2^-64 times -2^-64 underflows
    .word 0x00000003, 0x3f000000   // a subnormal halved
    .word 0x7f800000, 0x3f800000   // infinity times 1
    .word 0x7f800000, 0x00000000   // infinity times zero
    .word 0x7fc00001, 0x3f800000   // a quiet NaN
    .word 0x3f800000, 0xffa00002   // a signalling NaN second
// Eight pairs of doubles.
doubles:
    .quad 0x3ff8000000000000, 0x4008000000000000   // 1.5, 3
    .quad 0x3fd5555555555555, 0xbff0000000000001   // 1/3, -(1 + 2^-52)
    .quad 0x8000000000000000, 0x4000000000000000   // -0 times 2
    .quad 0x7fe0000000000000, 0x7fe0000000000000   // overflows
    .quad 0x2000000000000000, 0xa000000000000000   // underflows
    .quad 0x0000000000000003, 0x3fe0000000000000   // a subnormal halved
    .quad 0xfff8000000000003, 0x3ff0000000000000   // a quiet NaN
    .quad 0x7ff4000000000000, 0x3ff0000000000000   // a signalling NaN
// FPCR: default, RP, RM, RZ, FZ, DN.
modes:
    .quad 0, 0x400000, 0x800000, 0xc00000, 0x1000000, 0x2000000
modes_end:

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x19, modes
    add x19, x19, :lo12:modes
1:  mov x20, #0
2:  mov x23, #0                // the pair: singles in turn, doubles again from the first
3:  adrp x21, singles
    add x21, x21, :lo12:singles
    add x21, x21, x23, lsl #3
    adrp x22, doubles
    add x22, x22, :lo12:doubles
    and x0, x23, #7
    add x22, x22, x0, lsl #4
    ldr x0, [x19]
    msr fpcr, x0
    lsl x0, x20, #4            // FPSR.IXC on the second pass
    msr fpsr, x0
    ldp s0, s1, [x21]
    ldp d3, d4, [x22]
    bl negated
    mrs x24, fpsr
    msr fpcr, xzr
    stp d2, d5, [sp, #-32]!
    str d6, [sp, #16]
    str x24, [sp, #24]
    ldr x0, [sp]
    bl print
    ldr x0, [sp, #8]
    bl print
    ldr x0, [sp, #16]
    bl print
    ldr x0, [sp, #24]
    bl print
    add sp, sp, #32
    add x23, x23, #1
    cmp x23, #11
    b.ne 3b
    add x20, x20, #1
    cmp x20, #2
    b.ne 2b
    add x19, x19, #8
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x19, x0
    b.ne 1b
    mov x0, #0
    mov x8, #94                // exit_group
    svc #0
    .size _start, . - _start

// s2 = -(s0 * s1) and d5 = -(d3 * d4) alone; d6 a run's sum of FNMUL and
// FMUL of the doubles, whose result is a single word among others.
    .type negated, %function
negated:
    fnmul s2, s0, s1
    fnmul d5, d3, d4
    fmul d6, d3, d3
    fnmul d7, d4, d3
    fadd d6, d6, d7
    fmul d6, d6, d4
    ret
    .size negated, . - negated

#include "print_hex.inc"
