// Single-precision products by constants set in front of a loop (FMOV of
// an immediate, or of a W register that MOVZ and MOVK set): a whole 3.0, a
// tiny 0x0d800001 (about 2^-100, on 2^-123's grid), 2^-100 made by a MOVK
// over the half a MOVZ set to 1.0, 0x20000001 just on 2^-86's grid, 2^126;
// and the factor 1.0 changed to 2^-100 on one way through the loop, or by a
// call in front of it. Each runs on the inputs at the band's edges (2^-40
// and 2^-103, each just inside and just outside), subnormals, the smallest
// normal, 2^100 (an overflow by 2^126), zeros and whole numbers, with
// FPSR.IXC set (the runs' gate open) and clear, flush to zero, and round
// toward zero. Prints both results of every pass and FPSR.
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
inputs:
    .word 0x3f800000, 0x30800001           // 1, 2^-30 (1 + 2^-23)
    .word 0x2b800000, 0x2b7fffff           // 2^-40, just below
    .word 0x0c000000, 0x0bffffff           // 2^-103, just below
    .word 0x00000001, 0x007fffff           // subnormals
    .word 0x00800000, 0x71800000           // the smallest normal, 2^100
    .word 0x80000000, 0xc0400000           // -0, -3
inputs_end:
    .word 0x30800001, 0x30800001           // the passes behind the last input
tiny:
    .word 0x0d800000                       // 2^-100

    .bss
    .balign 8
out:
    .skip 32

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x19, inputs
    add x19, x19, :lo12:inputs
2:  mov x0, #1
    adrp x1, by_three
    add x1, x1, :lo12:by_three
    bl turn
    mov x0, #1
    adrp x1, by_tiny
    add x1, x1, :lo12:by_tiny
    bl turn
    mov x0, #1
    adrp x1, by_high_half
    add x1, x1, :lo12:by_high_half
    bl turn
    mov x0, #1
    adrp x1, by_grid_edge
    add x1, x1, :lo12:by_grid_edge
    bl turn
    mov x0, #1
    adrp x1, by_huge
    add x1, x1, :lo12:by_huge
    bl turn
    mov x0, #3
    adrp x1, changed_on_a_way
    add x1, x1, :lo12:changed_on_a_way
    bl turn
    mov x0, #1
    adrp x1, changed_by_a_call
    add x1, x1, :lo12:changed_by_a_call
    bl turn
    add x19, x19, #4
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

// Runs the kernel at x1 on x0 passes from the input at x19 under the mode
// at x22, then prints its results and FPSR.
    .type turn, %function
turn:
    mov x20, x30
    mov x21, x0
    ldp x9, x10, [x22]
    msr fpcr, x9
    msr fpsr, x10
    mov x2, x0
    mov x9, x1
    mov x0, x19
    adrp x1, out
    add x1, x1, :lo12:out
    blr x9
    mrs x23, fpsr
    msr fpcr, xzr
    adrp x24, out
    add x24, x24, :lo12:out
    lsl x21, x21, #1
3:  ldr w0, [x24], #4
    bl print
    subs x21, x21, #1
    b.ne 3b
    mov x0, x23
    bl print
    mov x30, x20
    ret
    .size turn, . - turn

// Each kernel: x0 the inputs, x1 the results (two a pass), x2 the passes.
// A whole factor: its partner takes no test.
    .type by_three, %function
by_three:
    fmov s5, #3.0
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fmul s2, s1, s5
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    ret
    .size by_three, . - by_three

// A factor on 2^-123's grid takes the test, and fails it.
    .type by_tiny, %function
by_tiny:
    mov w3, #0x0001
    movk w3, #0x0d80, lsl #16
    fmov s5, w3
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fadd s2, s1, s0
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    ret
    .size by_tiny, . - by_tiny

// 1.0's high half replaced: 2^-100.
    .type by_high_half, %function
by_high_half:
    mov w3, #0x3f800000
    movk w3, #0x0d80, lsl #16
    fmov s5, w3
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fadd s2, s1, s0
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    ret
    .size by_high_half, . - by_high_half

// Beside a tested factor, one on 2^-86's grid takes no test; one on
// 2^-87's does.
    .type by_grid_edge, %function
by_grid_edge:
    mov w3, #0x0001
    movk w3, #0x2000, lsl #16
    fmov s5, w3
    mov w3, #0x0001
    movk w3, #0x1f80, lsl #16
    fmov s6, w3
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fmadd s2, s0, s6, s1
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    ret
    .size by_grid_edge, . - by_grid_edge

// 2^126: overflows on large inputs.
    .type by_huge, %function
by_huge:
    mov w3, #0x7e800000
    fmov s5, w3
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fmul s2, s1, s0
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    ret
    .size by_huge, . - by_huge

// 1.0, and 2^-100 from the second pass on.
    .type changed_on_a_way, %function
changed_on_a_way:
    fmov s5, #1.0
    mov w4, #0x0d800000
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fadd s2, s1, s0
    stp s1, s2, [x1], #8
    cmp x2, #3
    b.ne 2f
    fmov s5, w4
2:  subs x2, x2, #1
    b.ne 1b
    ret
    .size changed_on_a_way, . - changed_on_a_way

// 1.0, which the call makes 2^-100.
    .type changed_by_a_call, %function
changed_by_a_call:
    mov x5, x30
    fmov s5, #1.0
    bl load_tiny
1:  ldr s0, [x0], #4
    fmul s1, s0, s5
    fadd s2, s1, s0
    stp s1, s2, [x1], #8
    subs x2, x2, #1
    b.ne 1b
    mov x30, x5
    ret
    .size changed_by_a_call, . - changed_by_a_call

    .type load_tiny, %function
load_tiny:
    adrp x6, tiny
    ldr s5, [x6, :lo12:tiny]
    ret
    .size load_tiny, . - load_tiny

#include "print_hex.inc"
