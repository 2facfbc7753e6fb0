// Single-precision products whose exact values may lie below the smallest
// normal: a factor times a whole 3.0 (and a fused sum with a second input,
// which may cancel it), times 1.5 (on 2^-1's grid, one bit too fine for a
// subnormal factor), and a factor that passes the band test times 2^-86 and
// 2^-87 (together on 2^-149's grid, and one bit finer). Each runs on pairs of
// inputs: subnormals, sums that cancel to a subnormal, 2^-40 just inside and
// outside, an overflow and a NaN, with FPSR.IXC set (the runs' gate open)
// and clear, flush to zero, and round toward zero. Prints both results of
// every call and FPSR.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (FPCR, FPSR) of each turn.
modes:
    .quad 0, 0x10                          // round to nearest, IXC set
    .quad 0, 0                             // IXC clear
    .quad 0x1000000, 0x10                  // flush to zero
    .quad 0xc00000, 0x10                   // round toward zero
modes_end:
    .balign 4
// The factor and the second input of each call.
inputs:
    .word 0x00000001, 0x80000001           // the least subnormal
    .word 0x007fffff, 0x00000003           // the largest subnormal
    .word 0x00555555, 0x80000001           // three times it is normal
    .word 0x00800001, 0x81400000           // 3 x + y is 3 x 2^-149
    .word 0x2b800001, 0x00000001           // just above 2^-40
    .word 0x2b800000, 0x80000000           // 2^-40, -0
    .word 0x2b7fffff, 0x3f800000           // just below 2^-40, 1
    .word 0x3f800000, 0x00000001           // 1, a subnormal
    .word 0x7f7fffff, 0x00000000           // the largest single, 0
    .word 0x7fc00000, 0x00000001           // a quiet NaN
inputs_end:

    .bss
    .balign 8
out:
    .skip 16

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x19, inputs
    add x19, x19, :lo12:inputs
2:  adrp x1, by_whole
    add x1, x1, :lo12:by_whole
    bl turn
    adrp x1, by_half
    add x1, x1, :lo12:by_half
    bl turn
    adrp x1, by_small
    add x1, x1, :lo12:by_small
    bl turn
    add x19, x19, #8
    adrp x0, inputs_end
    add x0, x0, :lo12:inputs_end
    cmp x19, x0
    b.ne 2b
    add x22, x22, #16
    adrp x0, modes_end
    add x0, x0, :lo12:modes_end
    cmp x22, x0
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Runs the kernel at x1 on the inputs at x19 under the mode at x22, then
// prints its two results and FPSR.
    .type turn, %function
turn:
    mov x20, x30
    ldp x9, x10, [x22]
    msr fpcr, x9
    msr fpsr, x10
    mov x9, x1
    mov x0, x19
    adrp x1, out
    add x1, x1, :lo12:out
    blr x9
    mrs x23, fpsr
    msr fpcr, xzr
    adrp x24, out
    add x24, x24, :lo12:out
    ldr w0, [x24]
    bl print
    ldr w0, [x24, #4]
    bl print
    mov x0, x23
    bl print
    mov x30, x20
    ret
    .size turn, . - turn

// Each kernel: x0 the inputs, x1 the two results.
// A whole factor: its partner takes no test, nor does the fused addend.
    .type by_whole, %function
by_whole:
    fmov s5, #3.0
    ldp s0, s4, [x0]
    fmul s1, s0, s5
    fmadd s2, s0, s5, s4
    stp s1, s2, [x1]
    ret
    .size by_whole, . - by_whole

// 1.5 lies on 2^-1's grid: its partner takes the test.
    .type by_half, %function
by_half:
    fmov s5, #1.5
    ldp s0, s4, [x0]
    fmul s1, s0, s5
    fadd s2, s1, s4
    stp s1, s2, [x1]
    ret
    .size by_half, . - by_half

// The factor takes the test; 2^-86 then does not, 2^-87 does.
    .type by_small, %function
by_small:
    mov w3, #0x14800000
    fmov s5, w3
    mov w3, #0x14000000
    fmov s6, w3
    ldp s0, s4, [x0]
    fmul s1, s0, s5
    fmul s2, s0, s6
    stp s1, s2, [x1]
    ret
    .size by_small, . - by_small

#include "print_hex.inc"
