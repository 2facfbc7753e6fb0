// Vector loops y[i] = f * x[i] + y[i] as a compiler vectorises them (a
// product by the broadcast factor, a sum, a store, the count to the end),
// on four singles and on two doubles a pass: for each row of `cases` one
// value of x, y or the factor changed (a product below the smallest normal,
// an overflow of the product or of the sum, an infinity, a NaN, a zero
// factor, a zero times an infinity) in every lane of the first, a middle
// and the last pass, with FPSR.IXC set or clear and FPCR as given (round
// toward zero, flush to zero, default NaN); also the singles through
// pointers that each pass steps, a scalar double loop y[i] += f * x[i] by
// an index, loops of one to four passes, and x a pass or half a pass below
// y, so that a pass reads what the one in front of it stored. Prints y, the last pass's V1 and V2, the count, NZCV and FPSR
// after each loop.
    .section .rodata
    .balign 16
hex:
    .ascii "0123456789abcdef"
singles:                                  // x, then y
    .float 1.5, -2.25, 3.0, 0.1, 7.0, -0.3, 2.0, 9.5, 0.5, 1.25, -4.0, 0.7, 0.2, 3.3, -1.1, 0.9
    .float 0.25, 1.75, -0.6, 2.5, -3.5, 0.8, 1.1, -7.25, 6.5, 0.3, -0.45, 1.9, 4.25, -2.0, 0.05, 5.5
doubles:
    .double 1.5, -2.25, 3.0, 0.1, 7.0, -0.3, 2.0, 9.5
    .double 0.25, 1.75, -0.6, 2.5, -3.5, 0.8, 1.1, -7.25
// (0 for four singles a pass, 1 for two doubles, 2 for a scalar double, 3
// for four singles through stepped pointers;
// byte offset in x and y, the value's bits there, the factor's bits, FPSR,
// FPCR, x's place in the work area (y's is 64), y's bytes the loop runs
// over)
cases:
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 0, 64 // every pass kept
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0, 0, 0, 64 // FPSR.IXC clear on entry
    .quad 0, 0, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64 // x[0] 1e-30, f 1e-10: a tiny product
    .quad 0, 4, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64 // in each lane of the first pass
    .quad 0, 8, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64
    .quad 0, 12, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64
    .quad 0, 28, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64 // a middle pass's last lane
    .quad 0, 60, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64 // the last pass's
    .quad 0, 60, 0x0da24260, 0x2edbe6ff, 0, 0, 0, 64 // and FPSR clear
    .quad 0, 44, 0x7f000000, 0x40000000, 0x10, 0, 0, 64 // x[11] 2^127 times 2 overflows
    .quad 0, 124, 0x7f7fffff, 0x3f800000, 0x10, 0, 0, 64 // y[15] the largest single: the sum overflows
    .quad 0, 52, 0x7f800000, 0x3e99999a, 0x10, 0, 0, 64 // x[13] an infinity
    .quad 0, 92, 0x7fc01234, 0x3e99999a, 0x10, 0, 0, 64 // y[7] a quiet NaN
    .quad 0, 96, 0x7f7fffff, 0x7d800000, 0x10, 0, 0, 64 // y[8] the largest single, f 2^124: a pair's first sum overflows
    .quad 0, 12, 0x7f800001, 0x3e99999a, 0x10, 0, 0, 64 // x[3] a signalling NaN
    .quad 0, 0, 0x3fc00000, 0, 0x10, 0, 0, 64       // a zero factor
    .quad 0, 36, 0x7f800000, 0x80000000, 0x10, 0, 0, 64 // -0 times x[9] an infinity
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0xc00000, 0, 64 // round toward zero
    .quad 0, 60, 0x0da24260, 0x2edbe6ff, 0x10, 0x1000000, 0, 64 // flush to zero, a tiny product
    .quad 0, 92, 0x7fc01234, 0x3e99999a, 0x10, 0x2000000, 0, 64 // default NaN
    .quad 1, 0, 0x3ff8000000000000, 0x3fd3333333333333, 0x10, 0, 0, 64 // every pass kept
    .quad 1, 0, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0, 0, 64 // x[0] 1e-300, f 1e-10: a tiny product
    .quad 1, 8, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0, 0, 64 // in each lane of the first pass
    .quad 1, 24, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0, 0, 64 // a middle pass's last lane
    .quad 1, 56, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0, 0, 0, 64 // the last pass's, FPSR clear
    .quad 1, 104, 0x7fefffffffffffff, 0x3ff0000000000000, 0x10, 0, 0, 64 // y[5] the largest double: the sum overflows
    .quad 1, 40, 0x7ff0000000000001, 0x3fd3333333333333, 0x10, 0, 0, 64 // x[5] a signalling NaN
    .quad 1, 96, 0x7fefffffffffffff, 0x7fb0000000000000, 0x10, 0, 0, 64 // y[4] the largest double, f 2^1020: the same
    .quad 1, 0, 0x3ff8000000000000, 0, 0x10, 0, 0, 64 // a zero factor
    .quad 1, 56, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0x1000000, 0, 64 // flush to zero
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 0, 48 // three passes
    .quad 0, 44, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 48 // three passes, the last one tiny
    .quad 0, 20, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 32 // two passes, the second tiny
    .quad 0, 0, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 16 // one pass, tiny
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 48, 64 // x a pass below y: each pass reads the last one's sums
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 56, 64 // x half a pass below y
    .quad 0, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 32, 64 // x two passes below y
    .quad 1, 0, 0x3ff8000000000000, 0x3fd3333333333333, 0x10, 0, 48, 64 // doubles, x a pass below y
    .quad 2, 0, 0x3ff8000000000000, 0x3fd3333333333333, 0x10, 0, 0, 64 // a scalar double loop, every pass kept
    .quad 2, 0, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0, 0, 64 // a tiny product in the first pass
    .quad 2, 8, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0, 0, 64 // in the second
    .quad 2, 56, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0, 0, 0, 64 // in the last, FPSR clear
    .quad 2, 104, 0x7fefffffffffffff, 0x3ff0000000000000, 0x10, 0, 0, 64 // y[5] the largest double: the sum overflows
    .quad 2, 16, 0x7ff0000000000001, 0x3fd3333333333333, 0x10, 0, 0, 56 // x[2] a signalling NaN, seven passes
    .quad 2, 0, 0x3ff8000000000000, 0x3fd3333333333333, 0x10, 0, 56, 64 // x a pass below y
    .quad 2, 0, 0x3ff8000000000000, 0x3fd3333333333333, 0x10, 0, 60, 64 // x half a pass below y
    .quad 2, 8, 0x01a56e1fc2f8f359, 0x3ddb7cdfd9d7bdbb, 0x10, 0x1000000, 0, 64 // flush to zero
    .quad 3, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 0, 64 // through pointers, every pass kept
    .quad 3, 28, 0x0da24260, 0x2edbe6ff, 0x10, 0, 0, 64 // a tiny product in the second pass's last lane
    .quad 3, 44, 0x7f000000, 0x40000000, 0x10, 0, 0, 48 // three passes, the last one's product overflows
    .quad 3, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 48, 64 // x a pass below y
    .quad 3, 0, 0x3fc00000, 0x3e99999a, 0x10, 0, 56, 64 // x half a pass below y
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
    mrs x22, fpcr
    adrp x23, work
    add x23, x23, :lo12:work
