// Calls whose callee writes registers that the code behind the call reads,
// in a recursion whose stack accesses the lifter unmasks behind a test of
// sp: on each pass of its loop `climb` calls `mix`, which writes x3, x4 and
// x5, and on the pass given x0 = 2 returns with sp tagged in its top byte.
// The rest of that level, and the levels below it, run on in the masked
// copy from behind that call, with what `mix` wrote. Each line prints x0.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .equ TAG, 0x0100000000000000

    .text
    .globl _start
    .type _start, %function
_start:
    mov x22, sp
    mov x0, #1
    bl climb                  // no pass given 2: sp stays untagged
    mov sp, x22
    bl print_line
    mov x0, #6
    bl climb
    mov sp, x22
    bl print_line
    mov x0, #9
    bl climb
    mov sp, x22
    bl print_line
    mov x0, #0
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

// x20 = a sum over n, n - 1, ..., 1 of what `mix` writes, then the same of
// n - 3 added while that is positive. x3 and x4 hold other values in front
// of each call, which the sum would show if they outlived it.
    .type climb, %function
climb:
    stp x29, x30, [sp, #-64]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    str x0, [sp, #56]
    mov x19, x0
    mov x20, #0
1:  str x19, [sp, #32]
    mov x3, #100
    mov x4, #200
    add x20, x20, x3
    add x20, x20, x4
    mov x0, x19
    bl mix
    add x20, x20, x3
    eor x20, x20, x4
    add x20, x20, x5, lsl #4
    ldr x1, [sp, #32]
    add x20, x20, x1
    subs x19, x19, #1
    b.ne 1b
    ldr x0, [sp, #56]
    str x20, [sp, #48]
    subs x0, x0, #3
    b.le 2f
    bl climb
    ldr x20, [sp, #48]
    add x20, x20, x0
2:  mov x0, x20
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #64
    ret
    .size climb, . - climb

// x3 = 3 x0 + 1, x4 = x0 ^ 0x3c, x5 = x0 + 9; given x0 = 2, sp tagged.
    .type mix, %function
mix:
    add x3, x0, x0, lsl #1
    add x3, x3, #1
    eor x4, x0, #0x3c
    add x5, x0, #9
    cmp x0, #2
    b.ne 1f
    mov x9, sp
    orr x9, x9, #TAG
    mov sp, x9
1:  ret
    .size mix, . - mix

#include "print_decimal.inc"
