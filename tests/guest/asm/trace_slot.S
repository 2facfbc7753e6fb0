// The trace slot behind calls: each call's return sets the slot back to the
// call's own word, so the host's report of a jump outside the code names the
// caller. Calls of a short leaf (which the host compiler inlines) and of a
// long one (which stays a call), the long one from a loop whose counter goes
// down to zero, then a jump to address 16.
    .text
    .globl _start
    .type _start, %function
_start:
    mov x19, #3
    bl short_leaf
    bl long_leaf
loop:
    sub x19, x19, #1
    bl long_leaf
    cbnz x19, loop
    mov x1, #16
    br x1
    .size _start, . - _start

    .type short_leaf, %function
short_leaf:
    add x0, x0, #2
    ret
    .size short_leaf, . - short_leaf

    .type long_leaf, %function
long_leaf:
    .rept 16
    add x0, x0, #1
    .endr
    ret
    .size long_leaf, . - long_leaf
