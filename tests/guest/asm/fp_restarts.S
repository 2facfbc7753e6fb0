// Leaves of running moments {mean, m2, count} whose floating-point run
// fails on some values (an overflow, an underflow, a NaN) and, at first,
// on FPSR.IXC clear. Where nothing can have been seen before a run's test,
// its failure may start the leaf again from its entry; these leaves have in
// front of their run what a second start would repeat: the count's store
// (`bumped`), a loop's earlier pass (`looped`) and a call that counts
// (`called`). `seeded` sets single registers in front of its run (a zero,
// a constant and a copy of it), which a second start may repeat. Each call prints the moments' bits; each leaf the count, the
// calls counted and FPSR's cumulative flags.
    .section .rodata
digits:
    .ascii "0123456789"
space:
    .ascii " \n"
    .balign 8
values:
    .double 3.5, -2.25, 0.5
    .quad 0x0000010000000000       // a subnormal: the square term underflows
    .double -0.0, 7.0, 1.5, 1e100  // `looped`'s second pass overflows
    .double 1e300                  // the square term overflows
    .quad 0x7ff8000000000000       // a quiet NaN
    .double 9.75

    .bss
    .balign 8
moments:
    .skip 24
calls:
    .skip 8

    .text
    .macro each leaf
    msr fpsr, xzr
    adrp x0, moments
    add x0, x0, :lo12:moments
    stp xzr, xzr, [x0]
    str xzr, [x0, #16]
    adrp x1, calls
    str xzr, [x1, :lo12:calls]
    mov x19, #0
1:  adrp x20, values
    add x20, x20, :lo12:values
    ldr d0, [x20, x19, lsl #3]
    adrp x0, moments
    add x0, x0, :lo12:moments
    bl \leaf
    adrp x20, moments
    add x20, x20, :lo12:moments
    ldr x0, [x20]
    bl print_number
    ldr x0, [x20, #8]
    bl print_number
    bl newline
    add x19, x19, #1
    cmp x19, #11
    b.ne 1b
    mrs x21, fpsr
    ldr x0, [x20, #16]
    bl print_number
    adrp x1, calls
    ldr x0, [x1, :lo12:calls]
    bl print_number
    mov x0, #0x9f
    and x0, x21, x0
    bl print_number
    bl newline
    .endm

    .globl _start
    .type _start, %function
_start:
    each plain
    each bumped
    each looped
    each called
    each seeded
    mov x0, #0
    mov x8, #94
    svc #0
    .size _start, . - _start

// The run of every leaf: the moments {d7, d6} at x0 with count x3 by d0.
    .macro moments_run
    scvtf d1, x3
    fsub d3, d0, d7
    fdiv d1, d3, d1
    fmul d4, d3, d1
    fadd d7, d7, d1
    fmul d4, d4, d0
    fadd d6, d6, d4
    stp d7, d6, [x0]
    .endm

// The moments at x0 by d0: nothing but loads in front of the run.
    .type plain, %function
plain:
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    moments_run
    str x3, [x0, #16]
    ret
    .size plain, . - plain

// The count stored in front of the run.
    .type bumped, %function
bumped:
    ldr x2, [x0, #16]
    add x3, x2, #1
    str x3, [x0, #16]
    ldp d7, d6, [x0]
    moments_run
    ret
    .size bumped, . - bumped

// Two passes of the moments, the second at the value's square: the run's
// words follow the loop's head.
    .type looped, %function
looped:
    mov x4, #2
1:  ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    moments_run
    str x3, [x0, #16]
    fmul d0, d0, d0            // the second pass at the square
    subs x4, x4, #1
    b.ne 1b
    ret
    .size looped, . - looped

// A call that counts in front of the run.
    .type called, %function
called:
    mov x9, x30
    bl count_call
    mov x30, x9
    ldr x2, [x0, #16]
    ldp d7, d6, [x0]
    add x3, x2, #1
    moments_run
    str x3, [x0, #16]
    ret
    .size called, . - called

// A zero, a constant and a move of singles in front of the run, the zero
// added to the mean.
    .type seeded, %function
seeded:
    ldr x2, [x0, #16]
    movi d5, #0
    fmov s16, #1.0
    fmov s17, s16
    ldp d7, d6, [x0]
    add x3, x2, #1
    fadd d7, d7, d5
    moments_run
    str x3, [x0, #16]
    ret
    .size seeded, . - seeded

    .type count_call, %function
count_call:
    adrp x1, calls
    ldr x2, [x1, :lo12:calls]
    add x2, x2, #1
    str x2, [x1, :lo12:calls]
    ret
    .size count_call, . - count_call

#include "print_decimal.inc"
