// A merge of two sorted lists as a compiler writes it: two loops that
// overlap (each way of the compare jumps back to a label of its own),
// walking both lists' pointers and the tail that links the merged list.
// The lifter may test the three pointers together where the loops are
// entered and each one behind the word that writes it, and run the
// accesses unmasked while they hold. Nodes are {next, key}. Each merge
// runs on lists inside the window, then with a tagged `next` in the middle
// of either list, a tagged first pointer and a tagged head slot (the same
// memory, whose address lies outside the window until the tag is
// dropped). With arguments the second list starts on a node whose key
// lies at the top of the 39-bit space (one argument) or one word above it
// (two): nothing is mapped there, and the first load of it faults. Each
// merge prints a digest of the merged list's keys in order and its length.
// `merge_below` merges lists linked through pointers just past each node,
// its fields at negative offsets, once plain and once with a tagged link.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .equ TAG, 0x3c00000000000000
    .equ SPACE_TOP, 0x8000000000

    .data
    .balign 8
// Plain lists: a0 -> a3 and b0 -> b3.
a0: .quad a1, 1
a1: .quad a2, 4
a2: .quad a3, 6
a3: .quad 0, 9
b0: .quad b1, 2
b1: .quad b2, 3
b2: .quad b3, 7
b3: .quad 0, 10
// The first list's middle link tagged.
c0: .quad c1, 1
c1: .quad c2 + TAG, 5
c2: .quad c3, 8
c3: .quad 0, 12
d0: .quad d1, 2
d1: .quad d2, 6
d2: .quad 0, 9
// The second list, passed through a tagged first pointer.
e0: .quad e1, 3
e1: .quad 0, 7
f0: .quad f1, 1
f1: .quad f2, 4
f2: .quad 0, 8
// The second list's middle link tagged.
g0: .quad g1, 2
g1: .quad 0, 5
h0: .quad h1, 1
h1: .quad h2 + TAG, 3
h2: .quad h3, 4
h3: .quad 0, 6
// Equal keys, linked through a tagged head slot.
i0: .quad i1, 4
i1: .quad 0, 4
j0: .quad j1, 4
j1: .quad 0, 5
// Linked just past each node (+16), the second list's middle link tagged.
p0: .quad p1 + 16, 2
p1: .quad p2 + 16, 5
p2: .quad 0, 11
q0: .quad q1 + 16, 1
q1: .quad q2 + 16, 5
q2: .quad 0, 7
s0: .quad s1 + 16, 3
s1: .quad 0, 6
t0: .quad t1 + 16, 2
t1: .quad t2 + 16 + TAG, 4
t2: .quad 0, 8
// Beside the node at the top of the space.
k0: .quad 0, 3
head: .quad 0

    .text
    .globl _start
    .type _start, %function
_start:
    ldr x22, [sp]             // argc
    adrp x0, a0
    add x0, x0, :lo12:a0
    adrp x19, b0
    add x19, x19, :lo12:b0
    bl merge_and_print
    adrp x0, c0
    add x0, x0, :lo12:c0
    adrp x19, d0
    add x19, x19, :lo12:d0
    bl merge_and_print
    adrp x0, e0
    add x0, x0, :lo12:e0
    adrp x19, f0
    add x19, x19, :lo12:f0
    mov x9, #TAG
    orr x19, x19, x9          // the second list's first pointer tagged
    bl merge_and_print
    adrp x0, g0
    add x0, x0, :lo12:g0
    adrp x19, h0
    add x19, x19, :lo12:h0
    bl merge_and_print
    adrp x0, i0
    add x0, x0, :lo12:i0
    adrp x19, j0
    add x19, x19, :lo12:j0
    adrp x1, head
    add x1, x1, :lo12:head
    mov x9, #TAG
    orr x1, x1, x9            // the head slot tagged
    bl merge
    bl digest
    adrp x0, p0 + 16
    add x0, x0, :lo12:p0 + 16
    adrp x19, q0 + 16
    add x19, x19, :lo12:q0 + 16
    bl merge_below_and_print
    adrp x0, s0 + 16
    add x0, x0, :lo12:s0 + 16
    adrp x19, t0 + 16
    add x19, x19, :lo12:t0 + 16
    bl merge_below_and_print
    cmp x22, #1
    b.eq 2f
    // The key at the top of the space (one argument) or one word above it
    // (two): nothing is mapped there, the first load of it faults.
    adrp x0, k0
    add x0, x0, :lo12:k0
    mov x19, #SPACE_TOP
    sub x19, x19, #16
    cmp x22, #2
    b.eq 3f
    add x19, x19, #8
