// Vector loops of four singles a pass that the lifter runs two passes at
// once, on eight lanes where the host has them: y[i] = f * x[i] + y[i] and
// y[i] = y[i] - f * x[i] over four passes (two pairs). Each row of `cases`
// puts one value into one lane of x or y, mostly into the second pass of a
// pair (the high lanes): a quiet and a signalling NaN, an infinity, a
// denormal, a tiny inexact product, an overflowing product or sum, and one
// inexact product among exact ones with FPSR.IXC clear. Prints y,
// the last pass's V1 and V2, the count and FPSR after each loop.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
values:                                   // x, y: quarters, so products by 3 and sums are exact
    .float 1.5, -2.25, 3.0, 0.25, 7.0, -0.75, 2.0, 9.5, 0.5, 1.25, -4.0, 0.75, 0.25, 3.5, -1.0, 0.5
    .float 0.25, 1.75, -0.5, 2.5, -3.5, 0.75, 1.0, -7.25, 6.5, 0.25, -0.5, 1.5, 4.25, -2.0, 0.75, 5.5
// (the loop: 0 the sum, 1 the difference; the byte offset in x and y (0
// and 64); the value's bits there; the factor's bits; FPSR on entry)
cases:
    .quad 0, 0, 0x3fc00000, 0x40400000, 0x10       // every pass kept
    .quad 0, 0, 0x3fc00000, 0x40400000, 0           // exact, FPSR.IXC clear
    .quad 0, 20, 0x3dcccccd, 0x40400000, 0          // x[5] 0.1: one inexact product, IXC clear
    .quad 0, 20, 0x3dcccccd, 0x40400000, 0x10       // the same, IXC set
    .quad 0, 16, 0x7fc01234, 0x40400000, 0x10       // x[4] a quiet NaN
    .quad 0, 84, 0x7f800001, 0x40400000, 0x10       // y[5] a signalling NaN
    .quad 0, 24, 0x7f800000, 0x40400000, 0x10       // x[6] an infinity
    .quad 0, 92, 0xff800000, 0x40400000, 0x10       // y[7] minus infinity
    .quad 0, 28, 0x00000400, 0x40400000, 0x10       // x[7] a denormal: a tiny product
    .quad 0, 60, 0x00000400, 0x40400000, 0x10       // x[15], the last pair's last lane
    .quad 0, 12, 0x00000400, 0x40400000, 0x10       // x[3], the first pass's last lane
    .quad 0, 116, 0x7f7fffff, 0x40400000, 0x10      // y[13] the largest single: the sum rounds to it
    .quad 0, 52, 0x7f000000, 0x40400000, 0x10       // x[13] 2^127: the product overflows
    .quad 0, 0, 0x3fc00000, 0, 0x10                 // a zero factor
    .quad 0, 28, 0x00ffffff, 0x3e99999a, 0x10       // x[7] times 0.3: a tiny inexact product
    .quad 1, 0, 0x3fc00000, 0x40400000, 0x10       // the difference, every pass kept
    .quad 1, 20, 0x3dcccccd, 0x40400000, 0          // x[5] 0.1: one inexact product, IXC clear
    .quad 1, 84, 0x7fc01234, 0x40400000, 0x10       // y[5] a quiet NaN
    .quad 1, 24, 0x7f800000, 0x40400000, 0x10       // x[6] an infinity
    .quad 1, 124, 0x7f800000, 0x40400000, 0x10      // y[15] an infinity
    .quad 1, 16, 0x00ffffff, 0x3e99999a, 0x10       // x[4] times 0.3: a tiny inexact product
    .quad 1, 48, 0x00000400, 0x40400000, 0x10       // x[12] a denormal
    .quad 1, 112, 0xff7fffff, 0x40400000, 0x10      // y[12] minus the largest single: the difference rounds to it
cases_end:

    .data
    .balign 16
work:
    .zero 128

    .text
    .globl _start
    .type _start, %function
_start:
    adrp x20, cases
    add x20, x20, :lo12:cases
    adrp x21, cases_end
    add x21, x21, :lo12:cases_end
    adrp x23, work
    add x23, x23, :lo12:work
1:  bl fill
    ldp x9, x4, [x20]
    ldr x5, [x20, #16]
    str w5, [x23, x4]
    ldr d0, [x20, #24]
    ldr x6, [x20, #32]
    msr fpsr, x6
    mov x1, x23               // x
    add x2, x23, #64          // y
    mov x0, #0
    cbnz x9, 3f
    dup v0.4s, v0.s[0]
2:  ldr q1, [x1, x0]
    ldr q2, [x2, x0]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x2, x0]
    add x0, x0, #16
    cmp x0, #64
    b.ne 2b
    b 5f
3:  dup v0.4s, v0.s[0]
4:  ldr q1, [x1, x0]
    ldr q2, [x2, x0]
    fmul v1.4s, v0.4s, v1.4s
    fsub v1.4s, v2.4s, v1.4s
    str q1, [x2, x0]
    add x0, x0, #16
    cmp x0, #64
    b.ne 4b
5:  mrs x24, fpsr
    mov x26, x0
    bl print_y
    fmov x0, d1
    bl print
    mov x0, v1.d[1]
    bl print
    fmov x0, d2
    bl print
    mov x0, v2.d[1]
    bl print
    mov x0, x26
    bl print
    mov x0, x24
    bl print
    add x20, x20, #40
    cmp x20, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Copies x and y into `work` (x23).
    .type fill, %function
fill:
    adrp x1, values
    add x1, x1, :lo12:values
    mov x2, #0
1:  ldr x3, [x1, x2]
    str x3, [x23, x2]
    add x2, x2, #8
    cmp x2, #128
    b.ne 1b
    ret
    .size fill, . - fill

// Prints y (64 bytes at x23 + 64), eight bytes a line.
    .type print_y, %function
print_y:
    stp x29, x30, [sp, #-32]!
    str x19, [sp, #16]
    mov x19, #64
1:  ldr x0, [x23, x19]
    bl print
    add x19, x19, #8
    cmp x19, #128
    b.ne 1b
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size print_y, . - print_y

#include "print_hex.inc"
