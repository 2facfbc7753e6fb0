// Counted loops whose accesses reach a base register plus a shifted index
// register ([xB, xI, lsl #s]) at each size, loads and stores, and a double
// run that multiplies and adds through such addresses: inside the window
// the lifter adds the index to the base's host address as an offset. Each
// loop's sum, and the sum of what it stored, is printed.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .data
    .balign 16
words:  .quad 0x1111, 0x2222000000000003, 0x4444, 0x8888000000000005
        .quad 0x77, 0x66, 0x55, 0x44
copies: .space 64
halves: .hword 0x1001, 0x2002, 0x3003, 0x4004, 0x5005, 0x6006, 0x7007, 0x8008
singles: .word 0x10000001, 0x20000002, 0x30000003, 0x40000004, 0x50000005
factors: .double 1.5, -2.25, 3.125, 0.1, 7.0, -0.5, 1e300, 2.0
sums:   .double 10.0, 0.3, -4.0, 1e-3, 5.5, 6.25, 1e300, -1.0

    .text
    .globl _start
    .type _start, %function
_start:
    bl integers
    mov x0, x23
    bl print
    adrp x0, copies
    add x0, x0, :lo12:copies
    mov x1, #8
    bl sum64
    bl print
    mov x0, x24
    bl print
    mov x0, x25
    bl print
    adrp x20, factors
    add x20, x20, :lo12:factors
    adrp x21, sums
    add x21, x21, :lo12:sums
    mov x1, #8
    fmov d2, #0.5
    fmov d3, #1.0
    fmov d4, #3.0
    fdiv d3, d3, d4           // FPSR.IXC set first: the run's fast way
    bl scaled_adds
    mov x0, x21
    mov x1, #8
    bl sum64
    bl print
    mrs x0, fpsr
    bl print
    mov x0, #0
    mov x8, #94
    svc #0

// Three loops in one function (a loop alone in a short leaf keeps its
// masked text): x23 sums the words at `words`, each stored plus its index
// at `copies`; x24 the halfwords at `halves`, each stored back with its high byte flipped;
// x25 the words at `singles` rotated by their index, each stored negated.
    .type integers, %function
integers:
    adrp x20, words
    add x20, x20, :lo12:words
    adrp x21, copies
    add x21, x21, :lo12:copies
    mov x1, #8
    mov x23, #0
    mov x2, #0
1:  ldr x3, [x20, x2, lsl #3]
    add x23, x23, x3
    add x3, x3, x2
    str x3, [x21, x2, lsl #3]
    add x2, x2, #1
    cmp x1, x2
    b.ne 1b
    adrp x20, halves
    add x20, x20, :lo12:halves
    mov x24, #0
    mov x2, #0
2:  ldrh w3, [x20, x2, lsl #1]
    add x24, x24, x3
    eor w3, w3, #0xff00
    strh w3, [x20, x2, lsl #1]
    add x2, x2, #1
    cmp x1, x2
    b.ne 2b
    ldr x3, [x20]             // the first four as stored
    eor x24, x24, x3, lsl #20
    adrp x20, singles
    add x20, x20, :lo12:singles
    mov x1, #5
    mov x25, #0
    mov x2, #0
3:  ldr w3, [x20, x2, lsl #2]
    ror w4, w3, w2
    add x25, x25, x4
    neg w3, w3
    str w3, [x20, x2, lsl #2]
    add x2, x2, #1
    cmp x1, x2
    b.ne 3b
    ldr x3, [x20, #8]         // the third and fourth as stored
    eor x25, x25, x3
    ret
    .size integers, . - integers

// sums[j] += d2 * factors[j] for x1 doubles (x20 factors, x21 sums).
    .type scaled_adds, %function
scaled_adds:
    mov x19, #0
1:  ldr d1, [x20, x19, lsl #3]
    ldr d0, [x21, x19, lsl #3]
    fmul d1, d2, d1
    fadd d0, d0, d1
    str d0, [x21, x19, lsl #3]
    add x19, x19, #1
    cmp x1, x19
    b.ne 1b
    ret
    .size scaled_adds, . - scaled_adds

// The sum of x1 words at x0.
    .type sum64, %function
sum64:
    mov x2, x0
    mov x0, #0
1:  ldr x3, [x2], #8
    add x0, x0, x3
    subs x1, x1, #1
    b.ne 1b
    ret
    .size sum64, . - sum64

#include "print_hex.inc"
