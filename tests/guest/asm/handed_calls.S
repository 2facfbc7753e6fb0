// A function that calls itself (walk) and another that calls it and
// tail-calls it (hop), on one call cycle: the calls from hop hand walk its
// argument registers in host registers. walk changes x2 on its way down at
// odd depths only and reads x1 and x2 after its call and at the bottom, and
// at depth 3 calls hop instead of itself. hop writes x1 before its first
// call and nothing before its second, which takes x1 and x2 as the first
// call left them, and writes x2 before its tail call only at odd depths.
// Each line prints x0 to x2 as the caller finds them.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #4
    mov x1, #10
    mov x2, #100
    bl hop
    bl print_three
    mov x0, #3
    mov x1, #7
    mov x2, #20
    bl hop
    bl print_three
    mov x0, #5
    mov x1, #1
    mov x2, #2
    bl walk
    bl print_three
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// x0: the depth left; at the bottom x0 = x1 + 2 * x2, above it the level
// below's x0 plus x1 and x2 as the level below left them.
    .type walk, %function
walk:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    cbz x0, 1f
    mov x19, x0
    sub x0, x0, #1
    tbz x19, #0, 2f
    add x2, x2, x19
2:  cmp x19, #3
    b.ne 4f
    bl hop
    b 5f
4:  bl walk
5:  add x0, x0, x1
    add x0, x0, x2
3:  ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  add x0, x1, x2, lsl #1
    b 3b
    .size walk, . - walk

// x0: a depth for walk. Calls walk twice, then tail-calls it with the sum
// of the two calls' x0 as its depth's bound.
    .type hop, %function
hop:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    add x1, x1, #5
    bl walk
    mov x20, x0
    mov x0, x19
    bl walk
    add x20, x20, x0
    tbz x19, #0, 1f
    add x2, x2, x20
1:  and x0, x20, #3
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    b walk
    .size hop, . - hop

// Prints x0, x1 and x2 and a newline.
    .type print_three, %function
print_three:
    stp x29, x30, [sp, #-32]!
    stp x21, x22, [sp, #16]
    mov x21, x1
    mov x22, x2
    bl print_number
    mov x0, x21
    bl print_number
    mov x0, x22
    bl print_number
    bl newline
    ldp x21, x22, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size print_three, . - print_three

#include "print_decimal.inc"
