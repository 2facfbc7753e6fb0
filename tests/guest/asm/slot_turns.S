// One call through a register reaching its targets in an order that keeps
// the plain function the site found last and the function in its slot
// apart: two plain callees in turn, and between them ones that change x19
// or read the caller's flags, each once and twice in a row. The site's next
// call of the plain function it keeps comes while its slot holds another.
// Every number printed tells which function ran and what it left.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    adr x22, turns
    mov x21, #0
1:  ldrsw x9, [x22, x21, lsl #2]
    add x9, x22, x9
    mov x0, x21
    bl via
    bl print_number
    add x21, x21, #1
    cmp x21, #(turns_end - turns) / 4
    b.ne 1b
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// The targets in order, as offsets from the table (a position-independent
// program has no relocations to apply).
    .p2align 2
turns:
    .word plain_add - turns, plain_add - turns, plain_triple - turns
    .word plain_add - turns, plain_triple - turns, plain_triple - turns
    .word changes_x19 - turns, plain_triple - turns, changes_x19 - turns
    .word changes_x19 - turns, plain_add - turns, plain_triple - turns
    .word reads_flags - turns, plain_triple - turns, reads_flags - turns
    .word reads_flags - turns, plain_add - turns, plain_add - turns
    .word changes_x19 - turns, plain_triple - turns
turns_end:

// Calls x9 with x0 = the turn, the flags of "cmp x0, #7" and x19 = 500
// live across: returns x0 + x19 + 4096 * (Z after the call).
    .type via, %function
via:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    str x19, [sp, #16]
    mov x19, #500
    cmp x0, #7
    blr x9
    cset x1, eq
    add x0, x0, x19
    add x0, x0, x1, lsl #12
    ldr x19, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size via, . - via

// Plain: x0 + 2 (Z set for x0 = 3 only).
    .type plain_add, %function
plain_add:
    cmp x0, #3
    add x0, x0, #2
    ret
    .size plain_add, . - plain_add

// Plain: 3 * x0 + 10000 (Z set for x0 = 13 only).
    .type plain_triple, %function
plain_triple:
    cmp x0, #13
    add x0, x0, x0, lsl #1
    add x0, x0, #2, lsl #12
    add x0, x0, #1808
    ret
    .size plain_triple, . - plain_triple

// Changes x19 (the caller reads 9) and adds 20000.
    .type changes_x19, %function
changes_x19:
    cmn x0, #1
    mov x19, #9
    add x0, x0, #4, lsl #12
    add x0, x0, #3616
    ret
    .size changes_x19, . - changes_x19

// Reads the caller's flags: +100 where the caller's x0 was 7, +30000.
    .type reads_flags, %function
reads_flags:
    b.ne 1f
    add x0, x0, #100
1:  add x0, x0, #7, lsl #12
    add x0, x0, #1328
    ret
    .size reads_flags, . - reads_flags

#include "print_decimal.inc"