3:  bl merge_and_print
2:  mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Merges the lists at x0 and x19 through the head slot `head`, then prints.
    .type merge_and_print, %function
merge_and_print:
    mov x7, x30
    adrp x1, head
    add x1, x1, :lo12:head
    bl merge
    mov x30, x7
    b digest
    .size merge_and_print, . - merge_and_print

// The sorted lists at x0 and x19 merged through the head slot at x1 (the
// second list's node first on equal keys); the merged list's first node in
// x0.
    .type merge, %function
merge:
    mov x4, x1
    cmp x19, #0
    ccmp x0, #0, #4, ne
    b.ne 3f
    b 4f
1:  str x0, [x1]
    mov x1, x0
    cmp x19, #0
    ldr x0, [x0]
    ccmp x0, #0, #4, ne
    b.eq 4f
3:  ldr x2, [x0, #8]
    ldr x3, [x19, #8]
    cmp x3, x2
    b.hi 1b
    str x19, [x1]
    mov x1, x19
    ldr x19, [x19]
    cmp x19, #0
    ccmp x0, #0, #4, ne
    b.ne 3b
4:  cmp x19, #0
    csel x19, x19, x0, ne
    str x19, [x1]
    ldr x0, [x4]
    ret
    .size merge, . - merge

// As merge_and_print, through pointers just past the nodes and the slot.
    .type merge_below_and_print, %function
merge_below_and_print:
    mov x7, x30
    adrp x1, head + 16
    add x1, x1, :lo12:head + 16
    bl merge_below
    mov x30, x7
    cbz x0, 1f
    sub x0, x0, #16
1:  b digest_below
    .size merge_below_and_print, . - merge_below_and_print

// As merge, with each pointer just past its node: next at -16, key at -8.
    .type merge_below, %function
merge_below:
    mov x4, x1
    cmp x19, #0
    ccmp x0, #0, #4, ne
    b.ne 3f
    b 4f
1:  stur x0, [x1, #-16]
    mov x1, x0
    cmp x19, #0
    ldur x0, [x0, #-16]
    ccmp x0, #0, #4, ne
    b.eq 4f
3:  ldur x2, [x0, #-8]
    ldur x3, [x19, #-8]
    cmp x3, x2
    b.hi 1b
    stur x19, [x1, #-16]
    mov x1, x19
    ldur x19, [x19, #-16]
    cmp x19, #0
    ccmp x0, #0, #4, ne
    b.ne 3b
4:  cmp x19, #0
    csel x19, x19, x0, ne
    stur x19, [x1, #-16]
    ldur x0, [x4, #-16]
    ret
    .size merge_below, . - merge_below

// As digest, over the list of merge_below (x0 its first node).
    .type digest_below, %function
digest_below:
    mov x6, x30
    mov x10, #0
    mov x11, #0
    mov x12, #31
    cbz x0, 2f
1:  ldr x13, [x0, #8]
    madd x10, x10, x12, x13
    add x11, x11, #1
    ldr x0, [x0]
    cbz x0, 2f
    sub x0, x0, #16
    b 1b
2:  mov x0, x10
    bl print
    mov x0, x11
    bl print
    mov x30, x6
    ret
    .size digest_below, . - digest_below

// Prints the digest (times 31 plus each key in order) and the length of
// the list at x0.
    .type digest, %function
digest:
    mov x6, x30
    mov x10, #0
    mov x11, #0
    mov x12, #31
    cbz x0, 2f
1:  ldr x13, [x0, #8]
    madd x10, x10, x12, x13
    add x11, x11, #1
    ldr x0, [x0]
    cbnz x0, 1b
2:  mov x0, x10
    bl print
    mov x0, x11
    bl print
    mov x30, x6
    ret
    .size digest, . - digest

#include "print_hex.inc"
