// Loops that walk nodes through pointers loaded from the nodes themselves,
// each pass reading several fields of one node at immediate offsets: the
// lifter may test the pointer once where the loop is entered and behind
// each word that writes it, and run the loop's accesses unmasked while it
// holds. Nodes are {next, key, value} and, for the look-up, {key, value,
// left, right}. Each walk runs on nodes inside the window, on a list whose
// first pointer, or one `next` in its middle, has a tag in its top byte
// (the same memory, whose address lies outside the window until the tag is
// dropped), and `changed` tags its pointer between two of a pass's
// accesses. `below` reaches a node's fields at negative offsets from a
// pointer just past it. With arguments `walk` starts on a node whose last
// word lies at the top of the 39-bit space (one argument) or one word
// above it (two): nothing is mapped there, and the first load faults.
// Each walk prints its sum.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .equ TAG, 0x5a00000000000000
    .equ SPACE_TOP, 0x8000000000

    .data
    .balign 8
// A list n0 -> n1 -> n2 -> n3, and t0 -> t1 -> t2 -> t3 with t1's next tagged.
n0: .quad n1, 0x11, 0x1000
n1: .quad n2, 0x22, 0x2000
n2: .quad n3, 0x33, 0x3000
n3: .quad 0, 0x44, 0x4000
t0: .quad t1, 0x55, 0x5000
t1: .quad t2 + TAG, 0x66, 0x6000
t2: .quad t3, 0x77, 0x7000
t3: .quad 0, 0x88, 0x8000
// A search tree {key, value, left, right}: 40 at the root.
r40: .quad 40, 0x400, r20, r60
r20: .quad 20, 0x200, r10, r30
r60: .quad 60, 0x600, r50 + TAG, r70
r10: .quad 10, 0x100, 0, 0
r30: .quad 30, 0x300, 0, 0
r50: .quad 50, 0x500, 0, 0
r70: .quad 70, 0x700, 0, 0

    .text
    .globl _start
    .type _start, %function
_start:
    ldr x22, [sp]             // argc
    adrp x0, n0
    add x0, x0, :lo12:n0
    bl walk
    bl print
    adrp x0, n0
    add x0, x0, :lo12:n0
    mov x9, #TAG
    orr x0, x0, x9            // the first pointer tagged
    bl walk
    bl print
    adrp x0, t0
    add x0, x0, :lo12:t0      // a tagged next in the middle
    bl walk
    bl print
    adrp x0, n0
    add x0, x0, :lo12:n0
    mov x9, #0
    bl changed
    bl print
    adrp x0, n0
    add x0, x0, :lo12:n0
    mov x9, #TAG              // tagged between two accesses of each pass
    bl changed
    bl print
    adrp x0, n0
    add x0, x0, :lo12:n0
    add x1, x0, #24           // just past n0
    bl below
    bl print
    mov x19, #0
1:  adrp x20, keys
    add x20, x20, :lo12:keys
    ldr x1, [x20, x19, lsl #3]
    adrp x0, r40
    add x0, x0, :lo12:r40
    bl find
    bl print
    add x19, x19, #1
    cmp x19, #9
    b.ne 1b
    cmp x22, #1
    b.eq 2f
    // The node's last word at the top of the space (one argument) or one
    // word above it (two): nothing is mapped there, the first load faults.
    mov x0, #SPACE_TOP
    sub x0, x0, #24
    cmp x22, #2
    b.eq 3f
    add x0, x0, #8
3:  bl walk
    bl print
2:  mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

    .section .rodata
    .balign 8
// Keys looked up: each one present, one missing on each side, one below a
// tagged left link (55, under 60's left r50 + TAG), and 50 itself.
keys:
    .quad 40, 20, 60, 10, 70, 35, 5, 55, 50
    .text

// The sum of key * 2 ^ value's low bits over the list at x0.
    .type walk, %function
walk:
    mov x1, #0
1:  ldr x2, [x0, #8]
    ldr x3, [x0, #16]
    add x1, x1, x2
    eor x1, x1, x3
    ldr x0, [x0]
    cbnz x0, 1b
    mov x0, x1
    ret
    .size walk, . - walk

// As walk, with x9 or-ed into the pointer between its key and its value.
    .type changed, %function
changed:
    mov x1, #0
1:  ldr x2, [x0, #8]
    orr x0, x0, x9
    ldr x3, [x0, #16]
    add x1, x1, x2
    eor x1, x1, x3
    ldr x0, [x0]
    cbnz x0, 1b
    mov x0, x1
    ret
    .size changed, . - changed

// As walk, through x1 just past each node.
    .type below, %function
below:
    mov x0, #0
1:  ldur x2, [x1, #-16]
    ldur x3, [x1, #-8]
    add x0, x0, x2
    eor x0, x0, x3
    ldur x1, [x1, #-24]
    cbz x1, 2f
    add x1, x1, #24
    b 1b
2:  ret
    .size below, . - below

// The value of key x1 in the tree at x0, or the last key passed where it
// is missing (a pointer of 0 ends the walk).
    .type find, %function
find:
    mov x5, #0
1:  ldr x4, [x0]
    cmp x4, x1
    b.eq 2f
    mov x5, x4
    ldp x2, x3, [x0, #16]
    csel x0, x2, x3, hi
    cbnz x0, 1b
    mov x0, x5
    ret
2:  ldr x0, [x0, #8]
    ret
    .size find, . - find

#include "print_hex.inc"
