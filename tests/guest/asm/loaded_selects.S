// Conditional selects of registers that a load of their own block wrote:
// the lifter keeps the loaded value in a host register so that the host's
// conditional move stays one. A tree descent picks a child of an LDP pair
// with CSEL and keeps the other child for behind the loop; a look-up picks
// one of both children, which die at the select; 32-bit CSINC, CSINV and
// CSNEG take a loaded word, a sign-extended word and a byte; selects with
// the zero register as the other arm, both arms the same loaded register,
// and the loaded register written again between its load and the select
// (a plain move, then the select of the new value). The trees have a
// tagged child link, so that the pointer loops' masked copy runs too. Each
// case prints its results.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .equ TAG, 0x5a00000000000000

    .data
    .balign 8
// A search tree {key, value, left, right}: 40 at the root, 60's left tagged.
r40: .quad 40, 0x400, r20, r60
r20: .quad 20, 0x200, r10, r30
r60: .quad 60, 0x600, r50 + TAG, r70
r10: .quad 10, 0x100, nil, nil
r30: .quad 30, 0x300, nil, nil
r50: .quad 50, 0x500, nil, nil
r70: .quad 70, 0x700, nil, nil
nil: .quad 0, 0, nil, nil
// Words for the 32-bit selects: a word, a negative word, a byte.
words: .word 0x7ffffffe, 0x80000001
bytes: .byte 0xfe, 0x01
    .balign 8
keys:
    .quad 40, 20, 60, 10, 70, 35, 5, 55, 50, 65

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #0
1:  adrp x20, keys
    add x20, x20, :lo12:keys
    ldr x1, [x20, x19, lsl #3]
    bl descend
    bl print
    mov x0, x21
    bl print
    adrp x20, keys
    add x20, x20, :lo12:keys
    ldr x1, [x20, x19, lsl #3]
    bl find
    bl print
    add x19, x19, #1
    cmp x19, #10
    b.ne 1b
    mov x19, #0
2:  mov x0, x19
    bl narrow
    bl print
    mov x0, x19
    bl zero_arms
    bl print
    add x19, x19, #1
    cmp x19, #4
    b.ne 2b
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Where key x1 would hang under the tree (the last node passed), as
// tree_insert finds it: x0 the node, x21 the right child of the last pair
// read (kept behind the loop), or the value where the key is present.
    .type descend, %function
descend:
    adrp x0, r40
    add x0, x0, :lo12:r40
    adrp x6, nil
    add x6, x6, :lo12:nil
    mov x21, #0
    b 2f
1:  ldp x3, x4, [x0, #16]
    csel x3, x3, x4, hi
    cmp x3, x6
    b.eq 3f
    mov x0, x3
2:  ldr x3, [x0]
    cmp x3, x1
    b.ne 1b
    ldr x0, [x0, #8]
    ret
3:  mov x21, x4
    ret
    .size descend, . - descend

// The value of key x1, or the last key passed where it is missing: both
// children die at the select.
    .type find, %function
find:
    adrp x0, r40
    add x0, x0, :lo12:r40
    adrp x6, nil
    add x6, x6, :lo12:nil
    mov x5, #0
1:  ldr x4, [x0]
    cmp x4, x1
    b.eq 2f
    mov x5, x4
    ldp x2, x3, [x0, #16]
    csel x0, x2, x3, hi
    cmp x0, x6
    b.ne 1b
    mov x0, x5
    ret
2:  ldr x0, [x0, #8]
    ret
    .size find, . - find

// 32-bit selects of loaded values on x0's low bits: CSINC of a word, CSINV
// of a sign-extended word, CSNEG of a byte, each result in a byte of x0.
    .type narrow, %function
narrow:
    adrp x9, words
    add x9, x9, :lo12:words
    adrp x10, bytes
    add x10, x10, :lo12:bytes
    tst x0, #1
    ldr w2, [x9]
    csinc w3, w2, w0, ne
    ldrsw x4, [x9, #4]
    tst x0, #2
    csinv w5, w0, w4, eq
    ldrb w6, [x10]
    cmp x0, #2
    csneg w7, w6, w0, lt
    and x3, x3, #0xff
    and x5, x5, #0xff
    and x7, x7, #0xff
    orr x0, x3, x5, lsl #8
    orr x0, x0, x7, lsl #16
    ret
    .size narrow, . - narrow

// Selects with the zero register, both arms one loaded register, and a
// loaded register written again in front of its select: x0 picks the case
// pattern. No stack: sp is not one of the function's registers.
    .type zero_arms, %function
zero_arms:
    adrp x9, r40
    add x9, x9, :lo12:r40
    tst x0, #1
    ldr x2, [x9]
    csel x3, x2, xzr, ne
    ldr x4, [x9, #8]
    tst x0, #2
    csel x5, xzr, x4, ne
    ldr x6, [x9]
    csel x7, x6, x6, eq
    ldr x10, [x9, #8]
    mov x10, x0
    csel x11, x10, x2, eq
    add x0, x3, x5
    add x0, x0, x7, lsl #16
    add x0, x0, x11, lsl #32
    ret
    .size zero_arms, . - zero_arms

#include "print_hex.inc"
