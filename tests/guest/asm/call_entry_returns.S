// Returns of functions with floating-point words that their file's direct
// calls enter, and the same functions entered otherwise. `leaf` writes x2,
// x3, d1 and d2 and never x30; the code behind its direct calls in `direct`
// reads x2 and d1 and overwrites x3 and d2, so its returns there need not
// store those two. Entered by `tail`'s tail call and through a register,
// it returns to code that reads x3 and d2. `hopper` writes x3, x6 and d2
// and, given a nonzero x0, x30 as well: it then returns to `landing`, which
// reads x6 and d2, where the code behind its calls reads x3 alone.
// `halves` has a loop: its returns keep their test. Each line must hold what the words compute. Everything runs
// twice: with FPSR.IXC clear (the floating-point words' attempts refused)
// and set (every attempt allowed).
    .section .rodata
hex:
    .ascii "0123456789abcdef"

    .text
    .globl _start
    .type _start, %function
_start:
    mov x24, #0
    msr fpsr, xzr
again:
    bl direct                 // f, 4012000000000000, 12, 4012000000000000
    mov x3, #0
    fmov d2, xzr
    bl tail                   // 0e, 4028000000000000
    mov x19, x3
    fmov x20, d2
    bl report
    mov x3, #0
    fmov d2, xzr
    mov x0, #9
    fmov d0, #0.5
    adr x10, leaf
    blr x10                   // 10, 4023000000000000
    mov x19, x3
    fmov x20, d2
    bl report
    bl jumps                  // 14, then 0b, 4012000000000000 at landing
    mov x0, #1
    b finish
    .size _start, . - _start

    .type landing, %function
landing:
    mov x19, x6
    fmov x20, d2
    bl report
    mov x0, #0
    cbnz x24, finish
    mov x24, #1
    mov x9, #0x10             // FPSR.IXC
    msr fpsr, x9
    b again
    .size landing, . - landing

    .type finish, %function
finish:
    mov x8, #93               // exit
    svc #0
    .size finish, . - finish

// Prints x19 and x20; changes x0 to x5, x8 and x21.
    .type report, %function
report:
    mov x21, x30
    mov x0, x19
    bl print
    mov x0, x20
    bl print
    mov x30, x21
    ret
    .size report, . - report

// x2 = 3 x0, x3 = x0 + 7, d1 = 2 d0, d2 = d0 + x0.
    .type leaf, %function
leaf:
    scvtf d3, x0
    fmov d4, #2.0
    fmul d1, d0, d4
    fadd d2, d0, d3
    add x2, x0, x0, lsl #1
    add x3, x0, #7
    ret
    .size leaf, . - leaf

// Two direct calls of leaf, each followed by code that reads x2 and d1 and
// overwrites x3 and d2; prints what the two calls left.
    .type direct, %function
direct:
    stp x29, x30, [sp, #-48]!
    stp x19, x20, [sp, #16]
    stp x22, x23, [sp, #32]
    mov x0, #5
    fmov d0, #1.5
    bl leaf
    mov x19, x2
    fadd d5, d1, d0           // 3.0 + 1.5
    mov x3, #0
    fmov d2, #1.0
    mov x0, #6
    fmov d0, #2.25
    bl leaf
    mov x22, x2
    fmov x23, d1
    mov x3, #0
    fmov d2, #1.0
    fmov x20, d5
    bl report                 // 15 and 4.5's bits
    mov x19, x22
    mov x20, x23
    bl report                 // 18 and 4.5's bits
    mov x0, #3
    fmov d0, #4.0
    bl halves
    fmov x19, d1
    mov x0, #0
    fmov d0, #1.0
    fmov d4, #1.0
    mov x20, #7
    bl report                 // 0.5's bits and 7
    mov x3, #0
    fmov d2, #1.0
    ldp x22, x23, [sp, #32]
    ldp x19, x20, [sp, #16]
    ldp x29, x30, [sp], #48
    ret
    .size direct, . - direct

// d1 = d0 halved x0 times, in a loop; changes x0, d0 and d4.
    .type halves, %function
halves:
    fmov d4, #0.5
1:  fmul d0, d0, d4
    subs x0, x0, #1
    b.ne 1b
    fmov d1, d0
    ret
    .size halves, . - halves

// Holds the gate state itself and tail-calls leaf(7, 5.0).
    .type tail, %function
tail:
    fmov d0, #2.5
    fadd d0, d0, d0
    mov x0, #7
    b leaf
    .size tail, . - tail

// x3 = x0 + 20, x6 = x0 + 10, d2 = 3 d0; with x0 nonzero, returns to x1.
    .type hopper, %function
hopper:
    fmov d4, #3.0
    fmul d2, d0, d4
    add x3, x0, #20
    add x6, x0, #10
    cbz x0, 1f
    mov x30, x1
1:  ret
    .size hopper, . - hopper

// hopper to the next word, then to landing.
    .type jumps, %function
jumps:
    stp x29, x30, [sp, #-16]!
    mov x0, #0
    fmov d0, #0.625
    fadd d0, d0, d0           // an attempt: jumps holds the gate state
    bl hopper
    mov x19, x3
    mov x6, #0
    fmov d2, #1.0
    fmov x20, d2
    bl report                 // 14 and 1.0's bits
    mov x0, #1
    adr x1, landing
    fmov d0, #0.75
    fadd d0, d0, d0
    bl hopper
    mov x6, #0
    fmov d2, #1.0
    ldp x29, x30, [sp], #16
    ret
    .size jumps, . - jumps

#include "print_hex.inc"
