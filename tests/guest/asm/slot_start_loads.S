// A call through a register whose callee's frame saves x19 and x20 only
// behind the call: their first reads. The site's slot holds a plain function
// from the second turn on, whose call leaves the saved registers alone, so
// their start values must still come from the record there. Each turn prints
// the callee's result and x19 and x20 as the caller holds them afterwards.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x21, #0
    mov x19, #700
    mov x20, #900
1:  adr x9, plain_add
    mov x0, x21
    bl via
    bl print_number
    mov x0, x19
    bl print_number
    mov x0, x20
    bl print_number
    add x21, x21, #1
    cmp x21, #4
    b.ne 1b
    bl newline
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// Calls x9 with x0, then saves x19 and x20 and uses them: returns
// 2 * (x9's result) + 3 with x19 and x20 as they came.
    .type via, %function
via:
    stp x29, x30, [sp, #-32]!
    mov x29, sp
    blr x9
    stp x19, x20, [sp, #16]
    add x19, x0, #1
    add x20, x0, #2
    add x0, x19, x20
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #32
    ret
    .size via, . - via

// Plain: x0 + 2, the flags written first.
    .type plain_add, %function
plain_add:
    cmp x0, #3
    add x0, x0, #2
    ret
    .size plain_add, . - plain_add

#include "print_decimal.inc"
