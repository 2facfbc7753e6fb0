// Counted loops whose accesses reach several offsets from each of their
// bases, below and above it, which the lifter tests against the window once
// on entry (a base left out of the test would run the unmasked copy through
// a tagged pointer). `pairs` counts a W register to 5 and steps x0 by a
// record of 32 bytes beside it, its stores at an invariant x1 (a pointer
// past an accumulator record, reached at offsets -32 to 0); `walk` steps x0
// itself to the bound x4, reading a record's neighbours at -8 and +40 and
// pairs in it. Each runs on records inside the window, and with one of its
// bases tagged in its top byte (the same memory, whose address lies outside
// the window until the tag is dropped, which then runs the masked copy).
// Prints each loop's results and a hash of the records.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .equ TAG, 0x3900000000000000

    .data
    .balign 16
    .quad 0x0123456789abcdef, 0x1111111111111111   // read at -8 by walk's first pass
records:
    .quad 1, 2, 3, 4
    .quad 0x10, 0x20, 0x30, 0x40
    .quad 0x100, 0x200, 0x300, 0x400
    .quad 0x1000, 0x2000, 0x3000, 0x4000
    .quad 0x10000, 0x20000, 0x30000, 0x40000        // read at +40 by walk's last pass
    .balign 16
    .quad 7, 8, 9, 10                               // the accumulators at x1 - 32 to x1 - 8
sums:                                               // pairs' x1, which stores the running or here
    .quad 11

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #0
1:  adrp x20, cases
    add x20, x20, :lo12:cases
    add x20, x20, x19, lsl #4
    ldp x21, x22, [x20]       // tags of the stepped and the invariant base
    bl reset
    adrp x0, records
    add x0, x0, :lo12:records
    orr x0, x0, x21
    adrp x1, sums
    add x1, x1, :lo12:sums
    orr x1, x1, x22
    mov w2, #1                // four passes, from the second record
    add x0, x0, #32
    bl pairs
    bl print
    bl hash
    bl print
    bl reset
    adrp x0, records
    add x0, x0, :lo12:records
    orr x0, x0, x21
    add x4, x0, #128          // four records
    bl walk
    bl print
    bl hash
    bl print
    add x19, x19, #1
    cmp x19, #(cases_end - cases) / 16
    b.ne 1b
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

    .section .rodata
    .balign 8
cases:
    .quad 0, 0                // both inside the window
    .quad TAG, 0              // the stepped base tagged
    .quad 0, TAG              // the invariant base tagged
    .quad TAG, TAG
cases_end:
    .text

// x0 the next record, x1 past the accumulators, w2 the count to 5: each
// pass adds the record's words into the accumulators at x1 - 32 to x1 - 8
// and stores the running or at x1.
    .type pairs, %function
pairs:
    mov x9, #0
1:  ldr q0, [x0]
    ldp x3, x5, [x0, #16]
    add w2, w2, #1
    add x0, x0, #32
    ldur x6, [x0, #-32]
    ldp x10, x11, [x1, #-32]
    add x10, x10, x6
    add x11, x11, x3
    stp x10, x11, [x1, #-32]
    ldur q1, [x1, #-16]
    add v1.2d, v1.2d, v0.2d
    stur q1, [x1, #-16]
    orr x9, x9, x5
    str x9, [x1]
    cmp w2, #5
    b.ne 1b
    ldr x0, [x1, #-24]
    ret
    .size pairs, . - pairs

// x0 the first record, x4 past the last: each pass stores into the
// record's third word the word in front of it plus the second word of the
// next record, and sums its pairs; the sum takes in the walk's length
// (the function long enough for the lifter to test its loop).
    .type walk, %function
walk:
    mov x9, #0
    mov x10, x0
    sub x11, x4, x0
    lsr x11, x11, #5
    mul x11, x11, x11
1:  ldur x3, [x0, #-8]
    ldr x5, [x0, #40]
    add x3, x3, x5
    str x3, [x0, #16]
    ldp x6, x7, [x0]
    add x9, x9, x6
    eor x9, x9, x7
    add x0, x0, #32
    cmp x0, x4
    b.ne 1b
    sub x10, x0, x10
    eor x9, x9, x10, lsl #20
    add x0, x9, x11, lsl #40
    ret
    .size walk, . - walk

// Puts every record back: record k's word j is (j + 1) << (4 k), the
// accumulators and the or's word 7 to 11.
    .type reset, %function
reset:
    adrp x0, records
    add x0, x0, :lo12:records
    mov x1, #0
1:  add x2, x1, #1
    and x3, x1, #3            // word
    lsr x4, x1, #2            // record
    add x3, x3, #1
    lsl x4, x4, #2
    lsl x3, x3, x4
    str x3, [x0, x1, lsl #3]
    mov x1, x2
    cmp x1, #20
    b.ne 1b
    adrp x0, sums
    add x0, x0, :lo12:sums
    mov x1, #7
    mov x2, #-32
2:  str x1, [x0, x2]
    add x1, x1, #1
    add x2, x2, #8
    cmp x2, #8
    b.ne 2b
    ret
    .size reset, . - reset

// A hash of the records (with the word in front of them) and the accumulators.
    .type hash, %function
hash:
    adrp x1, records
    add x1, x1, :lo12:records
    sub x1, x1, #8
    mov x0, #0
    mov x2, #0
1:  ldr x3, [x1, x2, lsl #3]
    eor x0, x0, x3
    ror x0, x0, #13
    add x2, x2, #1
    cmp x2, #21
    b.ne 1b
    adrp x1, sums
    add x1, x1, :lo12:sums
    sub x1, x1, #32
    mov x2, #0
2:  ldr x3, [x1, x2, lsl #3]
    add x0, x0, x3
    ror x0, x0, #7
    add x2, x2, #1
    cmp x2, #5
    b.ne 2b
    ret
    .size hash, . - hash

#include "print_hex.inc"