1:  ldr x9, [x20]
    bl fill
    ldp x4, x5, [x20, #8]
    cbnz x9, 2f
    str w5, [x23, x4]         // a single's bits
    b 3f
2:  str x5, [x23, x4]         // a double's
3:  ldr d0, [x20, #24]
    ldp x6, x7, [x20, #32]
    orr x7, x7, x22
    msr fpsr, x6
    msr fpcr, x7
    ldp x10, x11, [x20, #48]
    add x1, x23, x10          // x
    add x2, x23, #64          // y
    mov x0, #0
    cmp x9, #1
    b.eq 5f
    cmp x9, #2
    b.eq 8f
    b.hi 10f
    dup v0.4s, v0.s[0]
4:  ldr q1, [x1, x0]
    ldr q2, [x2, x0]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x2, x0]
    add x0, x0, #16
    cmp x0, x11
    b.ne 4b
    b 7f
5:  dup v0.2d, v0.d[0]
6:  ldr q1, [x1, x0]
    ldr q2, [x2, x0]
    fmul v1.2d, v0.2d, v1.2d
    fadd v1.2d, v1.2d, v2.2d
    str q1, [x2, x0]
    add x0, x0, #16
    cmp x0, x11
    b.ne 6b
    b 7f
8:  lsr x11, x11, #3          // doubles
9:  ldr d1, [x1, x0, lsl #3]
    ldr d2, [x2, x0, lsl #3]
    fmul d1, d0, d1
    fadd d2, d2, d1
    str d2, [x2, x0, lsl #3]
    add x0, x0, #1
    cmp x11, x0
    b.ne 9b
    b 7f
10: dup v0.4s, v0.s[0]        // singles through pointers
    mov x12, x1
    mov x13, x2
11: ldr q1, [x12]
    ldr q2, [x13]
    fmul v1.4s, v0.4s, v1.4s
    fadd v1.4s, v1.4s, v2.4s
    str q1, [x13]
    add x12, x12, #16
    add x13, x13, #16
    add x0, x0, #16
    cmp x0, x11
    b.ne 11b
7:  mrs x24, fpsr
    mrs x25, nzcv
    msr fpcr, x22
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
    mov x0, x25
    bl print
    mov x0, x24
    bl print
    add x20, x20, #64
    cmp x20, x21
    b.ne 1b
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Copies the singles (x9 0 or 3) or the doubles (1 or 2) into `work` (x23).
    .type fill, %function
fill:
    adrp x1, singles
    add x1, x1, :lo12:singles
    adrp x3, doubles
    add x3, x3, :lo12:doubles
    sub x2, x9, #1
    cmp x2, #1
    csel x1, x3, x1, ls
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
