// A loop whose one call is of a function without a loop of its own that
// keeps x29 and x30 in a frame and calls a leaf on odd turns (such a
// function is inlined into the loop): each turn prints the x0 and x2 it
// leaves and the global it adds to. On turn 5 it is handed the address of
// its own saved x30 and a label, which it stores there, so that it comes
// back at the label instead, which prints the x2 and x5 it left.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .data
    .balign 8
total:
    .quad 0

    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #0               // the turn
1:  mov x0, x19
    mov x1, #0                // no slot to overwrite
    cmp x19, #5
    b.ne 2f
    sub x1, sp, #8            // where turn keeps x30
    adrp x2, landing
    add x2, x2, :lo12:landing
2:  bl turn
    mov x20, x2
    bl print_number           // x0
    mov x0, x20
    bl print_number           // x2
    adrp x0, total
    ldr x0, [x0, :lo12:total]
    bl print_number
    bl newline
    add x19, x19, #1
    cmp x19, #8
    b.lt 1b
    mov x0, #1                // never reached: turn 5 ends at the label
    mov x8, #94
    svc #0
    .size _start, . - _start

// Where turn 5 comes back to: x2 and x5 as turn left them.
    .type landing, %function
landing:
    mov x21, x2
    mov x22, x5
    mov x0, x19
    bl print_number           // 5
    mov x0, x21
    bl print_number           // 105
    mov x0, x22
    bl print_number           // 45
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size landing, . - landing

// 2 * x0 + 1 (behind the label, which runs on into it as the lifter sees
// it, as turn must have no tail call).
    .type twice, %function
twice:
    add x0, x0, x0
    add x0, x0, #1
    ret
    .size twice, . - twice

// Adds x0 to total; x2 = x0 + 100, x5 = 9 * x0, x0 = the new total plus
// x0, or plus 2 * x0 + 1 where x0 is odd. Where x1 is not zero it first
// stores x2 at x1.
    .type turn, %function
turn:
    stp x29, x30, [sp, #-16]!
    mov x29, sp
    cbz x1, 1f
    str x2, [x1]              // over the saved x30: back at the label
1:  adrp x3, total
    ldr x4, [x3, :lo12:total]
    add x4, x4, x0
    str x4, [x3, :lo12:total]
    add x2, x0, #100
    add x5, x0, x0, lsl #3
    tbz x0, #0, 2f
    bl twice
2:  add x0, x0, x4
    ldp x29, x30, [sp], #16
    ret
    .size turn, . - turn

#include "print_decimal.inc"
