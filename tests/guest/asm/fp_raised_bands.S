// Single-precision blends of two transformed values, as a skinning loop
// writes them: p = a b + c d and q = c b + a d (a product and a fused
// product each) times a weight w = n K and 1 - w. With K = 1 - 2^-24 (on
// 2^-24's grid) the transforms' inputs tested at 2^-36 put the blend on
// 2^-149's grid, scalar and by element; with K = 2^-10 (1 + 2^-23) (on
// 2^-33's) they do not, and the transforms' results take the test. Each
// runs on inputs that cancel to 2^-118 (inputs at 2^-36) and to 2^-126
// (inputs at 2^-40), just inside and outside 2^-36, ordinary values,
// zeros, a subnormal, a NaN, an infinity and an overflow, with FPSR.IXC set
// (the runs' gate open) and clear, flush to zero, and round toward zero.
// Prints the four results of every call and FPSR.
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
    .balign 16
// a, c, x, y, b, d, n (an integer), 0 of each call.
inputs:
    .word 0x2d800000, 0xad800001, 0x3f800000, 0x00000000   // p = -2^-118
    .word 0x2d800002, 0x2d800001, 1, 0
    .word 0x2b800000, 0xab800001, 0x2b800000, 0x3f800000   // p = -2^-126
    .word 0x2b800002, 0x2b800001, 1, 0
    .word 0x2d7fffff, 0x3fc00000, 0x2d800000, 0x2d800000   // just below 2^-36
    .word 0x2d800000, 0x2d800000, 200, 0
    .word 0x2d800001, 0xad800000, 0x2d800001, 0xad800000   // just above, p = 0
    .word 0x2d800001, 0x2d800002, 1, 0
    .word 0x3fc00000, 0xc0100000, 0x40400000, 0x3dcccccd   // ordinary values
    .word 0x3f400000, 0x3eaaaaab, 128, 0
    .word 0x00000000, 0x80000000, 0x00000000, 0x00000000   // zeros
    .word 0x00000001, 0x2d800000, 0, 0
    .word 0x00000001, 0x3f800000, 0x3f800000, 0x3f800000   // a subnormal
    .word 0x3f800000, 0x2d800000, 7, 0
    .word 0x7fc00000, 0x7f800000, 0x3f800000, 0x3f800000   // a NaN, an infinity
    .word 0x3f800000, 0x3f800000, 255, 0
    .word 0x7f7fffff, 0x7f7fffff, 0x3f800000, 0x3f800000   // an overflow
    .word 0x7f7fffff, 0x3f800000, 3, 0
inputs_end:

    .bss
    .balign 16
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
2:  adrp x1, blend
    add x1, x1, :lo12:blend
    bl turn
    adrp x1, blend_by_element
    add x1, x1, :lo12:blend_by_element
    bl turn
    adrp x1, fine_weight
    add x1, x1, :lo12:fine_weight
    bl turn
    add x19, x19, #32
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
// prints its four results and FPSR.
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
    ldr w0, [x24, #8]
    bl print
    ldr w0, [x24, #12]
    bl print
    mov x0, x23
    bl print
    mov x30, x20
    ret
    .size turn, . - turn

// Each kernel: x0 the inputs, x1 the four results.
// (1 - w) p and w q + (1 - w) p, K = 1 - 2^-24: the inputs take the test
// at 2^-36, p and q none.
    .type blend, %function
blend:
    ldr w5, [x0, #24]
    mov w3, #0xffff
    movk w3, #0x3f7f, lsl #16
    fmov s7, w3
    fmov s8, #1.0
    ldp s0, s1, [x0]
    ldp s4, s2, [x0, #16]
    ucvtf s6, w5
    fmul s3, s0, s4
    fmadd s3, s1, s2, s3
    fmul s5, s1, s4
    fmadd s5, s0, s2, s5
    fmul s6, s6, s7
    fsub s9, s8, s6
    fmul s10, s9, s3
    fmadd s11, s6, s5, s10
    stp s10, s11, [x1]
    stp s3, s5, [x1, #8]
    ret
    .size blend, . - blend

// The same by element on the four lanes of (a, c, x, y) and (c, x, y, a).
    .type blend_by_element, %function
blend_by_element:
    ldr w5, [x0, #24]
    mov w3, #0xffff
    movk w3, #0x3f7f, lsl #16
    fmov s7, w3
    fmov s8, #1.0
    ldr q0, [x0]
    ldr q4, [x0, #16]
    ext v1.16b, v0.16b, v0.16b, #4
    ucvtf s6, w5
    fmul v2.4s, v0.4s, v4.s[0]
    fmla v2.4s, v1.4s, v4.s[1]
    fmul v5.4s, v1.4s, v4.s[0]
    fmla v5.4s, v0.4s, v4.s[1]
    fmul s6, s6, s7
    fsub s9, s8, s6
    fmul v3.4s, v2.4s, v9.s[0]
    fmla v3.4s, v5.4s, v6.s[0]
    str q3, [x1]
    ret
    .size blend_by_element, . - blend_by_element

// p w and (1 - w) q + p w, K = 2^-10 (1 + 2^-23): on 2^-33's grid, one
// raised to 2^-36 would leave p w on 2^-151's, so p and q take the test.
    .type fine_weight, %function
fine_weight:
    ldr w5, [x0, #24]
    mov w3, #1
    movk w3, #0x3a80, lsl #16
    fmov s7, w3
    fmov s8, #1.0
    ldp s0, s1, [x0]
    ldp s4, s2, [x0, #16]
    ucvtf s6, w5
    fmul s3, s0, s4
    fmadd s3, s1, s2, s3
    fmul s5, s1, s4
    fmadd s5, s0, s2, s5
    fmul s6, s6, s7
    fsub s9, s8, s6
    fmul s10, s3, s6
    fmadd s11, s9, s5, s10
    stp s10, s11, [x1]
    stp s3, s5, [x1, #8]
    ret
    .size fine_weight, . - fine_weight

#include "print_hex.inc"
