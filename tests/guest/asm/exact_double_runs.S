// Double runs whose words are exact for every input: an integer below 2^53
// (USHR #11 of a 64-bit word) converted, times a constant on a short grid,
// plus or minus another, as a generator's "(x >> 11) * 2^-53 - 0.5" in a
// counted loop. Beside them, runs just past each bound that round or raise
// a flag for some input: a 54-bit integer (USHR #10), a factor 0.1, a sum
// reaching 2^53 + 1, products on a grid below the least subnormal
// (2^-600 twice) and above the largest double (2^1000), and a factor that a
// later pass changes to 0.1. Each runs with FPSR.IXC clear, with it set,
// and with FPCR.FZ set (the exact subnormal products flushed). Prints every
// result and FPSR's cumulative flags.
    .section .rodata
hex:
    .ascii "0123456789abcdef"
    .balign 8
// (FPCR, FPSR) of each turn.
modes:
    .quad 0, 0                             // IXC clear
    .quad 0, 0x10                          // IXC set
    .quad 0x1000000, 0                     // flush to zero
modes_end:
inputs:
    .quad 0x0000000000000000, 0x0000000000000800
    .quad 0x00000000000007ff, 0xffffffffffffffff
    .quad 0x8000000000000000, 0x123456789abcdef1
    .quad 0xfffffffffffff800, 0x0000000000400000
inputs_end:
// Each kernel's distance from its entry (no relocation in a PIE).
kernels:
    .word by_last_bit - ., one_bit_wide - ., by_tenth - ., sum_at_edge - ., sum_past_edge - .
    .word by_least_subnormal - ., below_least_subnormal - ., under_top - ., over_top - .
    .word changed_on_a_way - .
kernels_end:

    .bss
    .balign 8
out:
    .skip 64

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x22, modes
    add x22, x22, :lo12:modes
1:  adrp x19, kernels
    add x19, x19, :lo12:kernels
2:  ldrsw x1, [x19]
    add x1, x1, x19
    add x19, x19, #4
    bl turn
    adrp x0, kernels_end
    add x0, x0, :lo12:kernels_end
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

// Runs the kernel at x1 over the inputs under the mode at x22, then prints
// its results and FPSR's cumulative flags.
    .type turn, %function
turn:
    mov x20, x30
    ldp x9, x10, [x22]
    msr fpcr, x9
    msr fpsr, x10
    mov x9, x1
    adrp x0, inputs
    add x0, x0, :lo12:inputs
    adrp x1, out
    add x1, x1, :lo12:out
    mov x2, #(inputs_end - inputs) / 8
    blr x9
    mrs x23, fpsr
    msr fpcr, xzr
    adrp x24, out
    add x24, x24, :lo12:out
    mov x21, #(inputs_end - inputs) / 8
3:  ldr x0, [x24], #8
    bl print
    subs x21, x21, #1
    b.ne 3b
    mov x0, #0x9f
    and x0, x23, x0
    bl print
    mov x30, x20
    ret
    .size turn, . - turn

// Each kernel: x0 the inputs, x1 the results, x2 their count.
// (x >> 11) * 2^-53 - 0.5: exact, [-0.5, 0.5) on 2^-53's grid.
    .type by_last_bit, %function
by_last_bit:
    mov x5, #0x3ca0000000000000
    fmov d2, x5
    fmov d3, #0.5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    fsub d1, d1, d3
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size by_last_bit, . - by_last_bit

// (x >> 10): 54 bits, whose conversion rounds, beside (x >> 12)'s.
    .type one_bit_wide, %function
one_bit_wide:
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #10
    ushr d5, d0, #12
    scvtf d1, d1
    ucvtf d5, d5
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size one_bit_wide, . - one_bit_wide

// A factor 0.1, no short binary fraction.
    .type by_tenth, %function
by_tenth:
    mov x5, #0x999a
    movk x5, #0x9999, lsl #16
    movk x5, #0x9999, lsl #32
    movk x5, #0x3fb9, lsl #48
    fmov d2, x5
    fmov d3, #0.5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    fsub d1, d1, d3
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size by_tenth, . - by_tenth

// (x >> 11) + 1.0 reaches 2^53, a double.
    .type sum_at_edge, %function
sum_at_edge:
    fmov d4, #1.0
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    ucvtf d1, d1
    fadd d1, d1, d4
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size sum_at_edge, . - sum_at_edge

// (x >> 11) + 2.0 reaches 2^53 + 1, which rounds.
    .type sum_past_edge, %function
sum_past_edge:
    fmov d4, #2.0
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    ucvtf d1, d1
    fadd d1, d1, d4
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size sum_past_edge, . - sum_past_edge

// (x >> 11) * 2^-1074: exact subnormals and normals, flushed under FZ.
    .type by_least_subnormal, %function
by_least_subnormal:
    mov x5, #1
    fmov d2, x5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size by_least_subnormal, . - by_least_subnormal

// (x >> 11) * 2^-600 * 2^-600: on 2^-1200's grid, which underflows.
    .type below_least_subnormal, %function
below_least_subnormal:
    mov x5, #0x1a70000000000000
    fmov d2, x5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    fmul d1, d1, d2
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size below_least_subnormal, . - below_least_subnormal

// (x >> 11) * 2^970 stays below 2^1023.
    .type under_top, %function
under_top:
    mov x5, #0x7c90000000000000
    fmov d2, x5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size under_top, . - under_top

// (x >> 11) * 2^1000 overflows for the large inputs.
    .type over_top, %function
over_top:
    mov x5, #0x7e70000000000000
    fmov d2, x5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    str d1, [x1, x4, lsl #3]
    add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size over_top, . - over_top

// 2^-53 on the first passes, 0.1 from the fourth on.
    .type changed_on_a_way, %function
changed_on_a_way:
    mov x5, #0x3ca0000000000000
    fmov d2, x5
    mov x6, #0x999a
    movk x6, #0x9999, lsl #16
    movk x6, #0x9999, lsl #32
    movk x6, #0x3fb9, lsl #48
    fmov d3, #0.5
    mov x4, #0
1:  ldr x3, [x0, x4, lsl #3]
    fmov d0, x3
    ushr d1, d0, #11
    scvtf d1, d1
    fmul d1, d1, d2
    fsub d1, d1, d3
    str d1, [x1, x4, lsl #3]
    cmp x4, #2
    b.ne 2f
    fmov d2, x6
2:  add x4, x4, #1
    cmp x2, x4
    b.ne 1b
    ret
    .size changed_on_a_way, . - changed_on_a_way

#include "print_hex.inc"
