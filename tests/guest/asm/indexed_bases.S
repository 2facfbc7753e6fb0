// Recursions over an array of 72-byte nodes at `base + index * 72`, the
// index a W register the function tests non-negative itself (TBZ or TBNZ of
// bit 31), whose accesses the lifter may unmask behind one test of the base
// at the entry. Each walks a chain of nodes (+0 a value, +4 the next index,
// negative at the end, +68 a byte) and prints the sum: on the array as it
// is and through a tagged base (the same memory, outside the window until
// the tag is dropped); with an index whose X register has a high bit set
// above the W (the accesses through the whole X keep their mask); with a
// callee that tags the base between two accesses; and with a base tagged
// on one of two ways into the accesses. With arguments the walk starts on
// a base just inside the range the test lets through (one argument) and one
// byte above it (two), where nothing is mapped: it faults.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .data
    .balign 8
nodes:
    .word 5, 2
    .skip 60
    .byte 1, 0, 0, 0
    .word 11, 3
    .skip 60
    .byte 2, 0, 0, 0
    .word 7, 1
    .skip 60
    .byte 3, 0, 0, 0
    .word 13, -1
    .skip 60
    .byte 4, 0, 0, 0

    .equ TAG, 0x0100000000000000
    .equ HIGH_BIT, 0x0020000000000000
    // The walk's highest start from its base: index 2^31 - 1 times 72, +68.
    .equ JUST_INSIDE, 0x7fffffffff - 154618822652

// Calls fn with x0 = the nodes or-ed with `tag`, x1 = index, x2 = x2, and
// prints x0.
    .macro walk_line fn, tag, index
    adrp x0, nodes
    add x0, x0, :lo12:nodes
    mov x9, #\tag
    orr x0, x0, x9
    mov x1, #\index
    bl \fn
    bl print_line
    .endm

    .text
    .globl _start
    .type _start, %function
_start:
    ldr x21, [sp]             // argc
    walk_line walk, 0, 0
    walk_line walk, TAG, 0
    walk_line walk, 0, 2
    walk_line walk_wide, 0, 0
    walk_line walk_wide, 0, 3
    mov x22, #HIGH_BIT        // the same index with a bit above its W
    walk_line walk_wide, 0, 3
    mov x22, #0
    walk_line walk_after_call, 0, 0
    walk_line walk_after_call, TAG, 0
    mov x2, #0
    walk_line walk_joined, 0, 0
    mov x2, #1
    walk_line walk_joined, 0, 0
    cmp x21, #1
    b.eq 1f
    movz x0, #(JUST_INSIDE >> 32), lsl #32
    movk x0, #((JUST_INSIDE >> 16) & 0xffff), lsl #16
    movk x0, #(JUST_INSIDE & 0xffff)
    cmp x21, #2
    b.eq 2f
    add x0, x0, #1
2:  mov x1, #0
    bl walk
    bl print_line
1:  mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Prints x0 and a newline.
    .type print_line, %function
print_line:
    mov x28, x30
    bl print_number
    mov x30, x28
    b newline
    .size print_line, . - print_line

// The frame of every walk: x29, x30, x19 and x20 saved, x21 at 32.
    .macro open_walk
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x21, [sp, #32]
    mov x19, x0
    mov w6, #72
    .endm

    .macro close_walk
    ldr x21, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .endm

// The value and the byte of node w1 plus the walk from its next, 0 at a
// negative index; x3 the node. x0 the base again.
    .type walk, %function
walk:
    open_walk
    tbz w1, #31, 2f
    mov x0, #0
    b 9f
2:  smull x5, w1, w6
    add x3, x19, x5
    ldr w20, [x19, x5]
    ldrb w4, [x3, #68]
    add x20, x20, x4
    ldr w1, [x3, #4]
    mov x0, x19
    bl walk
    add x0, x0, x20
9:  close_walk
    .size walk, . - walk

// The same, with the node's value read through x1 as a whole X (x22 or-ed
// into the first index): base + (x1 + x1 * 8) * 8.
    .type walk_wide, %function
walk_wide:
    open_walk
    orr x1, x1, x22
    mov x22, #0
    tbnz w1, #31, 8f
    smull x5, w1, w6
    add x3, x19, x5
    ldrb w20, [x3, #68]
    add x7, x1, x1, lsl #3
    add x7, x19, x7, lsl #3
    ldr w4, [x7]
    add x20, x20, x4
    ldr w1, [x3, #4]
    mov x0, x19
    bl walk_wide
    add x0, x0, x20
    b 9f
8:  mov x0, #0
9:  close_walk
    .size walk_wide, . - walk_wide

// The same, the value read again behind a call that tags x19.
    .type walk_after_call, %function
walk_after_call:
    open_walk
    tbz w1, #31, 2f
    mov x0, #0
    b 9f
2:  smull x5, w1, w6
    ldr w20, [x19, x5]
    bl tag_x19
    ldr w4, [x19, x5]
    add x20, x20, x4
    add x3, x19, x5
    ldr w1, [x3, #4]
    mov x0, x19
    bl walk_after_call
    add x0, x0, x20
9:  close_walk
    .size walk_after_call, . - walk_after_call

    .type tag_x19, %function
tag_x19:
    mov x9, #TAG
    orr x19, x19, x9
    ret
    .size tag_x19, . - tag_x19

// The same, its base tagged where x2 is 0 (the deeper levels get x2 = 1).
    .type walk_joined, %function
walk_joined:
    open_walk
    cbnz x2, 1f
    mov x9, #TAG
    orr x19, x19, x9
1:  mov x2, #1
    tbz w1, #31, 2f
    mov x0, #0
    b 9f
2:  smull x5, w1, w6
    add x3, x19, x5
    ldr w20, [x19, x5]
    ldrb w4, [x3, #68]
    add x20, x20, x4
    ldr w1, [x3, #4]
    mov x0, x19
    bl walk_joined
    add x0, x0, x20
9:  close_walk
    .size walk_joined, . - walk_joined

#include "print_decimal.inc"
