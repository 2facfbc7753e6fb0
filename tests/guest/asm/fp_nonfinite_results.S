// Single-precision runs of sixteen results whose finite tests go to more
// than one chain, on results that may not be finite: products that
// overflow (2^64 squared, just outside; 2^63 squared, just inside; FLT_MAX
// squared beside FLT_MAX times 1) from the first inputs or from the last,
// and 2^100 times 2^30 on the last chain alone, quotients by zero, the
// root of a negative, infinity times zero and a NaN with a payload, beside
// inputs whose results are all finite. A run is kept only where every
// result is finite, so each of these goes to its words, which set FPSR's
// flags and give AArch64's NaNs. Each input goes once through a leaf in one
// straight line, then all of them through a loop doing the same a pass,
// with FPSR.IXC set (the runs' gate open) and clear. Prints every result
// and FPSR.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// FPSR of each turn.
modes:
    .quad 0x10, 0
modes_end:
    .balign 4
// Four singles a case: s0, s1, s2, s3.
inputs:
    .word 0x3fc00000, 0x40000000, 0x40400000, 0x3e800000   // 1.5, 2, 3, 0.25
    .word 0x5f800000, 0x5f800000, 0x3f800000, 0x3f800000   // 2^64 squared from the first
    .word 0x5f000000, 0x5f000000, 0x3f800000, 0x3f800000   // 2^63 squared: 2^126
    .word 0x3f800000, 0x3f800000, 0x5f800000, 0x5f800000   // 2^64 squared from the last
    .word 0x3f800000, 0x3f800000, 0x71800000, 0x4e800000   // 2^100 times 2^30: the last chain alone
    .word 0x7f7fffff, 0x3f800000, 0x3f800000, 0x3f800000   // FLT_MAX times 1, and squared
    .word 0x3f800000, 0x40000000, 0x40400000, 0x00000000   // a quotient by zero
    .word 0x3f800000, 0xc0800000, 0x3f800000, 0x3f800000   // the root of -4
    .word 0x7f800000, 0x00000000, 0x3f800000, 0x3f800000   // infinity times zero
    .word 0x7fc00123, 0x3f800000, 0x3f800000, 0x3f800000   // a NaN's payload
    .word 0xbfc00000, 0x40a00000, 0x3f000000, 0x41000000   // -1.5, 5, 0.5, 8
inputs_end:

    .bss
    .balign 8
out:
    .skip 64 * 11

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x19, inputs
    add x19, x19, :lo12:inputs
2:  ldr x9, [x22]
    msr fpsr, x9
    mov x0, x19
    adrp x1, out
    add x1, x1, :lo12:out
    bl straight
    mov x0, #16
    bl print_out
    add x19, x19, #16
    adrp x0, inputs_end
    add x0, x0, :lo12:inputs_end
    cmp x19, x0
    b.ne 2b
    ldr x9, [x22]
    msr fpsr, x9
    adrp x0, inputs
    add x0, x0, :lo12:inputs
    adrp x1, out
    add x1, x1, :lo12:out
    mov x2, #11
    bl looped
    mov x0, #176
    bl print_out
    add x22, x22, #8
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Prints the first x0 words at out, then FPSR.
    .type print_out, %function
print_out:
    mov x20, x30
    mrs x23, fpsr
    mov x21, x0
    adrp x24, out
    add x24, x24, :lo12:out
3:  ldr w0, [x24], #4
    bl print
    subs x21, x21, #1
    b.ne 3b
    mov x0, x23
    bl print
    mov x30, x20
    ret
    .size print_out, . - print_out

// Sixteen results of the case at x0 into sixteen words at x1: products,
// fused products, quotients and roots, none read by a later word, so that
// each takes its own finite test (on more than one chain).
    .type straight, %function
straight:
    ldp s0, s1, [x0]
    ldp s2, s3, [x0, #8]
    fmul s4, s0, s1
    fmul s5, s2, s3
    fmul s6, s0, s2
    fmul s7, s1, s3
    fmul s16, s0, s3
    fmul s17, s1, s2
    fmul s18, s0, s0
    fmul s19, s3, s3
    fmadd s20, s0, s1, s2
    fmadd s21, s2, s3, s0
    fmadd s22, s1, s3, s2
    fmadd s23, s0, s2, s3
    fdiv s24, s0, s3
    fdiv s25, s1, s2
    fsqrt s26, s1
    fsqrt s27, s3
    stp s4, s5, [x1]
    stp s6, s7, [x1, #8]
    stp s16, s17, [x1, #16]
    stp s18, s19, [x1, #24]
    stp s20, s21, [x1, #32]
    stp s22, s23, [x1, #40]
    stp s24, s25, [x1, #48]
    stp s26, s27, [x1, #56]
    ret
    .size straight, . - straight

// The same on x2 cases from x0, a pass each.
    .type looped, %function
looped:
1:  ldp s0, s1, [x0]
    ldp s2, s3, [x0, #8]
    add x0, x0, #16
    fmul s4, s0, s1
    fmul s5, s2, s3
    fmul s6, s0, s2
    fmul s7, s1, s3
    fmul s16, s0, s3
    fmul s17, s1, s2
    fmul s18, s0, s0
    fmul s19, s3, s3
    fmadd s20, s0, s1, s2
    fmadd s21, s2, s3, s0
    fmadd s22, s1, s3, s2
    fmadd s23, s0, s2, s3
    fdiv s24, s0, s3
    fdiv s25, s1, s2
    fsqrt s26, s1
    fsqrt s27, s3
    stp s4, s5, [x1]
    stp s6, s7, [x1, #8]
    stp s16, s17, [x1, #16]
    stp s18, s19, [x1, #24]
    stp s20, s21, [x1, #32]
    stp s22, s23, [x1, #40]
    stp s24, s25, [x1, #48]
    stp s26, s27, [x1, #56]
    add x1, x1, #64
    subs x2, x2, #1
    b.ne 1b
    ret
    .size looped, . - looped

#include "print_hex.inc"
