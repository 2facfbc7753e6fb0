// Calls between functions in address order, for a lift that writes each
// function into a file of its own: add_pair is called from behind it, once
// with its value read (scale_add) and once as a tail call (tail_add);
// _start, in front of them all, calls forward. Exits with (4 * 3 + 6 + 100) + (2 + 5) = 125.
    .text
    .globl _start
    .type _start, %function
_start:
    mov x0, #4
    mov x1, #6
    mov x2, #100
    bl scale_add
    mov x1, #2
    bl tail_add
    mov x8, #93
    svc #0

    .type add_pair, %function
add_pair:
    add x0, x0, x1
    ret

    .type scale_add, %function
scale_add:                    // add_pair(x0 * 3, x1) + x2
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, x2
    add x0, x0, x0, lsl #1
    bl add_pair
    add x0, x0, x19
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret

    .type tail_add, %function
tail_add:                     // x0 + x1 + 5
    add x1, x1, #5
    b add_pair

