// Recursive functions whose first branch returns at once, called with the
// stack pointer as the program starts and with a tag in its top byte,
// which the accesses ignore and the stack window's test does not take.
// halves splits a count in two until it is below 2, its first branch and
// early way touching no memory; weigh saves its frame in front of its
// branch; peek's early way reads its caller's frame, its words in front of
// the branch copying sp. Each line prints x0, x2, x19, x20 and NZCV as the
// caller finds them.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .bss
    .balign 8
nodes:
    .space 3 * 24

    .text
    .globl _start
    .type _start, %function
_start:
    mov x21, sp
    bl build_tree
    adr x9, halves
    mov x10, #0
    mov x0, #0
    mov x1, #13
    bl call_and_print         // 10663 34 25 32 6
    mov x10, #(1 << 56)
    mov x0, #0
    mov x1, #13
    bl call_and_print         // the same
    mov x0, #7
    mov x1, #1
    bl call_and_print         // 15 34 25 32 6
    mov x0, #7
    mov x1, #-3
    bl call_and_print         // 11 34 25 32 10
    adr x9, weigh
    adrp x0, nodes
    add x0, x0, :lo12:nodes
    bl call_and_print         // 10 34 25 32 6
    adr x9, peek
    mov x0, #3
    bl call_and_print         // 327 34 25 32 6
    mov x10, #0
    mov x0, #3
    bl call_and_print         // the same
    mov x0, #0
    mov x8, #93
    svc #0
    .size _start, . - _start

// Calls x9 with x0 and x1 on the stack pointer x21 | x10, with x2 = 34,
// x19 = 25 and x20 = 32, then prints what it finds on the stack pointer
// x21; keeps its return address in x28.
    .type call_and_print, %function
call_and_print:
    mov x28, x30
    orr x11, x21, x10
    mov sp, x11
    mov x2, #34
    mov x19, #25
    mov x20, #32
    blr x9
    mrs x22, nzcv
    mov sp, x21
    mov x12, x2
    mov x13, x19
    mov x14, x20
    bl print_number
    mov x0, x12
    bl print_number
    mov x0, x13
    bl print_number
    mov x0, x14
    bl print_number
    lsr x0, x22, #28
    bl print_number
    bl newline
    mov x30, x28
    ret
    .size call_and_print, . - call_and_print

// x0 a sum, x1 a count: below 2 the sum doubled plus the count, otherwise
// both halves in turn and 1 more.
    .type halves, %function
halves:
    cmp x1, #1
    b.le 1f
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    mov x19, x1
    asr x1, x1, #1
    bl halves
    asr x20, x19, #1
    sub x1, x19, x20
    bl halves
    add x0, x0, #1
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
1:  add x0, x1, x0, lsl #1
    ret
    .size halves, . - halves

// Three nodes of (left, right, weight): n0(n1, n2), weights 1 to 3.
    .type build_tree, %function
build_tree:
    adrp x9, nodes
    add x9, x9, :lo12:nodes
    add x10, x9, #24
    add x11, x9, #48
    mov x12, #1
    stp x10, x11, [x9]
    str x12, [x9, #16]
    mov x12, #2
    stp xzr, xzr, [x10]
    str x12, [x10, #16]
    mov x12, #3
    stp xzr, xzr, [x11]
    str x12, [x11, #16]
    ret
    .size build_tree, . - build_tree

// x0: a node or 0. The weights under it and 1 for each empty link.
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

// x0: the depth left. At depth 0 the word its caller's frame holds above
// the stack pointer (the caller's depth plus 39, 40); otherwise itself
// twice below and 1 more.
    .type peek, %function
peek:
    mov x3, sp
    cmp x0, #0
    b.eq 2f
    stp x29, x30, [sp, #-48]!
    mov x29, sp
    stp x19, x20, [sp, #16]
    sub x19, x0, #1
    add x3, x0, #39
    str x3, [sp, #32]
    mov x0, x19
    bl peek
    mov x20, x0
    mov x0, x19
    bl peek
    add x0, x0, x20
    add x0, x0, #1
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
2:  ldr x0, [sp, #32]
    ret
    .size peek, . - peek

#include "print_decimal.inc"
