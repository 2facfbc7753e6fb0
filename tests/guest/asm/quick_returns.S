// Recursive functions whose first branch returns at once, for an empty
// link: weigh sums a small tree's weights and counts its empty links,
// called on an empty link from _start and on the tree; each line prints
// x0, x2, x19 and x20 and NZCV's Z as the caller finds them, then the
// four words the callee's frame left below the stack pointer (the saved
// x29 less the caller's, the saved x30 less the call's return address,
// x19's and x20's). count_down counts its own calls through a function it
// calls in front of its branch; far returns on its early way to a landing
// of _start instead of its caller, once called from _start and once from
// inside its recursion.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .bss
    .balign 8
nodes:
    .space 5 * 24
calls:
    .space 8

    .text
    .globl _start
    .type _start, %function
_start:
    bl build_tree
    mov x0, #0
    bl weigh_and_print        // 1 34 25 32 1, then 0 0 25 32
    adrp x0, nodes
    add x0, x0, :lo12:nodes
    bl weigh_and_print        // 21 34 25 32 1, then 0 0 25 32
    mov x0, #3
    bl count_down
    adrp x9, calls
    ldr x0, [x9, :lo12:calls]
    bl print_number           // 15
    bl newline
    mov x0, #0
    mov x19, #7
    bl far                    // lands, x0 = 8
    mov x0, #99               // never taken
    bl print_number
    bl newline
    b 8f
9:  bl print_number
    bl newline
    mov x0, #2
    mov x19, #5
    bl far                    // lands again, from the recursion's bottom
    mov x0, #98
    bl print_number
    bl newline
8:  mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// The second landing: far's early way comes here once more.
    .type far_landing, %function
far_landing:
    bl print_number           // 6 (5 + 1, at depth 0)
    bl newline
    mov x0, #0
    mov x8, #93
    svc #0
    .size far_landing, . - far_landing

// Calls weigh with x2 = 34, x19 = 25 and x20 = 32, then prints what it
// finds; keeps its return address in x28.
    .type weigh_and_print, %function
weigh_and_print:
    mov x28, x30
    mov x2, #34
    mov x19, #25
    mov x20, #32
    mov x21, sp
    bl weigh
1:  cset x22, eq
    mov x9, x0
    mov x10, x2
    mov x11, x19
    mov x12, x20
    ldp x13, x14, [x21, #-32]
    ldp x15, x16, [x21, #-16]
    mov x0, x9
    bl print_number
    mov x0, x10
    bl print_number
    mov x0, x11
    bl print_number
    mov x0, x12
    bl print_number
    mov x0, x22
    bl print_number
    bl newline
    sub x0, x13, x29          // the saved x29 is the caller's
    bl print_number
    adr x9, 1b
    sub x0, x14, x9           // the saved x30 is the call's return address
    bl print_number
    mov x0, x15
    bl print_number
    mov x0, x16
    bl print_number
    bl newline
    mov x30, x28
    ret
    .size weigh_and_print, . - weigh_and_print

// Five nodes of (left, right, weight): n0(n1(n3, -), n2(-, n4)), weights
// 1 to 5 in that order; 0 for an empty link.
    .type build_tree, %function
build_tree:
    adrp x9, nodes
    add x9, x9, :lo12:nodes
    add x10, x9, #24          // n1
    add x11, x9, #48          // n2
    add x12, x9, #72          // n3
    add x13, x9, #96          // n4
    mov x14, #1
    stp x10, x11, [x9]
    str x14, [x9, #16]
    mov x14, #2
    stp x12, xzr, [x10]
    str x14, [x10, #16]
    mov x14, #3
    stp xzr, x13, [x11]
    str x14, [x11, #16]
    mov x14, #4
    stp xzr, xzr, [x12]
    str x14, [x12, #16]
    mov x14, #5
    stp xzr, xzr, [x13]
    str x14, [x13, #16]
    ret
    .size build_tree, . - build_tree

// x0: a node or 0. The sum of the weights under it and 1 for each empty
// link.
    .type weigh, %function
weigh:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    cmp x19, #0
    b.eq 2f
    ldr x0, [x19]
    bl weigh
    mov x20, x0
    ldr x0, [x19, #8]
    bl weigh
    add x0, x0, x20
    ldr x1, [x19, #16]
    add x0, x0, x1
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
2:  ldp x19, x20, [sp, #16]
    mov x0, #1
    ldp x29, x30, [sp], #32
    ret
    .size weigh, . - weigh

// x0: the depth left. Two calls of itself below each depth above 0; each
// call is counted in front of the branch.
    .type count_down, %function
count_down:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x0
    bl count_call
    cmp x19, #0
    b.eq 2f
    sub x0, x19, #1
    bl count_down
    sub x0, x19, #1
    bl count_down
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
2:  ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size count_down, . - count_down

    .type count_call, %function
count_call:
    adrp x9, calls
    ldr x10, [x9, :lo12:calls]
    add x10, x10, #1
    str x10, [x9, :lo12:calls]
    ret
    .size count_call, . - count_call

// x0: the depth left; x19 a count. At depth 0 it leaves for _start's
// landing (x19 = 7 the first time) or far_landing, with x0 = x19 + 1.
    .type far, %function
far:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x20, x0
    cmp x20, #0
    b.eq 2f
    sub x0, x20, #1
    bl far
    sub x0, x20, #1
    bl far
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
2:  add x0, x19, #1
    ldp x19, x20, [sp, #16]
    adr x9, 9b
    adr x10, far_landing
    cmp x0, #8
    csel x30, x9, x10, eq
    add sp, sp, #32
    ret
    .size far, . - far

#include "print_decimal.inc"
