// A loop whose one call is of a function that saves x29 and x30, stores
// through an ADRP address and calls a leaf that stores through another
// (their stores reach [area, area + 32)). Each turn first moves the stack
// pointer into the program's data, so that the frame, the 16 bytes below
// it, lies clear of the globals or over them: just above their end, over
// the leaf's global by 8 bytes (the saved x29 comes back as the leaf's 55),
// over the function's own (x29 comes back as its 66), just below their
// start, and on the way without a frame. On the last turn the frame lies
// over the start by 8 bytes: the function's store lands on the saved x30,
// a label's address, and it comes back at the label instead. Each line
// prints the turn, x29 and x0 as the caller finds them (the label's line a
// 0 behind them). Two turns in front, on the program's stack, call a
// function whose leaf writes x29 between the save and the reload and one
// whose leaf reads it (then x0 of each).
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
// The stack pointer from area, x0 (0: the way without a frame) and x1,
// which the function stores at area (0: the label's address).
turns:
    .quad 256, 1, 66
    .quad 48, 1, 66
    .quad 40, 1, 66
    .quad 16, 1, 66
    .quad 0, 1, 66
    .quad 40, 0, 66
    .quad 8, 1, 0
turns_end:

    .text
    .globl _start
    .type _start, %function
_start:
    mov x21, sp
    // Two turns of a function whose leaf writes x29 and one whose leaf
    // reads it: each comes back with the x29 its slot kept.
    mov x20, #7
3:  mov x29, #7
    mov x0, x20
    bl kept_x29
    mov x22, x0
    mov x0, x20
    bl kept_fp
    mov x28, x0
    mov x0, x20
    bl print_number
    mov x0, x29
    bl print_number           // 7
    mov x0, x22
    bl print_number
    mov x0, x28
    bl print_number
    bl newline
    add x20, x20, #1
    cmp x20, #9
    b.lt 3b
    adrp x19, turns
    add x19, x19, :lo12:turns
    mov x20, #0               // the turn
1:  ldp x3, x0, [x19], #16
    ldr x1, [x19], #8
    cbnz x1, 2f
    adrp x1, landing
    add x1, x1, :lo12:landing
2:  adrp x9, area
    add x9, x9, :lo12:area
    add x9, x9, x3
    mov sp, x9
    mov x29, #7
    bl kept
    mov sp, x21
    mov x22, x0
    mov x0, x20
    bl print_number
    mov x0, x29
    bl print_number
    mov x0, x22
    bl print_number
    bl newline
    add x20, x20, #1
    cmp x20, #7
    b.lt 1b
    mov x0, #1                // never reached: the last turn ends at the label
    mov x8, #94
    svc #0
    .size _start, . - _start

// Where the last turn comes back to.
    .type landing, %function
landing:
    mov sp, x21
    mov x22, x0
    mov x0, x20
    bl print_number           // 6
    mov x0, x29
    bl print_number           // 7
    mov x0, x22
    bl print_number           // 101
    mov x0, #0
    bl print_number           // 0: the label's line
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size landing, . - landing

// Stores x2 at area + 24 (behind the label, which runs on into it as the
// lifter sees it, as kept must have no tail call).
    .type leaf, %function
leaf:
    adrp x10, area_last
    str x2, [x10, :lo12:area_last]
    ret
    .size leaf, . - leaf

// Writes x29 (33), stores it at area + 16 (behind the label, as leaf).
    .type leaf_x29, %function
leaf_x29:
    mov x29, #33
    adrp x10, area
    str x29, [x10, :lo12:area + 16]
    ret
    .size leaf_x29, . - leaf_x29

// Stores x29 at area + 16 (behind the label, as leaf).
    .type leaf_fp, %function
leaf_fp:
    adrp x10, area
    str x29, [x10, :lo12:area + 16]
    ret
    .size leaf_fp, . - leaf_fp

// x0 + 300 behind a frame, the leaf reading x29 between.
    .type kept_fp, %function
kept_fp:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl leaf_fp
    add x0, x0, #300
    ldp x29, x30, [sp], #16
    ret
    .size kept_fp, . - kept_fp

// x0 + 200 behind a frame, the leaf writing x29 between.
    .type kept_x29, %function
kept_x29:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    bl leaf_x29
    add x0, x0, #200
    ldp x29, x30, [sp], #16
    ret
    .size kept_x29, . - kept_x29

// x0 + 100 behind a frame, storing x1 at area and, through the leaf, 55
// at area + 24; 9 without a frame where x0 is 0.
    .type kept, %function
kept:
    cbz x0, 1f
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    adrp x9, area
    str x1, [x9, :lo12:area]
    mov x2, #55
    bl leaf
    add x0, x0, #100
    ldp x29, x30, [sp], #16
    ret
1:  mov x0, #9
    ret
    .size kept, . - kept

    .data
    .balign 16
    .space 64
area:
    .quad 0, 0, 0
area_last:
    .quad 0
    .space 320

    .text
#include "print_decimal.inc"
