// Registers that go through the register record into a callee that the
// caller's direct call enters (`leaf`: floating-point words, no loop, never
// writes x30), with guest memory between: the caller stores through x0 and
// hands x0, x1, d0 and d6 over; the leaf reads that memory back through x0,
// overwrites it and reads it again, and its floating-point words write d1,
// d3 and FPSR, which the caller reads behind the call with memory the leaf
// stored. Everything runs twice: with FPSR.IXC clear (the words' attempts
// refused: the exact helpers read their operands from the record and write
// their results there) and set (every attempt allowed).
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .data
    .balign 16
cells:
    .skip 32

    .text
    .globl _start
    .type _start, %function
_start:
    mov x24, #0
    msr fpsr, xzr
again:
    mov x25, #3
    bl direct
    mov x25, #5
    bl direct
    cbnz x24, done
    mov x24, #1
    mov x9, #0x10             // IXC
    msr fpsr, x9
    b again
done:
    mov x0, #0
    mov x8, #93               // exit
    svc #0
    .size _start, . - _start

// Stores x25 and 1.5 * x25 through x0, then calls the leaf; prints what it
// returned in x2, d1 and d3, the FPSR flags it read, the cells, and x0
// and x1 as the leaf left them.
    .type direct, %function
direct:
    stp x29, x30, [sp, #-16]!
    adrp x0, cells
    add x0, x0, :lo12:cells
    scvtf d0, x25
    fmov d6, #1.5
    fmul d7, d0, d6           // an attempt: the caller holds the gate state
    str d7, [x0]
    str x25, [x0, #8]
    add x1, x25, #100
    bl leaf
    mov x3, #0                // dead behind the call: the leaf's return
    fmov d0, xzr              // there need not store these
    fmov d2, xzr
    fmov d4, xzr
    fmov d5, xzr
    mov x19, x0
    mov x20, x1
    fmov x21, d1
    fmov x22, d3
    mov x23, x4
    adrp x26, cells
    add x26, x26, :lo12:cells
    mov x0, x2
    bl print
    mov x0, x21
    bl print
    mov x0, x22
    bl print
    mov x0, #0x9f
    and x0, x23, x0
    bl print
    ldr x0, [x26]
    bl print
    ldr x0, [x26, #8]
    bl print
    ldr x0, [x26, #16]
    bl print
    sub x0, x19, x26
    bl print
    mov x0, x20
    bl print
    ldp x29, x30, [sp], #16
    ret
    .size direct, . - direct

// Reads the cells through x0, overwrites the first with d0 and reads it
// back; d1 = d0 * first cell / 7 + d0 (inexact), d3 = d1 - d6.
    .type leaf, %function
leaf:
    ldr d2, [x0]
    ldr x3, [x0, #8]
    str d0, [x0]
    fmul d1, d0, d2
    fmov d5, #7.0
    fdiv d1, d1, d5
    ldr d4, [x0]
    fadd d1, d1, d4
    fsub d3, d1, d6
    mrs x4, fpsr
    add x2, x3, x1
    str d1, [x0, #16]
    add x1, x1, x3
    ret
    .size leaf, . - leaf

#include "print_hex.inc"
