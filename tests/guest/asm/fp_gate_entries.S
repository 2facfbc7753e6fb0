// Direct calls into a function with floating-point words from callers that
// hold the gate state themselves (they have floating-point words too), after
// the callers changed FPCR or FPSR or left them, and from callers that do not
// hold it: one without floating-point words, a call through a register, a
// tail call and a recursion. The leaf divides 1 by 10 and reads FPSR at once;
// each check prints the quotient's bits (0x3fb999999999999a to nearest,
// ...99 toward zero) and FPSR's cumulative flags.
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .macro check caller
    msr fpcr, xzr
    msr fpsr, xzr
    bl \caller
    bl report
    .endm

    .globl _start
    .type _start, %function
_start:
    check sets_ixc
    check clears_fpsr
    check rounds_down
    check tail_rounds_down
    check through_register
    check recurses
    // No floating-point word here: the leaf takes the state itself.
    msr fpcr, xzr
    msr fpsr, xzr
    mov x9, #0xc00000         // RMode toward zero
    msr fpcr, x9
    bl divides
    bl report
    msr fpcr, xzr
    msr fpsr, xzr
    bl divides
    bl report
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Prints x21 (the quotient) and x20's flags; changes x0 to x5, x8 and x19.
    .type report, %function
report:
    mov x19, x30
    msr fpcr, xzr
    mov x0, x21
    bl print
    mov x0, #0x9f
    and x0, x20, x0
    bl print
    mov x30, x19
    ret
    .size report, . - report

    .type divides, %function
divides:
    fmov d1, #1.0
    fmov d5, #10.0
    fdiv d3, d1, d5
    mrs x20, fpsr
    fmov x21, d3
    ret
    .size divides, . - divides

// 1 / 3 with FPSR.IXC clear: the exact fallback sets it.
    .type sets_ixc, %function
sets_ixc:
    stp x29, x30, [sp, #-16]!
    fmov d1, #1.0
    fmov d4, #3.0
    fdiv d2, d1, d4
    bl divides
    ldp x29, x30, [sp], #16
    ret
    .size sets_ixc, . - sets_ixc

    .type clears_fpsr, %function
clears_fpsr:
    stp x29, x30, [sp, #-16]!
    fmov d1, #1.0
    fmov d4, #3.0
    fdiv d2, d1, d4
    msr fpsr, xzr
    bl divides
    ldp x29, x30, [sp], #16
    ret
    .size clears_fpsr, . - clears_fpsr

    .type rounds_down, %function
rounds_down:
    stp x29, x30, [sp, #-16]!
    fmov d1, #1.0
    fmov d4, #3.0
    fdiv d2, d1, d4
    mov x9, #0xc00000
    msr fpcr, x9
    bl divides
    ldp x29, x30, [sp], #16
    ret
    .size rounds_down, . - rounds_down

    .type tail_rounds_down, %function
tail_rounds_down:
    fmov d1, #1.0
    fmov d4, #3.0
    fdiv d2, d1, d4
    mov x9, #0xc00000
    msr fpcr, x9
    b divides
    .size tail_rounds_down, . - tail_rounds_down

    .type through_register, %function
through_register:
    stp x29, x30, [sp, #-16]!
    fmov d1, #1.0
    fmov d4, #3.0
    fdiv d2, d1, d4
    mov x9, #0xc00000
    msr fpcr, x9
    adr x10, divides
    blr x10
    ldp x29, x30, [sp], #16
    ret
    .size through_register, . - through_register

// Divides to nearest, then calls itself toward zero, whose quotient is left
// in x21; the first quotient must have been to nearest.
    .type recurses, %function
recurses:
    stp x29, x30, [sp, #-16]!
    mov x11, #1
    bl recurse
    ldp x29, x30, [sp], #16
    fmov x0, d6
    mov x1, #0x999a
    movk x1, #0x9999, lsl #16
    movk x1, #0x9999, lsl #32
    movk x1, #0x3fb9, lsl #48
    cmp x0, x1
    b.eq 1f
    mov x21, #0               // the outer quotient went wrong
1:  ret
    .size recurses, . - recurses

    .type recurse, %function
recurse:
    stp x29, x30, [sp, #-16]!
    fmov d1, #1.0
    fmov d5, #10.0
    fdiv d3, d1, d5
    mrs x20, fpsr
    fmov x21, d3
    cbz x11, 1f
    fmov d6, d3
    sub x11, x11, #1
    mov x9, #0xc00000
    msr fpcr, x9
    msr fpsr, xzr
    bl recurse
1:  ldp x29, x30, [sp], #16
    ret
    .size recurse, . - recurse

#include "print_hex.inc"
